// SQLDriverConnect: connecting from a connection string that names a data
// source, a driver or a file data source, with the connect dialog when the
// completion mode asks the user.
#pragma once

#include <sql.h>

#include <memory>
#include <string>

#include "handle.h"
#include "inst/config.h"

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

// The steps SQLBrowseConnect shares.
struct image_deleter {
  void operator()(config_image* image) const { _veltodm_cfg_done(image); }
};
using owned_image = std::unique_ptr<config_image, image_deleter>;
// The value of a key of a parsed connection string, or null without the key.
const char* connstr_value(config_image* image, const char* key);
// Loads the driver a connection string names through its data source dsn
// (empty: none, then "default", and tracing is left alone), which sets up
// tracing and says how calls into the driver go, and driver (empty: the data
// source's Driver). IM002 when neither names one; else the load's result.
SQLRETURN load_named_driver(connection_rec* conn, const std::string& dsn, std::string driver, char_kind kind);
