/* The ODBC installer interface: profile strings, configuration mode, file data
 * sources, data-source-name checks and installation from INI text. Lengths are
 * bytes for the 8-bit functions and wide characters for the W functions. */
#ifndef VELTO_ODBCINST_H
#define VELTO_ODBCINST_H

#include "sql.h"

#ifdef __cplusplus
extern "C" {
#endif

/* configuration modes */
#define ODBC_BOTH_DSN 0
#define ODBC_USER_DSN 1
#define ODBC_SYSTEM_DSN 2

/* installer error codes */
#define ODBC_ERROR_GENERAL_ERR 1
#define ODBC_ERROR_INVALID_BUFF_LEN 2
#define ODBC_ERROR_INVALID_HWND 3
#define ODBC_ERROR_INVALID_STR 4
#define ODBC_ERROR_INVALID_REQUEST_TYPE 5
#define ODBC_ERROR_COMPONENT_NOT_FOUND 6
#define ODBC_ERROR_INVALID_NAME 7
#define ODBC_ERROR_INVALID_KEYWORD_VALUE 8
#define ODBC_ERROR_INVALID_DSN 9
#define ODBC_ERROR_INVALID_INF 10
#define ODBC_ERROR_REQUEST_FAILED 11
#define ODBC_ERROR_INVALID_PATH 12
#define ODBC_ERROR_LOAD_LIB_FAILED 13
#define ODBC_ERROR_INVALID_PARAM_SEQUENCE 14
#define ODBC_ERROR_INVALID_LOG_FILE 15
#define ODBC_ERROR_USER_CANCELED 16
#define ODBC_ERROR_USAGE_UPDATE_FAILED 17
#define ODBC_ERROR_CREATE_DSN_FAILED 18
#define ODBC_ERROR_WRITING_SYSINFO_FAILED 19
#define ODBC_ERROR_REMOVE_DSN_FAILED 20
#define ODBC_ERROR_OUT_OF_MEM 21
#define ODBC_ERROR_OUTPUT_STRING_TRUNCATED 22

/* Configuration mode: lasts for exactly one profile read or write. */
BOOL SQL_API SQLSetConfigMode(UWORD wConfigMode);
BOOL SQL_API SQLGetConfigMode(UWORD* pwConfigMode);

/* Profile strings in the scopes chosen by the configuration mode. */
int SQL_API SQLGetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                       LPSTR lpszRetBuffer, int cbRetBuffer, LPCSTR lpszFilename);
int SQL_API SQLGetPrivateProfileStringW(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault,
                                        LPWSTR lpszRetBuffer, int cbRetBuffer, LPCWSTR lpszFilename);
BOOL SQL_API SQLWritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                                          LPCSTR lpszFilename);
BOOL SQL_API SQLWritePrivateProfileStringW(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszString,
                                           LPCWSTR lpszFilename);

/* One-file cores of the two calls above, in the scope selected at this moment. */
int SQL_API GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                                    LPSTR lpszRetBuffer, int cbRetBuffer, LPCSTR lpszFilename);
BOOL SQL_API WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                                       LPCSTR lpszFilename);

/* Shortcuts for keys of the data-source file "odbc.ini"; pcbValue may be NULL. */
BOOL SQL_API SQLGetKeywordValue(LPCSTR lpszSection, LPCSTR lpszEntry, LPSTR lpszRetBuffer, int cbRetBuffer,
                                int* pcbValue);
BOOL SQL_API SQLGetKeywordValueW(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPWSTR lpszRetBuffer,
                                 int cbRetBuffer, int* pcbValue);
BOOL SQL_API SQLSetKeywordValue(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString);
BOOL SQL_API SQLSetKeywordValueW(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszString);

/* File data sources (".dsn" files); pcbString may be NULL. */
BOOL SQL_API SQLReadFileDSN(LPCSTR lpszFileName, LPCSTR lpszAppName, LPCSTR lpszKeyName, LPSTR lpszString,
                            WORD cbString, WORD* pcbString);
BOOL SQL_API SQLReadFileDSNW(LPCWSTR lpszFileName, LPCWSTR lpszAppName, LPCWSTR lpszKeyName,
                             LPWSTR lpszString, WORD cbString, WORD* pcbString);
BOOL SQL_API SQLWriteFileDSN(LPCSTR lpszFileName, LPCSTR lpszAppName, LPCSTR lpszKeyName, LPCSTR lpszString);
BOOL SQL_API SQLWriteFileDSNW(LPCWSTR lpszFileName, LPCWSTR lpszAppName, LPCWSTR lpszKeyName,
                              LPCWSTR lpszString);

/* Data source names: ValidDSN checks only the characters, SQLValidDSN also the length. */
BOOL SQL_API SQLValidDSN(LPCSTR lpszDSN);
BOOL SQL_API SQLValidDSNW(LPCWSTR lpszDSN);
BOOL SQL_API ValidDSN(LPCSTR lpszDSN);
BOOL SQL_API ValidDSNW(LPCWSTR lpszDSN);

/* Installation of a driver or translator into images the caller opened,
 * commits and frees. A non-zero `driver` installs a driver, zero a translator. */
struct config_image;
int SQL_API install_from_ini(struct config_image* driver_image, struct config_image* dsn_image,
                             const char* description_path, const char* name, int driver);
/* `description`: terminated strings ended by an empty one: the name, then key=value strings. */
int SQL_API install_from_string(struct config_image* driver_image, struct config_image* dsn_image,
                                const char* description, int driver);
/* `dsn_names` is a comma-separated list of data source names. */
int SQL_API do_create_dsns(struct config_image* dsn_image, struct config_image* driver_image,
                           const char* driver_path, const char* dsn_names, const char* driver_name);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* VELTO_ODBCINST_H */
