// The record behind an SQLHENV, the process-wide environment state, and the
// allocation frame shared by SQLAllocEnv and SQLAllocHandle.
#pragma once

#include <cstdint>

#include "frame.h"
#include "handle.h"
#include "velto.h"

struct connection_rec;
struct driver_env_rec;

// ODBC versions as the environment and driver records hold them.
inline constexpr int odbc_v2 = 2;
inline constexpr int odbc_v3 = 3;

struct app_env_rec {
  static constexpr int32_t tag = SQL_HANDLE_ENV;
  // last_rc takes the results of the driver's environment calls made while a
  // driver record is made or released.
  handle_head head;
  driver_env_rec* driver_envs;  // one per driver library its connections use, newest first
  connection_rec* connections;  // newest first
  int32_t odbc_version;         // 2 or 3; 0 until set after SQLAllocHandle
  int32_t connection_pooling;   // the process-wide value when the record was made
  int32_t cp_match;             // SQL_ATTR_CP_MATCH: 0 strict, 1 relaxed
  connection_rec* pool;         // parked connections
  int16_t diag_cursor;
};

extern "C" {

// Live environments of the process. Under veltodm_global_lock.
extern int64_t _velto_env_counter;
// The process-wide SQL_ATTR_CONNECTION_POOLING value, 0 to 2, copied into
// every environment made afterwards. Under veltodm_global_lock.
extern int32_t _veltodm_attr_connection_pooling;

// Makes an environment with the given application ODBC version (2 for
// SQLAllocEnv, 0 for SQLAllocHandle, 3 for SQLAllocHandleStd). Under the
// mutex. SQL_ERROR with nothing queued when out is null or memory runs out.
SQLRETURN SQLAllocEnv_Internal(SQLHENV* out, int32_t odbc_version);

// Empties the environment and marks it released (handle_type 0) when it has
// no connections left; the entry point then releases the record. Under the
// mutex.
SQLRETURN SQLFreeEnv_Internal(SQLHENV henv);

// SQLFreeHandle for an environment: SQLFreeEnv traced as SQLFreeHandle.
SQLRETURN _SQLFreeHandle_ENV(SQLSMALLINT handle_type, SQLHANDLE handle);

// env is null (or not an environment) only for SQL_ATTR_CONNECTION_POOLING,
// which belongs to the process.
SQLRETURN SQLSetEnvAttr_Internal(app_env_rec* env, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN SQLGetEnvAttr_Internal(app_env_rec* env, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER buffer_length, SQLINTEGER* length);

}  // extern "C"

// The environment, when the handle is a live one.
inline app_env_rec* dm_env(SQLHANDLE handle) { return dm_checked_handle<app_env_rec>(handle); }

// The frame of an environment allocation: Init_Velto, then under the mutex
// the allocation, then both trace records with its result, so that a trace
// switched on by the first environment shows the call that started it.
template <class Trace, class Allocate>
SQLRETURN dm_env_alloc_frame(Trace&& trace, Allocate&& allocate) {
  Init_Velto();
  global_lock_guard lock;
  SQLRETURN rc = dm_run_worker(nullptr, allocate);
  dm_trace(trace, 0, rc);
  dm_trace(trace, 1, rc);
  return rc;
}
