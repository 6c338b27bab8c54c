// SQLDriverConnect: connecting from a connection string that names a data
// source, a driver or a file data source, with the connect dialog when the
// completion mode asks the user.
#pragma once

#include <sql.h>

#include <string>

#include "handle.h"

struct connection_rec;

extern "C" {

// Text arguments are SQLCHAR or SQLWCHAR as kind says; in_len and out_max
// count characters of that kind (or SQL_NTS), and *out_len gets bytes: the
// wide caller's length is its character count times sizeof(SQLWCHAR). Called
// with veltodm_global_lock held; released only around the dialog and the
// driver's own SQLDriverConnect.
SQLRETURN SQLDriverConnect_Internal(connection_rec* conn, SQLHWND window, SQLPOINTER in, SQLSMALLINT in_len,
                                    SQLPOINTER out, SQLSMALLINT out_max, SQLSMALLINT* out_len,
                                    SQLUSMALLINT completion, char_kind kind);

}  // extern "C"

// The step SQLBrowseConnect shares. Loads the driver a connection string
// names through its data source dsn (empty: none, then "default", and tracing
// is left alone), which sets up tracing and says how calls into the driver
// go, and driver (empty: the data source's Driver). IM002 when neither names
// one; else the load's result.
SQLRETURN load_named_driver(connection_rec* conn, const std::string& dsn, std::string driver, char_kind kind);
