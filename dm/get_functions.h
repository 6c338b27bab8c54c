// SQLGetFunctions: which ODBC functions an application may call on a
// connection. The manager answers for its own functions and for the ODBC 3
// functions it carries out over an ODBC 2 driver; the rest is the driver's
// answer, or, for a driver without SQLGetFunctions, what its library exports.
#pragma once

#include <sql.h>

#include <cstdint>

#include "functions.h"

struct connection_rec;

extern "C" {

// The standard SQL_API_ number of every function the manager numbers, by
// dm_func_index; the W and A forms carry their plain function's number and
// entry 0 (the placeholder) is 0.
extern const int32_t FunctionNumbers[dmf_end];

// Runs with the global mutex released.
SQLRETURN SQLGetFunctions_Internal(connection_rec* conn, SQLUSMALLINT function, SQLUSMALLINT* supported);

}  // extern "C"
