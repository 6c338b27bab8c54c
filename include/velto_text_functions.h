/* One list of the ODBC functions that take or return text, expanded by the
 * public headers for each entry-point form. Include sql.h, not this file. */
#ifndef VELTO_TEXT_FUNCTIONS_H
#define VELTO_TEXT_FUNCTIONS_H

#include "sqltypes.h"

/* The 37 functions that take or return text, written once for their three
 * entry points: sql.h declares the plain names (empty SUFFIX, SQLCHAR),
 * sqlucode.h the W forms (SQLWCHAR) and the A forms (SQLCHAR). */
#define VELTO_DECLARE_TEXT_FUNCTIONS(SUFFIX, T)                                                                   \
  SQLRETURN SQL_API SQLColAttribute##SUFFIX(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,             \
                                            SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,    \
                                            SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,            \
                                            SQLLEN* NumericAttribute);                                      \
  SQLRETURN SQL_API SQLColAttributes##SUFFIX(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,     \
                                             SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,\
                                             SQLLEN* pfDesc);                                               \
  SQLRETURN SQL_API SQLConnect##SUFFIX(SQLHDBC ConnectionHandle, T* ServerName, SQLSMALLINT NameLength1,    \
                                       T* UserName, SQLSMALLINT NameLength2, T* Authentication,             \
                                       SQLSMALLINT NameLength3);                                            \
  SQLRETURN SQL_API SQLDescribeCol##SUFFIX(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,             \
                                           T* ColumnName, SQLSMALLINT BufferLength, SQLSMALLINT* NameLength,\
                                           SQLSMALLINT* DataType, SQLULEN* ColumnSize,                      \
                                           SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable);              \
  SQLRETURN SQL_API SQLError##SUFFIX(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,                   \
                                     SQLHSTMT StatementHandle, T* Sqlstate, SQLINTEGER* NativeError,        \
                                     T* MessageText, SQLSMALLINT BufferLength, SQLSMALLINT* TextLength);    \
  SQLRETURN SQL_API SQLExecDirect##SUFFIX(SQLHSTMT StatementHandle, T* StatementText, SQLINTEGER TextLength);\
  SQLRETURN SQL_API SQLGetConnectAttr##SUFFIX(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,               \
                                              SQLPOINTER Value, SQLINTEGER BufferLength,                    \
                                              SQLINTEGER* StringLength);                                    \
  SQLRETURN SQL_API SQLGetCursorName##SUFFIX(SQLHSTMT StatementHandle, T* CursorName,                       \
                                             SQLSMALLINT BufferLength, SQLSMALLINT* NameLength);            \
  SQLRETURN SQL_API SQLSetDescField##SUFFIX(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,               \
                                            SQLSMALLINT FieldIdentifier, SQLPOINTER Value,                  \
                                            SQLINTEGER BufferLength);                                       \
  SQLRETURN SQL_API SQLGetDescField##SUFFIX(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,               \
                                            SQLSMALLINT FieldIdentifier, SQLPOINTER Value,                  \
                                            SQLINTEGER BufferLength, SQLINTEGER* StringLength);             \
  SQLRETURN SQL_API SQLGetDescRec##SUFFIX(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, T* Name,        \
                                          SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,              \
                                          SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length,          \
                                          SQLSMALLINT* Precision, SQLSMALLINT* Scale, SQLSMALLINT* Nullable);\
  SQLRETURN SQL_API SQLGetDiagField##SUFFIX(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,\
                                            SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,                \
                                            SQLSMALLINT BufferLength, SQLSMALLINT* StringLength);           \
  SQLRETURN SQL_API SQLGetDiagRec##SUFFIX(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,  \
                                          T* Sqlstate, SQLINTEGER* NativeError, T* MessageText,             \
                                          SQLSMALLINT BufferLength, SQLSMALLINT* TextLength);               \
  SQLRETURN SQL_API SQLPrepare##SUFFIX(SQLHSTMT StatementHandle, T* StatementText, SQLINTEGER TextLength);  \
  SQLRETURN SQL_API SQLSetConnectAttr##SUFFIX(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,               \
                                              SQLPOINTER Value, SQLINTEGER StringLength);                   \
  SQLRETURN SQL_API SQLSetCursorName##SUFFIX(SQLHSTMT StatementHandle, T* CursorName,                       \
                                             SQLSMALLINT NameLength);                                       \
  SQLRETURN SQL_API SQLColumns##SUFFIX(SQLHSTMT StatementHandle, T* CatalogName, SQLSMALLINT NameLength1,   \
                                       T* SchemaName, SQLSMALLINT NameLength2, T* TableName,                \
                                       SQLSMALLINT NameLength3, T* ColumnName, SQLSMALLINT NameLength4);    \
  SQLRETURN SQL_API SQLGetConnectOption##SUFFIX(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,              \
                                                SQLPOINTER Value);                                          \
  SQLRETURN SQL_API SQLGetInfo##SUFFIX(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,\
                                       SQLSMALLINT BufferLength, SQLSMALLINT* StringLength);                \
  SQLRETURN SQL_API SQLGetTypeInfo##SUFFIX(SQLHSTMT StatementHandle, SQLSMALLINT DataType);                 \
  SQLRETURN SQL_API SQLSetConnectOption##SUFFIX(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,              \
                                                SQLULEN Value);                                             \
  SQLRETURN SQL_API SQLSpecialColumns##SUFFIX(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,        \
                                              T* CatalogName, SQLSMALLINT NameLength1, T* SchemaName,       \
                                              SQLSMALLINT NameLength2, T* TableName, SQLSMALLINT NameLength3,\
                                              SQLUSMALLINT Scope, SQLUSMALLINT Nullable);                   \
  SQLRETURN SQL_API SQLStatistics##SUFFIX(SQLHSTMT StatementHandle, T* CatalogName, SQLSMALLINT NameLength1,\
                                          T* SchemaName, SQLSMALLINT NameLength2, T* TableName,             \
                                          SQLSMALLINT NameLength3, SQLUSMALLINT Unique,                     \
                                          SQLUSMALLINT Reserved);                                           \
  SQLRETURN SQL_API SQLTables##SUFFIX(SQLHSTMT StatementHandle, T* CatalogName, SQLSMALLINT NameLength1,    \
                                      T* SchemaName, SQLSMALLINT NameLength2, T* TableName,                 \
                                      SQLSMALLINT NameLength3, T* TableType, SQLSMALLINT NameLength4);      \
  SQLRETURN SQL_API SQLDataSources##SUFFIX(SQLHENV EnvironmentHandle, SQLUSMALLINT Direction, T* ServerName,\
                                           SQLSMALLINT BufferLength1, SQLSMALLINT* NameLength1,             \
                                           T* Description, SQLSMALLINT BufferLength2,                       \
                                           SQLSMALLINT* NameLength2);                                       \
  SQLRETURN SQL_API SQLDriverConnect##SUFFIX(SQLHDBC hdbc, SQLHWND hwnd, T* szConnStrIn,                    \
                                             SQLSMALLINT cchConnStrIn, T* szConnStrOut,                     \
                                             SQLSMALLINT cchConnStrOutMax, SQLSMALLINT* pcchConnStrOut,     \
                                             SQLUSMALLINT fDriverCompletion);                               \
  SQLRETURN SQL_API SQLBrowseConnect##SUFFIX(SQLHDBC hdbc, T* szConnStrIn, SQLSMALLINT cchConnStrIn,        \
                                             T* szConnStrOut, SQLSMALLINT cchConnStrOutMax,                 \
                                             SQLSMALLINT* pcchConnStrOut);                                  \
  SQLRETURN SQL_API SQLColumnPrivileges##SUFFIX(SQLHSTMT hstmt, T* szCatalogName, SQLSMALLINT cchCatalogName,\
                                                T* szSchemaName, SQLSMALLINT cchSchemaName, T* szTableName, \
                                                SQLSMALLINT cchTableName, T* szColumnName,                  \
                                                SQLSMALLINT cchColumnName);                                 \
  SQLRETURN SQL_API SQLGetStmtAttr##SUFFIX(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,\
                                           SQLINTEGER BufferLength, SQLINTEGER* StringLength);              \
  SQLRETURN SQL_API SQLSetStmtAttr##SUFFIX(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,\
                                           SQLINTEGER StringLength);                                        \
  SQLRETURN SQL_API SQLForeignKeys##SUFFIX(SQLHSTMT hstmt, T* szPkCatalogName, SQLSMALLINT cchPkCatalogName,\
                                           T* szPkSchemaName, SQLSMALLINT cchPkSchemaName, T* szPkTableName,\
                                           SQLSMALLINT cchPkTableName, T* szFkCatalogName,                  \
                                           SQLSMALLINT cchFkCatalogName, T* szFkSchemaName,                 \
                                           SQLSMALLINT cchFkSchemaName, T* szFkTableName,                   \
                                           SQLSMALLINT cchFkTableName);                                     \
  SQLRETURN SQL_API SQLNativeSql##SUFFIX(SQLHDBC hdbc, T* szSqlStrIn, SQLINTEGER cchSqlStrIn, T* szSqlStr,  \
                                         SQLINTEGER cchSqlStrMax, SQLINTEGER* pcchSqlStr);                  \
  SQLRETURN SQL_API SQLPrimaryKeys##SUFFIX(SQLHSTMT hstmt, T* szCatalogName, SQLSMALLINT cchCatalogName,    \
                                           T* szSchemaName, SQLSMALLINT cchSchemaName, T* szTableName,      \
                                           SQLSMALLINT cchTableName);                                       \
  SQLRETURN SQL_API SQLProcedureColumns##SUFFIX(SQLHSTMT hstmt, T* szCatalogName, SQLSMALLINT cchCatalogName,\
                                                T* szSchemaName, SQLSMALLINT cchSchemaName, T* szProcName,  \
                                                SQLSMALLINT cchProcName, T* szColumnName,                   \
                                                SQLSMALLINT cchColumnName);                                 \
  SQLRETURN SQL_API SQLProcedures##SUFFIX(SQLHSTMT hstmt, T* szCatalogName, SQLSMALLINT cchCatalogName,     \
                                          T* szSchemaName, SQLSMALLINT cchSchemaName, T* szProcName,        \
                                          SQLSMALLINT cchProcName);                                         \
  SQLRETURN SQL_API SQLTablePrivileges##SUFFIX(SQLHSTMT hstmt, T* szCatalogName, SQLSMALLINT cchCatalogName,\
                                               T* szSchemaName, SQLSMALLINT cchSchemaName, T* szTableName,  \
                                               SQLSMALLINT cchTableName);                                   \
  SQLRETURN SQL_API SQLDrivers##SUFFIX(SQLHENV henv, SQLUSMALLINT fDirection, T* szDriverDesc,              \
                                       SQLSMALLINT cchDriverDescMax, SQLSMALLINT* pcchDriverDesc,           \
                                       T* szDriverAttributes, SQLSMALLINT cchDrvrAttrMax,                   \
                                       SQLSMALLINT* pcchDrvrAttr);

#endif /* VELTO_TEXT_FUNCTIONS_H */
