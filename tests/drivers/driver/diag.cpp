// The driver's diagnostics: records scripted with "diag" or posted by the
// driver itself, read back through SQLError (which removes them, oldest
// first) and SQLGetDiagRec/SQLGetDiagField (which leave them).
#include <cctype>
#include <type_traits>

#include "state.h"
#include "text.h"

using namespace testdrv;

namespace {

template <class C>
SQLRETURN copy_record(const Diag& d, C* sqlstate, SQLINTEGER* native, C* message, SQLSMALLINT buffer_length,
                      SQLSMALLINT* text_length) {
  copy_out<C, SQLSMALLINT>(d.sqlstate, sqlstate, 6, nullptr);
  if (native) *native = d.native;
  return copy_out(d.message, message, buffer_length, text_length) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

template <class C>
SQLRETURN error(const char* name, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, C* sqlstate, SQLINTEGER* native, C* message,
                SQLSMALLINT buffer_length, SQLSMALLINT* text_length) {
  SQLHANDLE chosen = stmt ? stmt : dbc ? dbc : env;
  const int type = stmt ? SQL_HANDLE_STMT : dbc ? SQL_HANDLE_DBC : env ? SQL_HANDLE_ENV : 0;
  const std::string args = fmt("type", type, "buflen", buffer_length);
  return on<Handle>(
      name, find(chosen, SQLSMALLINT(type)) ? chosen : nullptr, args,
      [&](Handle& h) -> SQLRETURN {
        std::vector<Diag> records = diags_of(h);
        if (records.empty()) return SQL_NO_DATA;
        {
          std::lock_guard lock(state().mutex);
          h.diags.erase(h.diags.begin());
        }
        return copy_record(records.front(), sqlstate, native, message, buffer_length, text_length);
      },
      kKeepDiags);
}

template <class C>
SQLRETURN get_diag_rec(const char* name, SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, C* sqlstate,
                       SQLINTEGER* native, C* message, SQLSMALLINT buffer_length, SQLSMALLINT* text_length) {
  return on<Handle>(
      name, find(handle, type) ? handle : nullptr, fmt("type", type, "rec", record, "buflen", buffer_length),
      [&](Handle& h) -> SQLRETURN {
        if (record < 1 || buffer_length < 0) return SQL_ERROR;
        std::vector<Diag> records = diags_of(h);
        if (size_t(record) > records.size()) return SQL_NO_DATA;
        return copy_record(records[record - 1], sqlstate, native, message, buffer_length, text_length);
      },
      kKeepDiags);
}

// What SQLRowCount answers for a statement; 0 for other handles.
SQLLEN row_count(Handle& h) {
  return h.type == SQL_HANDLE_STMT ? static_cast<Stmt&>(h).row_count() : 0;
}

// The first word of the statement's text, in capitals ("UPDATE").
std::string dynamic_function(Handle& h) {
  if (h.type != SQL_HANDLE_STMT) return {};
  const std::string& sql = static_cast<Stmt&>(h).sql;
  std::string word = sql.substr(0, sql.find(' '));
  for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

template <class C>
SQLRETURN get_diag_field(const char* name, SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                         SQLPOINTER info, SQLSMALLINT buffer_length, SQLSMALLINT* length) {
  const std::string args = fmt("type", type, "rec", record, "field", field, "buflen", buffer_length);
  return on<Handle>(
      name, find(handle, type) ? handle : nullptr, args,
      [&](Handle& h) -> SQLRETURN {
        std::vector<Diag> records = diags_of(h);
        auto text = [&](const std::string& s) {
          return copy_out(s, static_cast<C*>(info), buffer_length, length, std::is_same_v<C, SQLWCHAR>)
                     ? SQL_SUCCESS
                     : SQL_SUCCESS_WITH_INFO;
        };
        if (record == 0) {
          switch (field) {
            case SQL_DIAG_NUMBER:
              *static_cast<SQLINTEGER*>(info) = SQLINTEGER(records.size());
              return SQL_SUCCESS;
            case SQL_DIAG_RETURNCODE: {
              std::lock_guard lock(state().mutex);
              *static_cast<SQLRETURN*>(info) = h.last_rc;
              return SQL_SUCCESS;
            }
            case SQL_DIAG_ROW_COUNT:
            case SQL_DIAG_CURSOR_ROW_COUNT:
              *static_cast<SQLLEN*>(info) = row_count(h);
              return SQL_SUCCESS;
            case SQL_DIAG_DYNAMIC_FUNCTION:
              return text(dynamic_function(h));
            default:
              return SQL_ERROR;
          }
        }
        if (record < 0) return SQL_ERROR;
        if (size_t(record) > records.size()) return SQL_NO_DATA;
        const Diag& d = records[record - 1];
        switch (field) {
          case SQL_DIAG_SQLSTATE:
            return text(d.sqlstate);
          case SQL_DIAG_NATIVE:
            *static_cast<SQLINTEGER*>(info) = d.native;
            return SQL_SUCCESS;
          case SQL_DIAG_MESSAGE_TEXT:
            return text(d.message);
          case SQL_DIAG_CLASS_ORIGIN:
          case SQL_DIAG_SUBCLASS_ORIGIN:
            return text("ISO 9075");
          case SQL_DIAG_CONNECTION_NAME:
            return text("");
          case SQL_DIAG_SERVER_NAME:
            return text("testdrv");
          case SQL_DIAG_ROW_NUMBER:
            *static_cast<SQLLEN*>(info) = SQL_ROW_NUMBER_UNKNOWN;
            return SQL_SUCCESS;
          case SQL_DIAG_COLUMN_NUMBER:
            *static_cast<SQLINTEGER*>(info) = SQL_COLUMN_NUMBER_UNKNOWN;
            return SQL_SUCCESS;
          default:
            return SQL_ERROR;
        }
      },
      kKeepDiags);
}

#define ERROR_SIG(T)                                                                                                   \
  (SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, T * sqlstate, SQLINTEGER * native, T * message, SQLSMALLINT buffer_length, \
   SQLSMALLINT * text_length)
#define DIAG_REC_SIG(T)                                                                                    \
  (SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, T * sqlstate, SQLINTEGER * native, T * message, \
   SQLSMALLINT buffer_length, SQLSMALLINT * text_length)
#define DIAG_FIELD_SIG(T)                                                                      \
  (SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER info, \
   SQLSMALLINT buffer_length, SQLSMALLINT * length)

}  // namespace

TESTDRV_TEXT_ENTRIES(SQLError, error, ERROR_SIG,
                     (env, dbc, stmt, sqlstate, native, message, buffer_length, text_length))
TESTDRV_TEXT_ENTRIES(SQLGetDiagRec, get_diag_rec, DIAG_REC_SIG,
                     (type, handle, record, sqlstate, native, message, buffer_length, text_length))
TESTDRV_TEXT_ENTRIES(SQLGetDiagField, get_diag_field, DIAG_FIELD_SIG,
                     (type, handle, record, field, info, buffer_length, length))
