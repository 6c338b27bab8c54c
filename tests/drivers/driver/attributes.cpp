// Environment, connection and statement attributes in their ODBC 3 forms and
// the ODBC 2 options. Values are stored and read back; the log shows what the
// manager sent (text options decoded, numbers as numbers).
#include <type_traits>

#include "state.h"
#include "text.h"

using namespace testdrv;

namespace {

// Connection options whose value is text: the standard ones and the driver
// options the manager passes as text.
bool text_option(SQLINTEGER attr) {
  // An attribute listed here has its value decoded as text, logged quoted and kept in text_attrs.
  // Every other attribute is handled as a number in attrs. The setters and read_connect both ask
  // this function, so a new text attribute needs only a case here.
  switch (attr) {
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_CURRENT_CATALOG:
    case 1051:
    case 1207:
    case 1212:
    case 1214:
    case 1254:
      return true;
    default:
      return false;
  }
}

// Supplies the value read_connect reports for a numeric attribute that was never set. Autocommit
// starts on and isolation at read committed; the rest read as 0.
SQLULEN connect_default(SQLINTEGER attr) {
  switch (attr) {
    case SQL_ATTR_AUTOCOMMIT:
      return SQL_AUTOCOMMIT_ON;
    case SQL_ATTR_TXN_ISOLATION:
      return SQL_TXN_READ_COMMITTED;
    default:
      return 0;
  }
}

// The text of a connection attribute: its length counts bytes (SQL_NTS allowed).
template <class C>
std::optional<std::string> attr_text(SQLPOINTER value, SQLINTEGER length) {
  // Bytes become characters by dividing by the character size: with a 2-byte SQLWCHAR, a length of
  // 8 gives 4 characters. Any negative length, not just SQL_NTS itself, is taken as
  // null-terminated.
  return text_in(static_cast<const C*>(value), length >= 0 ? length / SQLINTEGER(sizeof(C)) : SQL_NTS);
}

// With no decoded text the raw argument is logged as a number, which is also how a pointer value
// shows up in the log.
std::string value_arg(const std::optional<std::string>& text, SQLPOINTER value) {
  return text ? fmt("value", Quoted{text}) : fmt("value", reinterpret_cast<SQLULEN>(value));
}

SQLRETURN store_connect(Dbc& d, SQLINTEGER attr, SQLPOINTER value, const std::optional<std::string>& text) {
  // The two maps are separate, so a text value and a number under the same attribute do not
  // overwrite each other.
  if (text) {
    d.text_attrs[attr] = *text;
  } else {
    d.attrs[attr] = reinterpret_cast<SQLULEN>(value);
  }
  return SQL_SUCCESS;
}

// C matters only for text attributes, where it sets how the buffer is decoded; numbers take the
// same path in all three entry points.
template <class C>
SQLRETURN set_connect_attr(const char* name, SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length) {
  // Decoding comes before the call to on because the text is needed twice: for the logged
  // arguments and for the value stored.
  const auto text = text_option(attr) ? attr_text<C>(value, length) : std::nullopt;
  return on<Dbc>(name, dbc, fmt("attr", attr) + value_arg(text, value) + fmt("len", length),
                 [&](Dbc& d) { return store_connect(d, attr, value, text); });
}

template <class C>
SQLRETURN set_connect_option(const char* name, SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  auto* p = reinterpret_cast<SQLPOINTER>(value);
  // The ODBC 2 call has no length parameter, so its text must be null-terminated. The integer
  // argument carries the pointer.
  const auto text = text_option(option) ? attr_text<C>(p, SQL_NTS) : std::nullopt;
  return on<Dbc>(name, dbc, fmt("option", option) + value_arg(text, p),
                 [&](Dbc& d) { return store_connect(d, option, p, text); });
}

// Reads a connection attribute back; numbers are written `width` bytes wide.
template <class C, class L>
SQLRETURN read_connect(Dbc& d, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buffer_length, L* length, size_t width) {
  // Text is looked up only in text_attrs. An unset current catalog reads as "main" and other unset
  // text as an empty string; text that does not fit gives 01004 with a warning return.
  if (text_option(attr)) {
    auto it = d.text_attrs.find(attr);
    std::string text = it != d.text_attrs.end() ? it->second : attr == SQL_ATTR_CURRENT_CATALOG ? "main" : "";
    if (copy_out(text, static_cast<C*>(value), buffer_length, length, true)) return SQL_SUCCESS;
    post(d, "01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  }
  auto it = d.attrs.find(attr);
  SQLULEN n = it != d.attrs.end() ? it->second : connect_default(attr);
  // The dead flag overrides anything stored for this attribute, so setting the attribute cannot
  // change what is reported.
  if (attr == SQL_ATTR_CONNECTION_DEAD) n = d.dead ? SQL_CD_TRUE : SQL_CD_FALSE;
  // The width must match the caller's buffer: writing a full SQLULEN into a 4-byte variable would
  // overrun it on a 64-bit build. The narrower branch keeps only the low 32 bits.
  if (width == sizeof(SQLULEN)) {
    *static_cast<SQLULEN*>(value) = n;
  } else {
    *static_cast<SQLUINTEGER*>(value) = SQLUINTEGER(n);
  }
  if (length) *length = L(width);
  return SQL_SUCCESS;
}

template <class C>
SQLRETURN get_connect_attr(const char* name, SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buffer_length,
                           SQLINTEGER* length) {
  return on<Dbc>(name, dbc, fmt("attr", attr, "buflen", buffer_length), [&](Dbc& d) {
    // The quiet mode value is a window handle and so needs pointer width; the other numbers are
    // written as 32-bit integers.
    size_t width = attr == SQL_ATTR_QUIET_MODE ? sizeof(SQLULEN) : sizeof(SQLUINTEGER);
    return read_connect<C>(d, attr, value, buffer_length, length, width);
  });
}

// The ODBC 2 option: text into a buffer of SQL_MAX_OPTION_STRING_LENGTH,
// numbers as SQLULEN.
template <class C>
SQLRETURN get_connect_option(const char* name, SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  return on<Dbc>(name, dbc, fmt("option", option), [&](Dbc& d) {
    // The size is given in bytes, so the wide form doubles it when SQLWCHAR has 2 bytes. L is
    // spelled out because it cannot be deduced from nullptr.
    return read_connect<C, SQLINTEGER>(d, option, value, SQL_MAX_OPTION_STRING_LENGTH * sizeof(C), nullptr,
                                       sizeof(SQLULEN));
  });
}

SQLRETURN set_stmt(Stmt& s, SQLINTEGER attr, SQLPOINTER value) {
  std::optional<SQLULEN> substitute;
  {
    // The scripted substitutes are shared by all statements, hence the lock. Its scope ends before
    // the statement is changed or a diagnostic posted.
    std::lock_guard lock(state().mutex);
    if (auto it = state().substitutes.find(attr); it != state().substitutes.end()) {
      substitute = it->second;
      // A substitute serves once: the next set of the same attribute stores the caller's own
      // value.
      state().substitutes.erase(it);
    }
  }
  // A null application descriptor gives the statement its implicit one back.
  if ((attr == SQL_ATTR_APP_ROW_DESC || attr == SQL_ATTR_APP_PARAM_DESC) && value == nullptr) {
    // Erasing the entry, rather than storing 0, is what makes get_stmt fall back to the implicit
    // descriptor.
    s.attrs.erase(attr);
    return SQL_SUCCESS;
  }
  // The substitute is what gets stored, so a later read returns the changed value and agrees with
  // the 01S02 warning.
  s.attrs[attr] = substitute.value_or(reinterpret_cast<SQLULEN>(value));
  if (!substitute) return SQL_SUCCESS;
  post(s, "01S02", "Option value changed");
  return SQL_SUCCESS_WITH_INFO;
}

SQLRETURN get_stmt(Stmt& s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER* length) {
  // The four descriptor attributes have consecutive numbers, 10010 to 10013, so subtracting the
  // first gives an index from 0 to 3 into the implicit handles.
  if (attr >= SQL_ATTR_APP_ROW_DESC && attr <= SQL_ATTR_IMP_PARAM_DESC) {
    auto it = s.attrs.find(attr);
    *static_cast<SQLHDESC*>(value) =
        it != s.attrs.end() ? reinterpret_cast<SQLHDESC>(it->second) : s.implicit[attr - SQL_ATTR_APP_ROW_DESC];
  } else {
    // An attribute never set reads as 0, and the write is always SQLULEN wide, so the caller's
    // buffer must hold that many bytes.
    auto it = s.attrs.find(attr);
    *static_cast<SQLULEN*>(value) = it != s.attrs.end() ? it->second : 0;
  }
  if (length) *length = sizeof(SQLULEN);
  return SQL_SUCCESS;
}

// C is unused here; the parameter exists because TESTDRV_TEXT_ENTRIES instantiates its worker with
// a character type. The length is logged but has no effect on what is stored.
template <class C>
SQLRETURN set_stmt_attr(const char* name, SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length) {
  return on<Stmt>(name, stmt, fmt("attr", attr, "value", reinterpret_cast<SQLULEN>(value), "len", length),
                  [&](Stmt& s) { return set_stmt(s, attr, value); });
}

template <class C>
SQLRETURN get_stmt_attr(const char* name, SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buffer_length,
                        SQLINTEGER* length) {
  return on<Stmt>(name, stmt, fmt("attr", attr, "buflen", buffer_length),
                  [&](Stmt& s) { return get_stmt(s, attr, value, length); });
}

// The value is cast to a pointer so that set_stmt serves both the ODBC 2 and ODBC 3 forms,
// substitutes included.
SQLRETURN set_stmt_option(const char* name, SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
  return on<Stmt>(name, stmt, fmt("option", option, "value", value),
                  [&](Stmt& s) { return set_stmt(s, option, reinterpret_cast<SQLPOINTER>(value)); });
}

SQLRETURN get_stmt_option(const char* name, SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value) {
  return on<Stmt>(name, stmt, fmt("option", option), [&](Stmt& s) { return get_stmt(s, option, value, nullptr); });
}

// These parameter lists ignore T, since values travel as SQLPOINTER or SQLULEN, but the entry
// macro still expects a macro taking one argument.
#define SET_CONNECT_ATTR_SIG(T) (SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
#define GET_CONNECT_ATTR_SIG(T) \
  (SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buffer_length, SQLINTEGER * length)
#define SET_CONNECT_OPTION_SIG(T) (SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value)
#define GET_CONNECT_OPTION_SIG(T) (SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value)
#define SET_STMT_ATTR_SIG(T) (SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length)
#define GET_STMT_ATTR_SIG(T) \
  (SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buffer_length, SQLINTEGER * length)

}  // namespace

TESTDRV_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length) {
  const auto n = reinterpret_cast<SQLULEN>(value);
  return on<Env>("SQLSetEnvAttr", env, fmt("attr", attr, "value", n, "len", length), [&](Env& e) -> SQLRETURN {
    std::optional<SQLRETURN> answer;
    // A scripted answer applies only to the version attribute. It is copied, not cleared, so it
    // also answers later calls, unlike the one-time statement substitutes.
    if (attr == SQL_ATTR_ODBC_VERSION) {
      std::lock_guard lock(state().mutex);
      answer = state().version_rc;
    }
    // An empty optional compares unequal to any code, so without a script both tests fail and the
    // result is SQL_SUCCESS. The error returns before the store, leaving the earlier version in
    // place.
    if (answer == SQL_ERROR) {
      post(e, "HY024", "Invalid attribute value");
      return SQL_ERROR;
    }
    e.attrs[attr] = n;
    if (answer == SQL_SUCCESS_WITH_INFO) post(e, "01S02", "Option value changed");
    return answer.value_or(SQL_SUCCESS);
  });
}

TESTDRV_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buffer_length,
                          SQLINTEGER* length) {
  return on<Env>("SQLGetEnvAttr", env, fmt("attr", attr, "buflen", buffer_length), [&](Env& e) {
    *static_cast<SQLINTEGER*>(value) = SQLINTEGER(e.attrs[attr]);
    if (length) *length = sizeof(SQLINTEGER);
    return SQL_SUCCESS;
  });
}

// The names in parentheses are passed by position after the entry's name, so their order must
// follow the worker's parameters.
TESTDRV_TEXT_ENTRIES(SQLSetConnectAttr, set_connect_attr, SET_CONNECT_ATTR_SIG, (dbc, attr, value, length))
TESTDRV_TEXT_ENTRIES(SQLGetConnectAttr, get_connect_attr, GET_CONNECT_ATTR_SIG,
                     (dbc, attr, value, buffer_length, length))
TESTDRV_TEXT_ENTRIES(SQLSetConnectOption, set_connect_option, SET_CONNECT_OPTION_SIG, (dbc, option, value))
TESTDRV_TEXT_ENTRIES(SQLGetConnectOption, get_connect_option, GET_CONNECT_OPTION_SIG, (dbc, option, value))
TESTDRV_TEXT_ENTRIES(SQLSetStmtAttr, set_stmt_attr, SET_STMT_ATTR_SIG, (stmt, attr, value, length))
TESTDRV_TEXT_ENTRIES(SQLGetStmtAttr, get_stmt_attr, GET_STMT_ATTR_SIG, (stmt, attr, value, buffer_length, length))

TESTDRV_API SQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
  return set_stmt_option("SQLSetStmtOption", stmt, option, value);
}

// Differs from the plain entry only in the name it logs, which lets a test tell which of the two
// was called.
TESTDRV_API SQLSetStmtOptionA(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
  return set_stmt_option("SQLSetStmtOptionA", stmt, option, value);
}

TESTDRV_API SQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value) {
  return get_stmt_option("SQLGetStmtOption", stmt, option, value);
}

TESTDRV_API SQLGetStmtOptionA(SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value) {
  return get_stmt_option("SQLGetStmtOptionA", stmt, option, value);
}

TESTDRV_API SQLSetScrollOptions(SQLHSTMT stmt, SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset) {
  return on<Stmt>("SQLSetScrollOptions", stmt, fmt("concurrency", concurrency, "keyset", keyset, "rowset", rowset),
                  [&](Stmt& s) {
                    // Both values go under the ODBC 3 attribute numbers, so get_stmt can read them
                    // back. The keyset size is only logged, and scripted substitutes are not
                    // consulted.
                    s.attrs[SQL_ATTR_CONCURRENCY] = concurrency;
                    s.attrs[SQL_ROWSET_SIZE] = rowset;
                    return SQL_SUCCESS;
                  });
}

TESTDRV_API SQLParamOptions(SQLHSTMT stmt, SQLULEN rows, SQLULEN* row_index) {
  return on<Stmt>("SQLParamOptions", stmt, fmt("rows", rows), [&](Stmt& s) {
    s.attrs[SQL_ATTR_PARAMSET_SIZE] = rows;
    // The pointer is kept as a number, and nothing is written through it here.
    s.attrs[SQL_ATTR_PARAMS_PROCESSED_PTR] = reinterpret_cast<SQLULEN>(row_index);
    return SQL_SUCCESS;
  });
}
