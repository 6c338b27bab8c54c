/*
 * Answers whether a function may be called on a connection, and keeps the table that turns the
 * manager's own function indexes into standard SQL_API_ numbers. The table is worked out at
 * compile time by matching names from functions.def, so a function without a number stops the
 * build. At run time a request passes the connection state check, then the manager's own answers,
 * then the rules for an ODBC 2 driver. What is left goes to the driver's SQLGetFunctions or, when
 * it has none, to a scan of the driver's entry points that uses the table.
 */
#include "get_functions.h"

#include <array>
#include <cstring>
#include <string_view>

#include <sqlext.h>

#include "connection.h"
#include "diag.h"
#include "driver_call.h"
#include "env.h"
#include "frame.h"

namespace {

using get_functions_fn = SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT*);

struct api_number {
  std::string_view name;
  int32_t number;
};

// The plain functions by name; their W and A forms are found by dropping the
// last letter.
constexpr api_number plain_numbers[] = {
    {"SQLAllocEnv", SQL_API_SQLALLOCENV},
    {"SQLAllocConnect", SQL_API_SQLALLOCCONNECT},
    {"SQLConnect", SQL_API_SQLCONNECT},
    {"SQLDriverConnect", SQL_API_SQLDRIVERCONNECT},
    {"SQLBrowseConnect", SQL_API_SQLBROWSECONNECT},
    {"SQLDataSources", SQL_API_SQLDATASOURCES},
    {"SQLDrivers", SQL_API_SQLDRIVERS},
    {"SQLGetInfo", SQL_API_SQLGETINFO},
    {"SQLGetFunctions", SQL_API_SQLGETFUNCTIONS},
    {"SQLGetTypeInfo", SQL_API_SQLGETTYPEINFO},
    {"SQLSetConnectOption", SQL_API_SQLSETCONNECTOPTION},
    {"SQLGetConnectOption", SQL_API_SQLGETCONNECTOPTION},
    {"SQLSetStmtOption", SQL_API_SQLSETSTMTOPTION},
    {"SQLGetStmtOption", SQL_API_SQLGETSTMTOPTION},
    {"SQLAllocStmt", SQL_API_SQLALLOCSTMT},
    {"SQLPrepare", SQL_API_SQLPREPARE},
    {"SQLBindParameter", SQL_API_SQLBINDPARAMETER},
    {"SQLParamOptions", SQL_API_SQLPARAMOPTIONS},
    {"SQLGetCursorName", SQL_API_SQLGETCURSORNAME},
    {"SQLSetCursorName", SQL_API_SQLSETCURSORNAME},
    {"SQLSetScrollOptions", SQL_API_SQLSETSCROLLOPTIONS},
    {"SQLSetParam", SQL_API_SQLSETPARAM},
    {"SQLExecute", SQL_API_SQLEXECUTE},
    {"SQLExecDirect", SQL_API_SQLEXECDIRECT},
    {"SQLNativeSql", SQL_API_SQLNATIVESQL},
    {"SQLDescribeParam", SQL_API_SQLDESCRIBEPARAM},
    {"SQLNumParams", SQL_API_SQLNUMPARAMS},
    {"SQLParamData", SQL_API_SQLPARAMDATA},
    {"SQLPutData", SQL_API_SQLPUTDATA},
    {"SQLRowCount", SQL_API_SQLROWCOUNT},
    {"SQLNumResultCols", SQL_API_SQLNUMRESULTCOLS},
    {"SQLDescribeCol", SQL_API_SQLDESCRIBECOL},
    {"SQLColAttributes", SQL_API_SQLCOLATTRIBUTES},
    {"SQLBindCol", SQL_API_SQLBINDCOL},
    {"SQLFetch", SQL_API_SQLFETCH},
    {"SQLExtendedFetch", SQL_API_SQLEXTENDEDFETCH},
    {"SQLGetData", SQL_API_SQLGETDATA},
    {"SQLSetPos", SQL_API_SQLSETPOS},
    {"SQLMoreResults", SQL_API_SQLMORERESULTS},
    {"SQLError", SQL_API_SQLERROR},
    {"SQLColumnPrivileges", SQL_API_SQLCOLUMNPRIVILEGES},
    {"SQLColumns", SQL_API_SQLCOLUMNS},
    {"SQLForeignKeys", SQL_API_SQLFOREIGNKEYS},
    {"SQLPrimaryKeys", SQL_API_SQLPRIMARYKEYS},
    {"SQLProcedureColumns", SQL_API_SQLPROCEDURECOLUMNS},
    {"SQLProcedures", SQL_API_SQLPROCEDURES},
    {"SQLSpecialColumns", SQL_API_SQLSPECIALCOLUMNS},
    {"SQLStatistics", SQL_API_SQLSTATISTICS},
    {"SQLTablePrivileges", SQL_API_SQLTABLEPRIVILEGES},
    {"SQLTables", SQL_API_SQLTABLES},
    {"SQLFreeStmt", SQL_API_SQLFREESTMT},
    {"SQLCancel", SQL_API_SQLCANCEL},
    {"SQLTransact", SQL_API_SQLTRANSACT},
    {"SQLDisconnect", SQL_API_SQLDISCONNECT},
    {"SQLFreeConnect", SQL_API_SQLFREECONNECT},
    {"SQLFreeEnv", SQL_API_SQLFREEENV},
    {"SQLAllocHandle", SQL_API_SQLALLOCHANDLE},
    {"SQLBindParam", SQL_API_SQLBINDPARAM},
    {"SQLBulkOperations", SQL_API_SQLBULKOPERATIONS},
    {"SQLCloseCursor", SQL_API_SQLCLOSECURSOR},
    {"SQLColAttribute", SQL_API_SQLCOLATTRIBUTE},
    {"SQLCopyDesc", SQL_API_SQLCOPYDESC},
    {"SQLEndTran", SQL_API_SQLENDTRAN},
    {"SQLFetchScroll", SQL_API_SQLFETCHSCROLL},
    {"SQLFreeHandle", SQL_API_SQLFREEHANDLE},
    {"SQLGetConnectAttr", SQL_API_SQLGETCONNECTATTR},
    {"SQLGetDescField", SQL_API_SQLGETDESCFIELD},
    {"SQLGetDescRec", SQL_API_SQLGETDESCREC},
    {"SQLGetDiagField", SQL_API_SQLGETDIAGFIELD},
    {"SQLGetDiagRec", SQL_API_SQLGETDIAGREC},
    {"SQLGetEnvAttr", SQL_API_SQLGETENVATTR},
    {"SQLGetStmtAttr", SQL_API_SQLGETSTMTATTR},
    {"SQLSetConnectAttr", SQL_API_SQLSETCONNECTATTR},
    {"SQLSetDescField", SQL_API_SQLSETDESCFIELD},
    {"SQLSetDescRec", SQL_API_SQLSETDESCREC},
    {"SQLSetEnvAttr", SQL_API_SQLSETENVATTR},
    {"SQLSetStmtAttr", SQL_API_SQLSETSTMTATTR},
};

// Tries the exact name before dropping a letter, because a plain name can be another plain name
// plus one letter: SQLColAttributes must match its own entry, not SQLColAttribute. SQLDescribeColW
// fails the first pass and matches SQLDescribeCol in the second.
constexpr int32_t number_of(std::string_view name) {
  for (const api_number& p : plain_numbers)
    if (p.name == name) return p.number;
  for (const api_number& p : plain_numbers)
    if (p.name == name.substr(0, name.size() - 1)) return p.number;
  // No SQL_API_ number is negative, so -1 can mark a missing name for the assertion below.
  return -1;
}

// Built by position, so it relies on functions.def being dense and in index order; the leading 0
// fills the slot of the placeholder index.
constexpr std::array<int32_t, dmf_end> numbers = {
    0,
#define X(name, index) number_of(#name),
#include "functions.def"
#undef X
};

// Keeps -1 out of the table, since from_exports uses these numbers as array subscripts and checks
// only their upper bound.
constexpr bool every_function_numbered() {
  for (int32_t n : numbers)
    if (n < 0) return false;
  return true;
}
static_assert(every_function_numbered(), "every function of functions.def needs its SQL_API_ number");

// Number of elements the caller's array must hold for SQL_API_ALL_FUNCTIONS.
constexpr int odbc2_array_size = 100;
// Numbers from here on lie beyond the ODBC 3 bitmap.
constexpr int bitmap_functions = SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16;

// The manager's own functions, supported whatever the driver.
bool manager_function(SQLUSMALLINT f) {
  return f == SQL_API_SQLDATASOURCES || f == SQL_API_SQLDRIVERS || f == SQL_API_SQLGETENVATTR ||
         f == SQL_API_SQLSETENVATTR;
}

// The ODBC 3 functions the manager carries out over an ODBC 2 driver.
bool emulated_over_odbc2(SQLUSMALLINT f) {
  switch (f) {
    // This number and the next are below SQL_API_SQLBINDPARAMETER, so without these cases the
    // question would go on to the driver. The others lie above it and would be answered false.
    case SQL_API_SQLCOLATTRIBUTE:
    case SQL_API_SQLBULKOPERATIONS:
    case SQL_API_SQLALLOCHANDLE:
    case SQL_API_SQLENDTRAN:
    case SQL_API_SQLFREEHANDLE:
    case SQL_API_SQLGETCONNECTATTR:
    case SQL_API_SQLGETDIAGFIELD:
    case SQL_API_SQLGETDIAGREC:
    case SQL_API_SQLGETSTMTATTR:
    case SQL_API_SQLSETCONNECTATTR:
    case SQL_API_SQLSETSTMTATTR:
    case SQL_API_SQLFETCHSCROLL:
      return true;
    default:
      return false;
  }
}

// Writes a single element, so it suits questions about one function and not the two that ask for a
// whole list.
void answer(SQLUSMALLINT* supported, bool yes) { *supported = yes ? SQL_TRUE : SQL_FALSE; }

// For a driver without SQLGetFunctions: every entry its library exports.
// Looking them up binds them all.
SQLRETURN from_exports(connection_rec* conn, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  // The older SQLSetParam counts as supported when SQLBindParameter is exported.
  if (function == SQL_API_SQLSETPARAM) function = SQL_API_SQLBINDPARAMETER;
  SQLUSMALLINT array[odbc2_array_size] = {};
  SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  // Starts at 1 because index 0 is the placeholder. The W and A forms share their plain function's
  // number, so any one of the exported forms marks the function as present.
  for (int i = 1; i < dmf_end; ++i) {
    if (_veltodm_getproc(conn, i) == nullptr) continue;
    const int32_t n = FunctionNumbers[i];
    // A number of 100 or more, such as 1001 for SQLAllocHandle, has no place in this array and
    // shows up only in the bitmap.
    if (n < odbc2_array_size) array[n] = SQL_TRUE;
    // Sixteen functions share a word: number 72 sets bit 8 of word 4. SQL_FUNC_EXISTS reads the
    // same layout.
    if (n < bitmap_functions) bitmap[n >> 4] |= static_cast<SQLUSMALLINT>(1u << (n & 15));
  }
  switch (function) {
    case SQL_API_ALL_FUNCTIONS:
      std::memcpy(supported, array, sizeof array);
      break;
    case SQL_API_ODBC3_ALL_FUNCTIONS:
      std::memcpy(supported, bitmap, sizeof bitmap);
      break;
    default:
      // The range test must come first, as it keeps SQL_FUNC_EXISTS from reading past the end of
      // the bitmap.
      answer(supported, function < bitmap_functions && SQL_FUNC_EXISTS(bitmap, function));
      break;
  }
  return SQL_SUCCESS;
}

}  // namespace

extern "C" const int32_t FunctionNumbers[dmf_end] = {
    numbers[0],
#define X(name, index) numbers[index],
#include "functions.def"
#undef X
};

extern "C" SQLRETURN SQLGetFunctions_Internal(connection_rec* conn, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  // Checked before the output pointer, so a call in the wrong state fails even when that pointer
  // is null.
  if (conn->state == conn_allocated || conn->state == conn_need_data) {
    dm_push_diag(&conn->head, ss_S1010);
    return SQL_ERROR;
  }
  if (supported == nullptr) return SQL_SUCCESS;
  if (manager_function(function)) {
    answer(supported, true);
    return SQL_SUCCESS;
  }
  // Requests for a whole list skip these rules, which settle one function at a time;
  // SQL_API_ODBC3_ALL_FUNCTIONS would otherwise fall under the "greater than" test and get a
  // single false.
  if (conn->driver_env->driver_odbc_version == odbc_v2 && function != SQL_API_ALL_FUNCTIONS &&
      function != SQL_API_ODBC3_ALL_FUNCTIONS) {
    if (emulated_over_odbc2(function)) {
      answer(supported, true);
      return SQL_SUCCESS;
    }
    // Must precede the comparison below: SQLBindParam is numbered 1002 and would be refused, while
    // SQLBindParameter, 72, is a question the driver can answer.
    if (function == SQL_API_SQLBINDPARAM) {
      function = SQL_API_SQLBINDPARAMETER;
    } else if (function > SQL_API_SQLBINDPARAMETER) {
      // Numbers above 72 that are not emulated, such as 1003 for SQLCloseCursor, are refused
      // without asking the driver.
      answer(supported, false);
      return SQL_SUCCESS;
    }
  }
  // The driver gets the function number as rewritten above, and its return code goes back to the
  // caller unchanged by this function.
  if (driver_entry own = driver_entry_for(conn, dmf_SQLGetFunctions)) {
    return driver_invoke<get_functions_fn>(conn->driver_env, &conn->head.last_rc, own, conn->driver_hdbc, function,
                                           supported);
  }
  return from_exports(conn, function, supported);
}

VELTO_ENTRY(SQLGetFunctions, (SQLHDBC hdbc, SQLUSMALLINT function, SQLUSMALLINT* supported),
            (hdbc, function, supported), dm_released_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* c) {
              return SQLGetFunctions_Internal(c, function, supported);
            }))
