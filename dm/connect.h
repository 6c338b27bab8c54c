// SQLConnect and SQLDisconnect, and the disconnect tail the pool shares.
#pragma once

#include <sql.h>

#include "handle.h"

struct connection_rec;

extern "C" {

// Text arguments are SQLCHAR or SQLWCHAR as kind says; lengths are in
// characters of that kind or SQL_NTS. Called with veltodm_global_lock held;
// released only around the driver's connect.
SQLRETURN SQLConnect_Internal(connection_rec* conn, SQLPOINTER dsn, SQLSMALLINT dsn_length, SQLPOINTER uid,
                              SQLSMALLINT uid_length, SQLPOINTER pwd, SQLSMALLINT pwd_length, char_kind kind);
SQLRETURN SQLDisconnect_Internal(connection_rec* conn);
// With call_driver non-zero calls the driver's SQLDisconnect first (the mutex
// released around it); then drops the statements and leaves the connection
// not connected. A driver failure leaves it connected with its statements.
SQLRETURN _veltodm_finish_disconnect(connection_rec* conn, int call_driver);

}  // extern "C"

// Hooks the connect calls into layers built beside it. Until those layers
// link their own definitions, connect.cpp holds weak ones that stand for "no
// tracing from the data source" and "nothing parked".
//
// Tracing from the data source's section; dsn is terminated 8-bit text.
int _veltodm_con_settracing(connection_rec* conn, const char* dsn, SQLSMALLINT dsn_length, char_kind kind);
// Connection pool: 0 or 1 when a parked connection now fills conn, -1 when
// nothing usable was found (conn->cp_pool_entry may then hold an entry found
// dead or waiting out its retry time).
int _veltodm_pool_get_conn(connection_rec* conn, const char* dsn, const char* uid, const char* pwd,
                           const char* connstr);
// 0 when conn was parked, -1 when no entry could be made.
int _veltodm_pool_put_conn(connection_rec* conn);
void _veltodm_pool_set_retry_wait(connection_rec* conn);
