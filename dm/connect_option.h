// The connection option cores behind SQLSetConnectOption and
// SQLGetConnectOption, which SQLSetConnectAttr and SQLGetConnectAttr also use.
// Before connecting the manager keeps the standard options in the connection
// record and the driver's own options (1000 and up) in its stored-option list;
// once connected, options go to the driver. The trace options never reach a
// driver.
#pragma once

#include <sql.h>

#include "handle.h"

struct connection_rec;

// The text capacity, in characters of the caller's kind, of the value buffer
// of SQLGetConnectOption.
inline constexpr SQLINTEGER connect_option_text_capacity = 256;

extern "C" {

// value is a number, or the address of text in the caller's kind. Runs with
// the global mutex released.
SQLRETURN _veltodm_SetConnectOption(connection_rec* conn, SQLUSMALLINT option, SQLULEN value, char_kind kind);

// Numbers are written as 64-bit values; text is cut to capacity characters of
// the caller's kind, terminator included. Runs with the global mutex released.
SQLRETURN _veltodm_GetConnectOption(connection_rec* conn, SQLUSMALLINT option, SQLPOINTER value, char_kind kind,
                                    SQLINTEGER capacity = connect_option_text_capacity);

}  // extern "C"
