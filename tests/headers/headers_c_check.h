/* Entry points of headers_c_check.c, compiled as C. */
#ifndef VELTO_TEST_HEADERS_C_CHECK_H
#define VELTO_TEST_HEADERS_C_CHECK_H

#include <stddef.h>
#include <sqltypes.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Macros and sizeof are evaluated where they are compiled, so these functions carry the C
   compiler's results over to the C++ test for comparison. */
int velto_c_sql_succeeded(SQLRETURN rc);
SQLLEN velto_c_len_data_at_exec(SQLLEN length);
int velto_c_func_exists(const SQLUSMALLINT* bitmap, SQLUSMALLINT function);
size_t velto_c_sizeof_wchar(void);
size_t velto_c_sizeof_timestamp(void);
size_t velto_c_sizeof_interval(void);

#ifdef __cplusplus
}
#endif

#endif
