// SQLNativeSql: the SQL text as the driver would send it to its data source.
#pragma once

#include <sql.h>

#include "handle.h"

struct connection_rec;

extern "C" {

// Text arguments are SQLCHAR or SQLWCHAR as kind says; lengths count
// characters of that kind (in_len may be SQL_NTS). Runs with
// veltodm_global_lock released.
SQLRETURN SQLNativeSql_Internal(connection_rec* conn, SQLPOINTER in, SQLINTEGER in_len, SQLPOINTER out,
                                SQLINTEGER out_max, SQLINTEGER* out_len, char_kind kind);

}  // extern "C"
