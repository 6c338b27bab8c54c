// One loaded driver as one environment sees it, and the load and unload that
// tie a connection to it. The first connection of an environment that loads a
// library makes the record and so settles, for every later connection of that
// environment to the library, the driver's environment handle and ODBC
// version, its character kind and whether calls into it are serialised.
#pragma once

#include <pthread.h>
#include <sql.h>

#include <cstdint>
#include <string>

#include "functions.h"
#include "handle.h"

struct connection_rec;

// A bound driver function; call sites cast it to the function's own type.
using driver_fn = void (*)();

struct driver_env_rec {
  driver_env_rec* next;           // in app_env_rec.driver_envs, newest first
  int32_t refcount;               // connections using the record
  // Bound lazily and read without the global mutex, so every slot is loaded
  // and stored atomically; a slot holds null or the one address of its name.
  driver_fn entry_points[dmf_end];
  SQLHENV driver_henv;
  void* library;                  // handle from the library list
  int16_t thread_safe;            // 0: every call runs under driver_lock
  int16_t unicode_driver;         // 1: the driver takes wide text
  pthread_mutex_t driver_lock;    // initialised only when thread_safe is 0
  int32_t driver_odbc_version;    // 2 or 3
};

// The kind of text the driver takes.
inline char_kind driver_char_kind(const driver_env_rec* drv) {
  return drv->unicode_driver != 0 ? char_kind_wide : char_kind_narrow;
}

extern "C" {

// Called with veltodm_global_lock held. dsn may be null or empty; driver is
// a library path (starting with "/" or ".") or a driver name.
SQLRETURN _veltodm_driverload(const char* dsn, const char* driver, connection_rec* conn,
                              int16_t thread_safe, int16_t unload_safe, char char_kind);
// Gives the connection's driver handle back and, with the last connection of
// the record, the driver's environment and the library. Mode 3 prefers the
// driver's SQLFreeHandle when it also has the ODBC 2 free functions.
SQLRETURN _veltodm_driverunload(connection_rec* conn, int mode);

}  // extern "C"

// _veltodm_driverload for a caller that has already read the data source's
// entry in "ODBC Data Sources" of the data-source file (listed, as
// profile_value gives it); _veltodm_driverload itself passes NULL, which
// reads it when the load needs it.
SQLRETURN driverload_with_listing(const char* dsn, const char* listed, const char* driver, connection_rec* conn,
                                  int16_t thread_safe, int16_t unload_safe, char char_kind);

// The driver side of an unload: the connection's driver handle goes back and,
// with the last connection of the record, the record. Unlike the unload it
// leaves the application's settings and pool keys as they are, so that a
// connection moving to another library, or handing its driver connection to
// the pool, keeps what was set for it. The connection must hold a driver.
void release_driver_connection(connection_rec* conn, int mode);

// Releases every driver record left in the environment's list (records that
// no connection took over, after a failed connection allocation).
struct app_env_rec;
void release_unused_driver_records(app_env_rec* env);

// One value from the configuration (both scopes, empty default) into a
// 1024-byte buffer; file is "odbc.ini" or "odbcinst.ini". An empty section or
// key gives the empty value: the configuration read would answer a list of
// section or key names instead, and a name must never pass for a value.
std::string profile_value(const char* section, const char* key, const char* file, int buffer_size = 1024);
