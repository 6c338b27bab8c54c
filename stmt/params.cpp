// Binding and describing statement parameters: SQLBindParameter with its
// ODBC 1 and ISO forms SQLSetParam and SQLBindParam, SQLParamOptions,
// SQLNumParams and SQLDescribeParam.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dm/frame.h"
#include "params.h"
#include "statement.h"

namespace {

using BindParameterFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                                  SQLPOINTER, SQLLEN, SQLLEN*);
using BindParamFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER,
                              SQLLEN*);
using ParamOptionsFn = SQLRETURN(SQLHSTMT, SQLULEN, SQLULEN*);
using SetStmtAttrFn = SQLRETURN(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using NumParamsFn = SQLRETURN(SQLHSTMT, SQLSMALLINT*);
using DescribeParamFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*);

bool valid_param_type(SQLSMALLINT t) {
  return t == SQL_PARAM_INPUT || t == SQL_PARAM_INPUT_OUTPUT || t == SQL_PARAM_OUTPUT;
}

// Room for parameter `number` in the statement's array, which grows to ten
// entries beyond it (at most max_param_number), keeping what was bound.
bool reserve_bindings(statement_rec* stmt, SQLUSMALLINT number) {
  // The caller must have checked number against max_param_number: the capacity stops there, and a
  // larger number would index past the array.
  if (number <= stmt->param_bindings_cap) return true;
  // Binding parameter 3 first gives 13 entries; parameters 4 to 13 then need no allocation, and
  // parameter 14 grows the array to 24, as long as the maximum allows it.
  const size_t cap = std::min<size_t>(size_t{number} + 10, max_param_number);
  // The zeroed entries matter: number 0 marks a slot nobody bound, and the conversion loops skip
  // it. When the allocation fails, the old array stays in place with its bindings.
  auto* grown = static_cast<param_binding*>(calloc(cap, sizeof(param_binding)));
  if (grown == nullptr) return false;
  if (stmt->param_bindings != nullptr) memcpy(grown, stmt->param_bindings, stmt->param_bindings_cap * sizeof(param_binding));
  // Pointers into the old array end here. Saved parameter values survive the move because they
  // name their binding by index, not by address.
  free(stmt->param_bindings);
  stmt->param_bindings = grown;
  stmt->param_bindings_cap = static_cast<uint16_t>(cap);
  return true;
}

}  // namespace

extern "C" SQLRETURN SQLBindParameter_Internal(statement_rec* stmt, SQLUSMALLINT number, SQLSMALLINT param_type,
                                               SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                                               SQLSMALLINT scale, SQLPOINTER data, SQLLEN buffer_length,
                                               SQLLEN* indicator) {
  if (number == 0) return stmt_refuse(stmt, ss_S1093);
  // With neither a value nor an indicator there is nothing to send. An output parameter may have
  // neither, when the application does not want its value.
  if (data == nullptr && indicator == nullptr && param_type != SQL_PARAM_OUTPUT) return stmt_refuse(stmt, ss_S1009);
  if (!valid_param_type(param_type)) return stmt_refuse(stmt, ss_S1105);
  if (!_veltodm_valid_c_type(c_type)) return stmt_refuse(stmt, ss_S1003);
  // Comes before anything is recorded, so a refused call leaves the parameter's earlier binding as
  // it was.
  if (_veltodm_stmt_admit(stmt, dmf_SQLBindParameter) == admit_refused) return SQL_ERROR;

  const int driver_version = stmt_driver_version(stmt);
  // Both types are translated to the numbering of the driver's ODBC version;
  // SQLDescribeParam_Internal translates the other way, for the application.
  const SQLSMALLINT mapped_c = _veltodm_map_c_type(c_type, driver_version);
  const SQLSMALLINT mapped_sql = _veltodm_map_sql_type(sql_type, driver_version);
  // An 8-bit driver takes wide text as 8-bit text: every value is narrowed
  // for it, whether it waits in the buffer or comes at execution in pieces.
  const SQLSMALLINT driver_c = mapped_c == SQL_C_WCHAR && !stmt_unicode_driver(stmt) ? SQL_C_CHAR : mapped_c;
  // Must precede reserve_bindings, which caps its capacity at this maximum and would still report
  // success for a larger number.
  if (number > max_param_number) return stmt_refuse(stmt, ss_S1093);
  if (!reserve_bindings(stmt, number)) return stmt_refuse(stmt, ss_S1001);
  // Parameter n lives in slot n - 1. The C type recorded is mapped_c, not driver_c: wide_on_narrow
  // looks for SQL_C_WCHAR to find the values to narrow, so storing SQL_C_CHAR here would send wide
  // text to an 8-bit driver unconverted. Binding the same number again replaces the whole entry.
  stmt->param_bindings[number - 1] = param_binding{number,      mapped_c, mapped_c, sql_type,      column_size, scale,
                                                   data,        indicator, indicator, buffer_length, param_type};

  // The driver's SQLBindParameter whenever it has one: its SQLBindParam has
  // no buffer length, without which it cannot step through an array of text.
  connection_rec* conn = stmt->conn;
  if (driver_entry e = driver_entry_for(conn, dmf_SQLBindParameter))
    return stmt_call<BindParameterFn>(stmt, e, number, param_type, driver_c, mapped_sql, column_size, scale, data,
                                      buffer_length, indicator);
  driver_entry e = driver_entry_for(conn, dmf_SQLBindParam);
  // SQLBindParam has no argument for the parameter's direction, so it can stand in for input
  // parameters only.
  if (param_type != SQL_PARAM_INPUT || !e) return stmt_refuse(stmt, ss_IM001);
  return stmt_call<BindParamFn>(stmt, e, number, driver_c, mapped_sql, column_size, scale, data, indicator);
}

extern "C" SQLRETURN SQLParamOptions_Internal(statement_rec* stmt, SQLULEN rows, SQLULEN* rows_processed) {
  // Zero must not reach paramset_size, where it stands for "not set" and param_rows reads it as
  // one row.
  if (rows == 0) return stmt_refuse(stmt, ss_S1107);
  if (_veltodm_stmt_admit(stmt, dmf_SQLParamOptions) == admit_refused) return SQL_ERROR;
  // The entry found tells by its index which function it is, and the two need different calls:
  // SQLParamOptions takes both values at once, SQLSetStmtAttr one at a time.
  driver_entry e = driver_entry_2or3(stmt->conn, dmf_SQLParamOptions, dmf_SQLSetStmtAttr);
  if (!e) return stmt_refuse(stmt, ss_IM001);
  if (e.index == dmf_SQLParamOptions) {
    SQLRETURN rc = stmt_call<ParamOptionsFn>(stmt, e, rows, rows_processed);
    // _SQLExecute_ConvParams walks this many rows of each wide parameter at every execution, so it
    // must match the count the driver accepted. After a failure the old count holds for both.
    if (rc_succeeded(rc)) stmt->paramset_size = static_cast<uint32_t>(rows);
    return rc;
  }
  SQLRETURN rc = stmt_call<SetStmtAttrFn>(stmt, e, SQLINTEGER{SQL_ATTR_PARAMSET_SIZE}, reinterpret_cast<SQLPOINTER>(rows),
                                          SQLINTEGER{0});
  // Without the new row count the second attribute is not sent, and paramset_size stays as it was.
  if (!rc_succeeded(rc)) return rc;
  // The driver processes this many rows from now on, whatever the second
  // attribute answers; the manager converts as many.
  stmt->paramset_size = static_cast<uint32_t>(rows);
  // The pointer is handed over, not read: the driver writes through it at later executions, so the
  // application's variable must outlive them.
  return stmt_call<SetStmtAttrFn>(stmt, e, SQLINTEGER{SQL_ATTR_PARAMS_PROCESSED_PTR}, SQLPOINTER(rows_processed),
                                  SQLINTEGER{0});
}

extern "C" SQLRETURN SQLNumParams_Internal(statement_rec* stmt, SQLSMALLINT* count) {
  // With nowhere to put the count the call succeeds at once, before the sequence check and without
  // reaching the driver.
  if (count == nullptr) return SQL_SUCCESS;
  // The answer is kept, not just tested, because _veltodm_stmt_settle needs it after the driver
  // call, together with the return code.
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLNumParams);
  if (admitted == admit_refused) return SQL_ERROR;
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLNumParams);
  if (!e) return stmt_refuse(stmt, ss_IM001);
  SQLRETURN rc = stmt_call<NumParamsFn>(stmt, e, count);
  // Runs whatever the driver returned, failures included, so the statement's bookkeeping sees the
  // outcome of each admitted call that reached the driver.
  _veltodm_stmt_settle(stmt, dmf_SQLNumParams, admitted, rc);
  return rc;
}

extern "C" SQLRETURN SQLDescribeParam_Internal(statement_rec* stmt, SQLUSMALLINT number, SQLSMALLINT* sql_type,
                                               SQLULEN* column_size, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  // Only 0 is refused here; whether a higher number exists in the statement is left to the driver.
  if (number == 0) return stmt_refuse(stmt, ss_S1093);
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLDescribeParam);
  if (admitted == admit_refused) return SQL_ERROR;
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLDescribeParam);
  if (!e) return stmt_refuse(stmt, ss_IM001);
  // The output pointers go to the driver as the application passed them, null ones included; the
  // manager itself looks only at sql_type.
  SQLRETURN rc = stmt_call<DescribeParamFn>(stmt, e, number, sql_type, column_size, scale, nullable);
  // The driver answers in its own version's type numbers, which the application may not know. The
  // success test keeps the manager from translating a value the driver did not write, and the null
  // test is needed because the application may leave this output out.
  if (rc_succeeded(rc) && sql_type != nullptr) *sql_type = _veltodm_map_sql_type(*sql_type, stmt_app_version(stmt));
  _veltodm_stmt_settle(stmt, dmf_SQLDescribeParam, admitted, rc);
  return rc;
}

VELTO_ENTRY(SQLBindParameter,
            (SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT param_type, SQLSMALLINT c_type, SQLSMALLINT sql_type,
             SQLULEN column_size, SQLSMALLINT scale, SQLPOINTER data, SQLLEN buffer_length, SQLLEN* indicator),
            (hstmt, number, param_type, c_type, sql_type, static_cast<SQLUINTEGER>(column_size), scale, data,
             buffer_length, indicator),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              // Passes on column_size at its full width; the 32-bit cast stands only in the
              // argument list above.
              return SQLBindParameter_Internal(s, number, param_type, c_type, sql_type, column_size, scale, data,
                                               buffer_length, indicator);
            }))

// The ODBC 1 and ISO forms run no frame of their own: each is the public
// SQLBindParameter, traced as that.
extern "C" SQLRETURN SQL_API SQLSetParam(SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                                         SQLULEN column_size, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* indicator) {
  // ODBC 1 does not tell the direction, so the parameter is bound as input-output.
  // SQL_SETPARAM_VALUE_MAX is negative and so gives no buffer length: GetElementSize then works
  // from column_size, 20 wide characters making 20 * wchar_size bytes, and widening is limited to
  // the room the input took.
  return SQLBindParameter(hstmt, number, SQL_PARAM_INPUT_OUTPUT, c_type, sql_type, column_size, scale, data,
                          SQL_SETPARAM_VALUE_MAX, indicator);
}

// The ISO form binds input parameters only, which is also the one direction that can be passed to
// a driver having SQLBindParam but no SQLBindParameter.
extern "C" SQLRETURN SQL_API SQLBindParam(SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT c_type,
                                          SQLSMALLINT sql_type, SQLULEN column_size, SQLSMALLINT scale,
                                          SQLPOINTER data, SQLLEN* indicator) {
  return SQLBindParameter(hstmt, number, SQL_PARAM_INPUT, c_type, sql_type, column_size, scale, data, 256, indicator);
}

VELTO_ENTRY(SQLParamOptions, (SQLHSTMT hstmt, SQLULEN rows, SQLULEN* rows_processed), (hstmt, rows, rows_processed),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              return SQLParamOptions_Internal(s, rows, rows_processed);
            }))

VELTO_ENTRY(SQLNumParams, (SQLHSTMT hstmt, SQLSMALLINT* count), (hstmt, count),
            dm_released_frame<statement_rec>(hstmt, velto_trace,
                                             [&](statement_rec* s) { return SQLNumParams_Internal(s, count); }))

VELTO_ENTRY(SQLDescribeParam,
            (SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT* sql_type, SQLULEN* column_size, SQLSMALLINT* scale,
             SQLSMALLINT* nullable),
            (hstmt, number, sql_type, column_size, scale, nullable),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              return SQLDescribeParam_Internal(s, number, sql_type, column_size, scale, nullable);
            }))
