// SQLGetInfo answers from the scripted table ("info", "info16", "info32");
// SQLGetFunctions answers from what this build really exports.
#include <type_traits>

#include "state.h"
#include "text.h"

using namespace testdrv;

namespace {

// The answer is looked up in the scripted table first, then among the connection's own names, and
// fails with HY096 if neither has it. C is the character type of the entry point and matters only
// for text answers.
template <class C>
SQLRETURN get_info(const char* name, SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                   SQLSMALLINT* length) {
  return on<Dbc>(name, dbc, fmt("type", type, "buflen", buffer_length), [&](Dbc& d) -> SQLRETURN {
    std::optional<InfoValue> v;
    {
      // The entry is copied out under the lock, so the rest works on its own copy and holds no
      // mutex while it writes to the caller's buffers or posts a diagnostic.
      std::lock_guard lock(state().mutex);
      auto it = state().info.find(type);
      if (it != state().info.end()) v = it->second;
    }
    // These two fall back to what the connection stores, and a scripted entry for the same type
    // takes precedence.
    if (!v && type == SQL_DATA_SOURCE_NAME) v = InfoValue{InfoValue::text, d.dsn};
    if (!v && type == SQL_USER_NAME) v = InfoValue{InfoValue::text, d.uid};
    if (!v) {
      post(d, "HY096", "Information type out of range");
      return SQL_ERROR;
    }
    switch (v->kind) {
      case InfoValue::u16:
        // Numbers are written at their exact width and buffer_length is not consulted, so the
        // caller's buffer must hold at least two bytes here and four in the next case. Either
        // pointer may be null, which lets a caller ask for the length alone.
        if (value) *static_cast<SQLUSMALLINT*>(value) = SQLUSMALLINT(v->number);
        if (length) *length = sizeof(SQLUSMALLINT);
        return SQL_SUCCESS;
      case InfoValue::u32:
        if (value) *static_cast<SQLUINTEGER*>(value) = v->number;
        if (length) *length = sizeof(SQLUINTEGER);
        return SQL_SUCCESS;
      // Text leaves the switch because it can be truncated and so needs a second outcome.
      case InfoValue::text:
        break;
    }
    // A false result means the text did not fit, which is a warning and not a failure: the call
    // still succeeds, with 01004 posted.
    if (copy_out(v->str, static_cast<C*>(value), buffer_length, length, std::is_same_v<C, SQLWCHAR>)) {
      return SQL_SUCCESS;
    }
    post(d, "01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  });
}

// Pairs the number an application asks about with the base name under which the export is looked
// up.
struct Function {
  SQLUSMALLINT id;
  const char* name;
};

// SQLGetFunctions knows only the functions listed here. A newly exported entry point is reported
// as unsupported until it has a row, while a row whose function is not exported does no harm.
constexpr Function kFunctionIds[] = {
    {SQL_API_SQLALLOCCONNECT, "SQLAllocConnect"},
    {SQL_API_SQLALLOCENV, "SQLAllocEnv"},
    {SQL_API_SQLALLOCHANDLE, "SQLAllocHandle"},
    {SQL_API_SQLALLOCSTMT, "SQLAllocStmt"},
    {SQL_API_SQLBINDCOL, "SQLBindCol"},
    {SQL_API_SQLBINDPARAM, "SQLBindParam"},
    {SQL_API_SQLBINDPARAMETER, "SQLBindParameter"},
    {SQL_API_SQLBROWSECONNECT, "SQLBrowseConnect"},
    {SQL_API_SQLBULKOPERATIONS, "SQLBulkOperations"},
    {SQL_API_SQLCANCEL, "SQLCancel"},
    {SQL_API_SQLCLOSECURSOR, "SQLCloseCursor"},
    {SQL_API_SQLCOLATTRIBUTE, "SQLColAttribute"},
    {SQL_API_SQLCOLUMNPRIVILEGES, "SQLColumnPrivileges"},
    {SQL_API_SQLCOLUMNS, "SQLColumns"},
    {SQL_API_SQLCONNECT, "SQLConnect"},
    {SQL_API_SQLCOPYDESC, "SQLCopyDesc"},
    {SQL_API_SQLDESCRIBECOL, "SQLDescribeCol"},
    {SQL_API_SQLDESCRIBEPARAM, "SQLDescribeParam"},
    {SQL_API_SQLDISCONNECT, "SQLDisconnect"},
    {SQL_API_SQLDRIVERCONNECT, "SQLDriverConnect"},
    {SQL_API_SQLENDTRAN, "SQLEndTran"},
    {SQL_API_SQLERROR, "SQLError"},
    {SQL_API_SQLEXECDIRECT, "SQLExecDirect"},
    {SQL_API_SQLEXECUTE, "SQLExecute"},
    {SQL_API_SQLEXTENDEDFETCH, "SQLExtendedFetch"},
    {SQL_API_SQLFETCH, "SQLFetch"},
    {SQL_API_SQLFETCHSCROLL, "SQLFetchScroll"},
    {SQL_API_SQLFOREIGNKEYS, "SQLForeignKeys"},
    {SQL_API_SQLFREECONNECT, "SQLFreeConnect"},
    {SQL_API_SQLFREEENV, "SQLFreeEnv"},
    {SQL_API_SQLFREEHANDLE, "SQLFreeHandle"},
    {SQL_API_SQLFREESTMT, "SQLFreeStmt"},
    {SQL_API_SQLGETCONNECTATTR, "SQLGetConnectAttr"},
    {SQL_API_SQLGETCONNECTOPTION, "SQLGetConnectOption"},
    {SQL_API_SQLGETCURSORNAME, "SQLGetCursorName"},
    {SQL_API_SQLGETDATA, "SQLGetData"},
    {SQL_API_SQLGETDESCFIELD, "SQLGetDescField"},
    {SQL_API_SQLGETDESCREC, "SQLGetDescRec"},
    {SQL_API_SQLGETDIAGFIELD, "SQLGetDiagField"},
    {SQL_API_SQLGETDIAGREC, "SQLGetDiagRec"},
    {SQL_API_SQLGETENVATTR, "SQLGetEnvAttr"},
    {SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions"},
    {SQL_API_SQLGETINFO, "SQLGetInfo"},
    {SQL_API_SQLGETSTMTATTR, "SQLGetStmtAttr"},
    {SQL_API_SQLGETSTMTOPTION, "SQLGetStmtOption"},
    {SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfo"},
    {SQL_API_SQLMORERESULTS, "SQLMoreResults"},
    {SQL_API_SQLNATIVESQL, "SQLNativeSql"},
    {SQL_API_SQLNUMPARAMS, "SQLNumParams"},
    {SQL_API_SQLNUMRESULTCOLS, "SQLNumResultCols"},
    {SQL_API_SQLPARAMDATA, "SQLParamData"},
    {SQL_API_SQLPARAMOPTIONS, "SQLParamOptions"},
    {SQL_API_SQLPREPARE, "SQLPrepare"},
    {SQL_API_SQLPRIMARYKEYS, "SQLPrimaryKeys"},
    {SQL_API_SQLPROCEDURECOLUMNS, "SQLProcedureColumns"},
    {SQL_API_SQLPROCEDURES, "SQLProcedures"},
    {SQL_API_SQLPUTDATA, "SQLPutData"},
    {SQL_API_SQLROWCOUNT, "SQLRowCount"},
    {SQL_API_SQLSETCONNECTATTR, "SQLSetConnectAttr"},
    {SQL_API_SQLSETCONNECTOPTION, "SQLSetConnectOption"},
    {SQL_API_SQLSETCURSORNAME, "SQLSetCursorName"},
    {SQL_API_SQLSETDESCFIELD, "SQLSetDescField"},
    {SQL_API_SQLSETDESCREC, "SQLSetDescRec"},
    {SQL_API_SQLSETENVATTR, "SQLSetEnvAttr"},
    {SQL_API_SQLSETPARAM, "SQLSetParam"},
    {SQL_API_SQLSETPOS, "SQLSetPos"},
    {SQL_API_SQLSETSCROLLOPTIONS, "SQLSetScrollOptions"},
    {SQL_API_SQLSETSTMTATTR, "SQLSetStmtAttr"},
    {SQL_API_SQLSETSTMTOPTION, "SQLSetStmtOption"},
    {SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumns"},
    {SQL_API_SQLSTATISTICS, "SQLStatistics"},
    {SQL_API_SQLTABLEPRIVILEGES, "SQLTablePrivileges"},
    {SQL_API_SQLTABLES, "SQLTables"},
    {SQL_API_SQLTRANSACT, "SQLTransact"},
};

// A function counts as supported under any of its names.
bool supported(const Function& f) {
  // A function with text arguments may be exported only with a suffix, so SQLGetInfo also counts
  // when just SQLGetInfoW or SQLGetInfoA is there.
  const std::string plain = f.name;
  return exports(f.name) || exports((plain + "W").c_str()) || exports((plain + "A").c_str());
}

}  // namespace

// T goes unused because the value is an untyped pointer, so the parameter list is the same for
// each character type. Its names must match the argument list given to TESTDRV_TEXT_ENTRIES below.
#define GET_INFO_SIG(T) \
  (SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT * length)

TESTDRV_TEXT_ENTRIES(SQLGetInfo, get_info, GET_INFO_SIG, (dbc, type, value, buffer_length, length))

TESTDRV_API SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT id, SQLUSMALLINT* result) {
  return on<Dbc>("SQLGetFunctions", dbc, fmt("id", id), [&](Dbc&) -> SQLRETURN {
    // This form fills a bitmap with 16 ids to a word, so the caller must supply
    // SQL_API_ODBC3_ALL_FUNCTIONS_SIZE words. Id 1001, for example, sets bit 9 of word 62, since
    // 62 * 16 + 9 = 1001.
    if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
      std::fill(result, result + SQL_API_ODBC3_ALL_FUNCTIONS_SIZE, 0);
      for (const Function& f : kFunctionIds) {
        if (supported(f)) result[f.id >> 4] |= SQLUSMALLINT(1 << (f.id & 15));
      }
    } else if (id == SQL_API_ALL_FUNCTIONS) {
      // The older form is an array of 100 flags indexed directly by id.
      std::fill(result, result + 100, 0);
      for (const Function& f : kFunctionIds) {
        // Ids from 100 up have no slot in this array, and the bound keeps them from being written
        // past its end. They can be queried through the bitmap or one by one.
        if (f.id < 100 && supported(f)) result[f.id] = SQL_TRUE;
      }
    } else {
      *result = SQL_FALSE;
      // The answer was set to SQL_FALSE first, so an id that is not in the table is reported as
      // unsupported and raises no error.
      for (const Function& f : kFunctionIds) {
        if (f.id == id && supported(f)) *result = SQL_TRUE;
      }
    }
    return SQL_SUCCESS;
  });
}
