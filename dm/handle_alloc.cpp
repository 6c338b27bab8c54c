/*
 * Routes the generic allocate and free calls by handle type to the functions for environments,
 * connections, statements and descriptors. Allocation runs inside a tracing frame; for a type with
 * a parent, the parent handle is checked and its old diagnostics cleared before the worker is
 * called. Freeing goes straight to a function for the type. Both directions refuse an unknown type
 * through the same helper.
 */
#include "handle_alloc.h"

#include <cstdlib>

#include "connection.h"
#include "diag.h"
#include "driver_call.h"
#include "env.h"
#include "frame.h"
#include "stmt/connection_hooks.h"

namespace {

connection_rec* dm_conn(SQLHANDLE handle) { return dm_checked_handle<connection_rec>(handle); }

SQLRETURN refuse(handle_head* on, sqlstate_id code) {
  dm_push_diag(on, code);
  return SQL_ERROR;
}

// A handle type outside the four: the handle, when it is an environment or a
// connection, is told why, and of nothing its previous call left.
SQLRETURN unknown_type(SQLHANDLE handle) {
  if (app_env_rec* env = dm_env(handle)) {
    dm_clear_diags(env);
    return refuse(&env->head, ss_HY092);
  }
  if (connection_rec* conn = dm_conn(handle)) {
    dm_clear_diags(conn);
    return refuse(&conn->head, ss_HY092);
  }
  return SQL_INVALID_HANDLE;
}

// env_version matters only for an environment; the other types ignore it.
template <class Trace>
SQLRETURN alloc_handle_entry(SQLSMALLINT handle_type, SQLHANDLE input, SQLHANDLE* output, int32_t env_version,
                             Trace&& trace) {
  // Environments branch off here because SQLAllocHandle_Internal hands its own environment case
  // version 0, which would lose the version SQLAllocHandleStd asks for.
  if (handle_type == SQL_HANDLE_ENV) {
    return dm_env_alloc_frame(trace, [&] { return SQLAllocEnv_Internal(output, env_version); });
  }
  return dm_unchecked_frame(trace, [&] { return SQLAllocHandle_Internal(handle_type, input, output); });
}

}  // namespace

extern "C" SQLRETURN SQLAllocHandle_Internal(SQLSMALLINT handle_type, SQLHANDLE input, SQLHANDLE* output) {
  switch (handle_type) {
    case SQL_HANDLE_ENV:
      return SQLAllocEnv_Internal(output, 0);
    case SQL_HANDLE_DBC: {
      app_env_rec* env = dm_env(input);
      if (env == nullptr) return SQL_INVALID_HANDLE;
      dm_clear_diags(env);
      // The clear comes first, so the HY010 queued here survives for the caller to read. While
      // odbc_version is 0, no connection can be allocated under this environment.
      if (env->odbc_version == 0) return refuse(&env->head, ss_HY010);
      return SQLAllocConnect_Internal(env, output);
    }
    case SQL_HANDLE_STMT: {
      connection_rec* conn = dm_conn(input);
      if (conn == nullptr) return SQL_INVALID_HANDLE;
      dm_clear_diags(conn);
      return SQLAllocStmt_Internal(conn, reinterpret_cast<statement_rec**>(output));
    }
    case SQL_HANDLE_DESC: {
      connection_rec* conn = dm_conn(input);
      if (conn == nullptr) return SQL_INVALID_HANDLE;
      dm_clear_diags(conn);
      return _veltodm_alloc_desc(conn, output);
    }
    default:
      return unknown_type(input);
  }
}

VELTO_ENTRY(SQLAllocHandle, (SQLSMALLINT handle_type, SQLHANDLE input, SQLHANDLE* output), (handle_type, input, output),
            alloc_handle_entry(handle_type, input, output, 0, velto_trace))

extern "C" SQLRETURN SQL_API SQLAllocHandleStd(SQLSMALLINT handle_type, SQLHANDLE input, SQLHANDLE* output) {
  return alloc_handle_entry(handle_type, input, output, SQL_OV_ODBC3, [&](int leave, SQLRETURN rc) {
    trace_SQLAllocHandle(leave, rc, handle_type, input, output);
  });
}

extern "C" SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT handle_type, SQLHANDLE handle) {
  auto trace = [&](int leave, SQLRETURN rc) { trace_SQLFreeHandle(leave, rc, handle_type, handle); };
  // A lambda without captures converts to a plain function pointer, so the capturing trace travels
  // separately as ctx. That pointer refers to a local of this call and must not be kept after
  // SQLFreeHandle returns.
  child_trace_fn child_trace = [](int leave, SQLRETURN rc, void* ctx) { (*static_cast<decltype(trace)*>(ctx))(leave, rc); };
  switch (handle_type) {
    case SQL_HANDLE_ENV:
      return _SQLFreeHandle_ENV(handle_type, handle);
    case SQL_HANDLE_DBC:
      return _SQLFreeHandle_DBC(handle_type, handle);
    case SQL_HANDLE_STMT:
      return _veltodm_free_stmt_frame(handle, SQL_DROP, child_trace, &trace);
    case SQL_HANDLE_DESC:
      return _veltodm_free_desc_frame(handle, child_trace, &trace);
    default: {
      // Not traced: there is no handle of a known kind to write about.
      global_lock_guard lock;
      // The lock covers both the lookup of the handle and the diagnostic written to it.
      return unknown_type(handle);
    }
  }
}
