// SQLBrowseConnect: connecting step by step. The driver answers each partial
// connection string with SQL_NEED_DATA and a string naming what it still
// needs; the manager takes part only in the first step, where it loads the
// driver the string names.
#pragma once

#include <sql.h>

#include "handle.h"

struct connection_rec;

extern "C" {

// Text arguments are SQLCHAR or SQLWCHAR as kind says; lengths count
// characters of that kind (in_len may be SQL_NTS). Called with
// veltodm_global_lock held; released only around the driver's call.
SQLRETURN SQLBrowseConnect_Internal(connection_rec* conn, SQLPOINTER in, SQLSMALLINT in_len, SQLPOINTER out,
                                    SQLSMALLINT out_max, SQLSMALLINT* out_len, char_kind kind);

}  // extern "C"
