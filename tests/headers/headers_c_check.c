/* The public headers compile as C, and their macros give the same answers
 * there as in C++ (headers_test.cpp compares them). */
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqltypes.h>
#include <sqlucode.h>
#include <velto.h>

#include "headers_c_check.h"

int velto_c_sql_succeeded(SQLRETURN rc) { return SQL_SUCCEEDED(rc); }

SQLLEN velto_c_len_data_at_exec(SQLLEN length) { return SQL_LEN_DATA_AT_EXEC(length); }

int velto_c_func_exists(const SQLUSMALLINT* bitmap, SQLUSMALLINT function) {
  return SQL_FUNC_EXISTS(bitmap, function);
}

size_t velto_c_sizeof_wchar(void) { return sizeof(SQLWCHAR); }
size_t velto_c_sizeof_timestamp(void) { return sizeof(SQL_TIMESTAMP_STRUCT); }
size_t velto_c_sizeof_interval(void) { return sizeof(SQL_INTERVAL_STRUCT); }
