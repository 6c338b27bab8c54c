// SQLGetInfo: the manager's own answers (its version, the ODBC version and the
// driver's handles) and everything else forwarded to the driver, with string
// answers converted between the caller's and the driver's character kinds.
#pragma once

#include <sql.h>

#include "handle.h"

struct connection_rec;

extern "C" {

// Runs with the global mutex released from SQLGetInfo, and held from the
// diagnostics functions; it takes the mutex only when the calling thread does
// not hold it. buffer_length counts bytes; the string length of the two
// version types counts characters of the caller's kind, of every other text
// answer bytes.
SQLRETURN SQLGetInfo_Internal(connection_rec* conn, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                              SQLSMALLINT* string_length, char_kind kind);

}  // extern "C"
