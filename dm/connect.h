// SQLConnect and SQLDisconnect, and the disconnect tail the pool shares.
#pragma once

#include <sql.h>

#include <cstdint>

#include "driver_call.h"
#include "frame.h"
#include "handle.h"
#include "pool.h"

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

// The steps SQLDriverConnect shares with SQLConnect.
//
// What a data source's section says about its driver: ThreadManager "on" or
// "1" serialises the calls into it, UnloadSafe "on" or "1" lets its library
// close.
struct dsn_load_switches {
  int16_t thread_safe;  // 0 when calls are serialised
  int16_t unload_safe;
};
dsn_load_switches read_dsn_load_switches(const char* dsn);
// Asks the pool for a connection with these keys (null: absent). True with
// *rc set when that decided the call: a live parked driver connection now
// serves conn, or the matching entry is waiting out its retry time (08004).
// False to connect to the driver; conn->cp_pool_entry may then hold an entry
// found dead, which conn refills.
bool connect_take_pooled(connection_rec* conn, const char* dsn, const char* uid, const char* pwd,
                         const char* connstr, SQLRETURN* rc);
// After the driver's connect answered rc (SQL_SUCCESS or SQL_SUCCESS_WITH_INFO):
// the connection is connected and gets its stored options. The result is rc,
// or SQL_SUCCESS_WITH_INFO when the options or the driver load (loaded) warned.
SQLRETURN connect_established(connection_rec* conn, SQLRETURN rc, SQLRETURN loaded, char_kind kind);
// The last step of every connect: a failure while a pool entry is attached
// gives the entry back with a retry time; the connection keeps its own
// diagnostics and driver. Returns rc.
SQLRETURN connect_settle_pool(connection_rec* conn, SQLRETURN rc);

// The driver's own entry of a connect function (plain number fn). A driver
// without it is unloaded and the entry is empty: IM001.
driver_entry connect_entry(connection_rec* conn, dm_func_index fn);

// That entry called with the driver's connection handle and args while the
// global mutex is released; the busy mark keeps other calls off the
// connection meanwhile.
template <class Sig, class... Args>
SQLRETURN connect_call_driver(connection_rec* conn, dm_func_index fn, Args... args) {
  driver_entry entry = connect_entry(conn, fn);
  if (!entry) return SQL_ERROR;
  global_unlock_scope unlocked;
  return driver_invoke<Sig>(conn->driver_env, &conn->head.last_rc, entry, conn->driver_hdbc, args...);
}
