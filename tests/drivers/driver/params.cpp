// Parameters: binding and describing them, the values an execution reads
// from them (row by row for arrays, with the parameter bind type and offset),
// values at execution through SQLParamData and SQLPutData, and the values an
// execution writes to output parameters.
#include <cwchar>

#include "state.h"
#include "text.h"
#include "values.h"

using namespace testdrv;

namespace {

// The attribute reads as 0 until the application sets it, and that means a single set of
// parameters, not none.
SQLULEN param_rows(Stmt& s) {
  const SQLULEN rows = s.attrs[SQL_ATTR_PARAMSET_SIZE];
  return rows == 0 ? 1 : rows;
}

// A parameter's binding moved to the addresses of one row of its array.
Binding param_row(Stmt& s, const Binding& b, SQLULEN row) {
  const SQLULEN bind_type = s.attrs[SQL_ATTR_PARAM_BIND_TYPE];
  // The offset is read through the stored address each time, so the value in force is the one at
  // execution, not at binding.
  const auto* offset_ptr = reinterpret_cast<const SQLLEN*>(s.attrs[SQL_ATTR_PARAM_BIND_OFFSET_PTR]);
  const SQLLEN offset = offset_ptr ? *offset_ptr : 0;
  // Working on a copy keeps the base addresses in s.params unchanged, so each row is computed from
  // the start of the array and not from the row before.
  Binding r = b;
  r.target = row_address(static_cast<char*>(b.target), SQLLEN(row), bind_type,
                         element_size(Column{}, b.c_type, b.buffer_length), offset);
  r.indicator = row_address(b.indicator, SQLLEN(row), bind_type, sizeof(SQLLEN), offset);
  return r;
}

// The indicator asks for data at execution in two ways: SQL_DATA_AT_EXEC itself, or
// SQL_LEN_DATA_AT_EXEC(n), which is -100 - n, so a length of 10 gives -110. SQL_NULL_DATA and
// SQL_NTS lie above -100 and do not match. Parameters that are output only have nothing to send.
bool at_execution(const Binding& r) {
  return r.io != SQL_PARAM_OUTPUT && r.indicator != nullptr &&
         (*r.indicator == SQL_DATA_AT_EXEC || *r.indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET);
}

// Text of a value sent at execution, read as the parameter's C type.
std::string sent_text(const Value& v, SQLSMALLINT c_type) {
  // NULL stays without quotes so that it differs from a text that happens to read "NULL".
  if (!v) return "NULL";
  if (c_type != SQL_C_WCHAR) return '"' + *v + '"';
  // The pieces were collected as plain bytes, so they are copied into wide characters before
  // conversion. The division drops an incomplete last character: with two-byte characters, 7 bytes
  // give 3.
  std::wstring wide(v->size() / sizeof(SQLWCHAR), L'\0');
  std::memcpy(wide.data(), v->data(), wide.size() * sizeof(SQLWCHAR));
  return '"' + narrow(wide.data(), wide.size()) + '"';
}

// Rows are 0-based and the first is left unmarked: parameter 2 gives " p2=" in row 0 and " p2#3="
// in row 3.
std::string row_key(const ParamRow& p) {
  return " p" + std::to_string(p.number) + (p.row == 0 ? "" : "#" + std::to_string(p.row)) + "=";
}

// The end of an execution that has its values: output parameters get what
// the script gives them, the processed-rows count is set, the results open.
SQLRETURN finish_execution(Stmt& s) {
  std::map<SQLUSMALLINT, Value> out;
  {
    // The script's values are copied so that the mutex is free while put_value runs, as it also
    // guards the diagnostics of handles.
    std::lock_guard lock(state().mutex);
    out = state().param_out;
  }
  SQLRETURN rc = SQL_SUCCESS;
  const SQLULEN rows = param_rows(s);
  for (const auto& [number, b] : s.params) {
    auto value = out.find(number);
    // An output parameter without a scripted value keeps whatever its buffer held.
    if (b.io == SQL_PARAM_INPUT || value == out.end()) continue;
    for (SQLULEN row = 0; row < rows; ++row) {
      const Binding r = param_row(s, b, row);
      // Each row of the array receives the same scripted value, written from its beginning.
      Piece whole;
      // Truncation and outright errors both end as SQL_SUCCESS_WITH_INFO, and the remaining
      // parameters are still written.
      if (put_value(s, Column{}, value->second, b.c_type, r.target, r.buffer_length, r.indicator, whole) !=
          SQL_SUCCESS)
        rc = SQL_SUCCESS_WITH_INFO;
    }
  }
  if (auto* processed = reinterpret_cast<SQLULEN*>(s.attrs[SQL_ATTR_PARAMS_PROCESSED_PTR])) *processed = rows;
  open_results(s);
  return rc;
}

// Only the addresses are stored, and they are read at execution, so the application's buffers must
// live until then. Binding a number again replaces its earlier binding.
SQLRETURN bind(const char* name, SQLHSTMT stmt, const std::string& args, SQLUSMALLINT number, const Binding& b) {
  return on<Stmt>(name, stmt, args, [&](Stmt& s) {
    s.params[number] = b;
    return SQL_SUCCESS;
  });
}

// SQLSetParam and SQLBindParam: the ODBC 1 and ODBC 3 forms without an
// input/output type or buffer length.
SQLRETURN bind_param(const char* name, SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                     SQLULEN size, SQLSMALLINT digits, SQLPOINTER value, SQLLEN* indicator) {
  const std::string args = fmt("par", number, "ctype", c_type, "sqltype", sql_type, "size", size, "digits", digits,
                               "value", static_cast<const void*>(value), "ind", static_cast<const void*>(indicator));
  // The type is left at Binding's default, SQL_PARAM_INPUT, so parameters bound this way are
  // skipped when output values are written.
  return bind(name, stmt, args, number, {c_type, value, 0, indicator});
}

}  // namespace

namespace testdrv {

// This takes the raw handle because the text is needed before the call is entered, and an invalid
// handle gives an empty string. Values go row by row: p1, p2, then p1#1, p2#1.
std::string params_arg(SQLHSTMT stmt) {
  std::string out;
  Stmt* s = find<Stmt>(stmt);
  if (s == nullptr) return out;
  const SQLULEN rows = param_rows(*s);
  for (SQLULEN row = 0; row < rows; ++row) {
    for (const auto& [number, b] : s->params) {
      if (b.io == SQL_PARAM_OUTPUT) continue;
      out += row_key({number, row}) + param_value(param_row(*s, b, row));
    }
  }
  return out;
}

SQLRETURN execute_with_params(Stmt& s) {
  // Closing has to come first, since it empties data_to_come, which the loop below fills.
  s.close();
  const SQLULEN rows = param_rows(s);
  // This order is the one in which SQLParamData asks for the values: with parameters 1 and 2 both
  // sent at execution for two rows, it is 1 and 2 of row 0, then 1 and 2 of row 1.
  for (SQLULEN row = 0; row < rows; ++row) {
    for (const auto& [number, b] : s.params) {
      if (at_execution(param_row(s, b, row))) s.data_to_come.push_back({number, row});
    }
  }
  if (s.data_to_come.empty()) return finish_execution(s);
  // No output is written and no results open until SQLParamData finds nothing left to ask for.
  s.awaiting_data = true;
  return SQL_NEED_DATA;
}

}  // namespace testdrv

TESTDRV_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT io_type, SQLSMALLINT c_type,
                             SQLSMALLINT sql_type, SQLULEN size, SQLSMALLINT digits, SQLPOINTER value,
                             SQLLEN buffer_length, SQLLEN* indicator) {
  const std::string args =
      fmt("par", number, "io", io_type, "ctype", c_type, "sqltype", sql_type, "size", size, "digits", digits, "value",
          static_cast<const void*>(value), "buflen", buffer_length, "ind", static_cast<const void*>(indicator));
  return bind("SQLBindParameter", stmt, args, number, {c_type, value, buffer_length, indicator, io_type});
}

TESTDRV_API SQLSetParam(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN size,
                        SQLSMALLINT digits, SQLPOINTER value, SQLLEN* indicator) {
  return bind_param("SQLSetParam", stmt, number, c_type, sql_type, size, digits, value, indicator);
}

TESTDRV_API SQLBindParam(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN size,
                         SQLSMALLINT digits, SQLPOINTER value, SQLLEN* indicator) {
  return bind_param("SQLBindParam", stmt, number, c_type, sql_type, size, digits, value, indicator);
}

TESTDRV_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) {
  return on<Stmt>("SQLNumParams", stmt, "", [&](Stmt&) {
    std::lock_guard lock(state().mutex);
    // The count comes from the script, and the statement's text is not examined.
    if (count) *count = state().params;
    return SQL_SUCCESS;
  });
}

TESTDRV_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                             SQLSMALLINT* nullable) {
  return on<Stmt>("SQLDescribeParam", stmt, fmt("par", number), [&](Stmt&) {
    // Only the type can be scripted, per parameter number. The size, digits and nullability below
    // are the same for all parameters.
    SQLSMALLINT scripted = SQL_VARCHAR;
    {
      std::lock_guard lock(state().mutex);
      if (auto it = state().param_types.find(number); it != state().param_types.end()) scripted = it->second;
    }
    if (type) *type = scripted;
    if (size) *size = 255;
    if (digits) *digits = 0;
    if (nullable) *nullable = SQL_NULLABLE;
    return SQL_SUCCESS;
  });
}

// Outside a need-data cycle (a test scripted SQL_NEED_DATA) it names nothing
// and succeeds.
TESTDRV_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* value) {
  std::string args;
  // The collected values are reported only by the call that completes the execution. They follow
  // ParamRow's ordering, number before row, so p1#1 comes before p2 here, unlike in params_arg.
  if (Stmt* s = find<Stmt>(stmt); s != nullptr && s->awaiting_data && s->data_to_come.empty()) {
    for (const auto& [key, v] : s->data_sent) args += row_key(key) + sent_text(v, s->params[key.number].c_type);
  }
  return on<Stmt>("SQLParamData", stmt, args, [&](Stmt& s) -> SQLRETURN {
    if (value) *value = nullptr;
    if (!s.awaiting_data) return SQL_SUCCESS;
    if (s.data_to_come.empty()) return finish_execution(s);
    // The first waiting value becomes the current one, to which the following SQLPutData calls
    // add. With two values waiting, the first two calls answer SQL_NEED_DATA and the third
    // finishes the execution.
    s.data_now = s.data_to_come.front();
    s.data_to_come.erase(s.data_to_come.begin());
    // The application recognises the parameter by the address it bound, moved here to the row
    // being asked for.
    if (value) *value = param_row(s, s.params[s.data_now->number], s.data_now->row).target;
    return SQL_NEED_DATA;
  });
}

TESTDRV_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
  // A piece's bytes, read in the C type of the value it belongs to.
  Value piece;
  SQLSMALLINT c_type = SQL_C_CHAR;
  Stmt* found = find<Stmt>(stmt);
  // The data is read only while a value is being collected. Otherwise, and for SQL_NULL_DATA or a
  // null pointer, piece stays empty and stands for NULL.
  if (found != nullptr && found->data_now && length != SQL_NULL_DATA && data != nullptr) {
    c_type = found->params[found->data_now->number].c_type;
    // A negative length other than SQL_NTS, which is handled next, counts as zero bytes.
    size_t bytes = length >= 0 ? size_t(length) : 0;
    if (length == SQL_NTS)
      bytes = c_type == SQL_C_WCHAR ? wcslen(static_cast<const SQLWCHAR*>(data)) * sizeof(SQLWCHAR)
                                    : strlen(static_cast<const char*>(data));
    piece = std::string(static_cast<const char*>(data), bytes);
  }
  std::string args = fmt("data", static_cast<const void*>(data), "len", length);
  if (found != nullptr && found->data_now) args += " piece=" + sent_text(piece, c_type);
  return on<Stmt>("SQLPutData", stmt, args, [&](Stmt& s) -> SQLRETURN {
    if (!s.data_now) return SQL_SUCCESS;
    // The first piece of a value creates its entry, so a parameter for which SQLPutData was not
    // called has none.
    Value& sent = s.data_sent[*s.data_now];
    if (!piece) {
      // A NULL discards the pieces that came before it.
      sent.reset();
    } else {
      // Pieces are joined in the order they arrive, so "ab" and then "cd" give "abcd". A piece of
      // zero length still turns the entry into an empty text, which is distinct from NULL.
      sent = sent.value_or("") + *piece;
    }
    return SQL_SUCCESS;
  });
}
