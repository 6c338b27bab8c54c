// SQLSetConnectAttr and SQLGetConnectAttr, the ODBC 3 forms of the connection
// options. When the driver and the application both speak ODBC 3 (or the
// application speaks ODBC 2 and the driver has no ODBC 2 option function) the
// attribute goes to the driver's own ODBC 3 function, converted between the
// caller's and the driver's character kinds for the text attributes; every
// other call, and every call before a driver is loaded, is carried out by the
// connection option cores.
#pragma once

#include <sql.h>

#include "handle.h"

struct connection_rec;

extern "C" {

// Both run with the global mutex released. Lengths of text count bytes, of
// wide text too (characters times the size of SQLWCHAR).
SQLRETURN SQLSetConnectAttr_Internal(connection_rec* conn, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                                     char_kind kind);
SQLRETURN SQLGetConnectAttr_Internal(connection_rec* conn, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER buffer_length, SQLINTEGER* length_ptr, char_kind kind);

}  // extern "C"
