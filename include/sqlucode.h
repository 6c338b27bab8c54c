/* Wide-character ODBC: the wide SQL and C type codes and the W and A forms of
 * every function that takes or returns text. SQLWCHAR is the platform's wchar_t. */
#ifndef VELTO_SQLUCODE_H
#define VELTO_SQLUCODE_H

#include "sqlext.h"
#include "velto_text_functions.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SQL_WCHAR (-8)
#define SQL_WVARCHAR (-9)
#define SQL_WLONGVARCHAR (-10)
#define SQL_C_WCHAR SQL_WCHAR

#ifdef UNICODE
#define SQL_C_TCHAR SQL_C_WCHAR
#else
#define SQL_C_TCHAR SQL_C_CHAR
#endif

#define SQL_SQLSTATE_SIZEW 10 /* size of an SQLSTATE in wide characters */

VELTO_DECLARE_TEXT_FUNCTIONS(W, SQLWCHAR)
VELTO_DECLARE_TEXT_FUNCTIONS(A, SQLCHAR)

/* The 8-bit forms of the two statement-option functions; they take no text. */
SQLRETURN SQL_API SQLSetStmtOptionA(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value);
SQLRETURN SQL_API SQLGetStmtOptionA(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value);

#ifdef __cplusplus
}  /* extern "C" */
#endif

/* Applications built with UNICODE call the wide forms under the plain names. */
#if defined(UNICODE) && !defined(SQL_NOUNICODEMAP)
#define SQLColAttribute SQLColAttributeW
#define SQLColAttributes SQLColAttributesW
#define SQLConnect SQLConnectW
#define SQLDescribeCol SQLDescribeColW
#define SQLError SQLErrorW
#define SQLExecDirect SQLExecDirectW
#define SQLGetConnectAttr SQLGetConnectAttrW
#define SQLGetCursorName SQLGetCursorNameW
#define SQLGetDescField SQLGetDescFieldW
#define SQLGetDescRec SQLGetDescRecW
#define SQLGetDiagField SQLGetDiagFieldW
#define SQLGetDiagRec SQLGetDiagRecW
#define SQLPrepare SQLPrepareW
#define SQLSetConnectAttr SQLSetConnectAttrW
#define SQLSetCursorName SQLSetCursorNameW
#define SQLSetDescField SQLSetDescFieldW
#define SQLSetStmtAttr SQLSetStmtAttrW
#define SQLGetStmtAttr SQLGetStmtAttrW
#define SQLColumns SQLColumnsW
#define SQLGetConnectOption SQLGetConnectOptionW
#define SQLGetInfo SQLGetInfoW
#define SQLGetTypeInfo SQLGetTypeInfoW
#define SQLSetConnectOption SQLSetConnectOptionW
#define SQLSpecialColumns SQLSpecialColumnsW
#define SQLStatistics SQLStatisticsW
#define SQLTables SQLTablesW
#define SQLDataSources SQLDataSourcesW
#define SQLDriverConnect SQLDriverConnectW
#define SQLBrowseConnect SQLBrowseConnectW
#define SQLColumnPrivileges SQLColumnPrivilegesW
#define SQLForeignKeys SQLForeignKeysW
#define SQLNativeSql SQLNativeSqlW
#define SQLPrimaryKeys SQLPrimaryKeysW
#define SQLProcedureColumns SQLProcedureColumnsW
#define SQLProcedures SQLProceduresW
#define SQLTablePrivileges SQLTablePrivilegesW
#define SQLDrivers SQLDriversW
#endif

#endif /* VELTO_SQLUCODE_H */
