/* A C program linked against an installed Velto: connects with the connection
 * string given as its argument, runs the query given second and prints the
 * first column of the first row. Exit status 0 only when a row came back. */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

static int failed(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = "";
  SQLCHAR message[512] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  fprintf(stderr, "%s failed: %s %s\n", what, (const char*)state, (const char*)message);
  return 1;
}

int main(int argc, char** argv) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLCHAR value[256];
  SQLLEN indicator = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: fetch_row <connection string> <query>\n");
    return 2;
  }
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return 1;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) return failed(SQL_HANDLE_ENV, env, "SQLAllocHandle");
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT)))
    return failed(SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return failed(SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
  if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)argv[2], SQL_NTS))) return failed(SQL_HANDLE_STMT, stmt, "SQLExecDirect");
  if (!SQL_SUCCEEDED(SQLFetch(stmt))) return failed(SQL_HANDLE_STMT, stmt, "SQLFetch");
  if (!SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &indicator)))
    return failed(SQL_HANDLE_STMT, stmt, "SQLGetData");
  printf("%s\n", indicator == SQL_NULL_DATA ? "NULL" : (const char*)value);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}
