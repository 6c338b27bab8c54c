#include "handle_alloc.h"

#include <cstdlib>

#include "connection.h"
#include "descriptor.h"
#include "diag.h"
#include "driver_call.h"
#include "env.h"
#include "frame.h"
#include "statement.h"

namespace {

using alloc_handle_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using free_handle_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE);

connection_rec* dm_conn(SQLHANDLE handle) { return dm_checked_handle<connection_rec>(handle); }

SQLRETURN refuse(handle_head* on, sqlstate_id code) {
  dm_push_diag(on, code);
  return SQL_ERROR;
}

// A handle type outside the four: the handle, when it is an environment or a
// connection, is told why.
SQLRETURN unknown_type(SQLHANDLE handle) {
  if (app_env_rec* env = dm_env(handle)) return refuse(&env->head, ss_HY092);
  if (connection_rec* conn = dm_conn(handle)) return refuse(&conn->head, ss_HY092);
  return SQL_INVALID_HANDLE;
}

SQLRETURN alloc_desc(connection_rec* conn, SQLHANDLE* output) {
  driver_env_rec* drv = conn->driver_env;
  if (drv == nullptr) return refuse(&conn->head, ss_08003);
  if (drv->driver_odbc_version == odbc_v2) return refuse(&conn->head, ss_HYC00);
  if (output == nullptr) return refuse(&conn->head, ss_HY009);
  driver_entry alloc = driver_entry_for(conn, dmf_SQLAllocHandle);
  if (!alloc) return refuse(&conn->head, ss_IM001);
  auto* desc = static_cast<descriptor_rec*>(std::calloc(1, sizeof(descriptor_rec)));
  if (desc == nullptr) return refuse(&conn->head, ss_HY001);
  SQLRETURN rc = driver_invoke<alloc_handle_fn>(drv, &conn->head.last_rc, alloc, SQLSMALLINT{SQL_HANDLE_DESC},
                                                conn->driver_hdbc, &desc->driver_hdesc);
  if (!rc_succeeded(rc)) {
    // The driver's own diagnostics explain it, read through the connection.
    std::free(desc);
    return SQL_ERROR;
  }
  desc->head.handle_type = SQL_HANDLE_DESC;
  desc->conn = conn;
  desc->next = conn->descriptors;
  conn->descriptors = desc;
  *output = desc;
  return SQL_SUCCESS;
}

// The driver's descriptor goes first; the record follows whatever the driver
// answered, so the application is never left holding a half-freed handle.
SQLRETURN free_driver_desc(SQLSMALLINT handle_type, descriptor_rec* desc) {
  if (desc->driver_hdesc == nullptr) return SQL_SUCCESS;
  connection_rec* conn = desc->conn;
  driver_entry free_fn = driver_entry_for(conn, dmf_SQLFreeHandle);
  if (!free_fn) return SQL_ERROR;
  return driver_invoke<free_handle_fn>(conn->driver_env, &desc->head.last_rc, free_fn, handle_type,
                                       SQLHANDLE(desc->driver_hdesc));
}

bool unlink_desc(descriptor_rec* desc) {
  for (descriptor_rec** link = &desc->conn->descriptors; *link != nullptr; link = &(*link)->next) {
    if (*link == desc) {
      *link = desc->next;
      desc->next = nullptr;
      return true;
    }
  }
  return false;
}

// No statement may keep using a released descriptor: those that had it
// attached fall back on their implicit ones.
void detach_from_statements(descriptor_rec* desc) {
  for (statement_rec* s = desc->conn->statements; s != nullptr; s = s->next) {
    for (descriptor_rec*& slot : s->explicit_desc) {
      if (slot == desc) slot = nullptr;
    }
  }
}

template <class Trace>
SQLRETURN alloc_handle_entry(SQLSMALLINT handle_type, SQLHANDLE input, SQLHANDLE* output, int32_t env_version,
                             Trace&& trace) {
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
      return alloc_desc(conn, output);
    }
    default:
      return unknown_type(input);
  }
}

extern "C" SQLRETURN _SQLFreeHandle_DESC(SQLSMALLINT handle_type, descriptor_rec* desc) {
  {
    // The owner statement is read under the mutex: its drop may run meanwhile.
    global_lock_guard lock;
    if (_veltodm_desc_is_implicit(desc)) return refuse(&desc->head, ss_HY017);
    if (!unlink_desc(desc)) return SQL_INVALID_HANDLE;
  }
  SQLRETURN rc = free_driver_desc(handle_type, desc);
  global_lock_guard lock;
  detach_from_statements(desc);
  _veltodm_freesqlerrlist(desc->head.diag_list);
  desc->head.diag_list = nullptr;
  desc->head.handle_type = 0;
  return rc;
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
  switch (handle_type) {
    case SQL_HANDLE_ENV:
      return _SQLFreeHandle_ENV(handle_type, handle);
    case SQL_HANDLE_DBC:
      return _SQLFreeHandle_DBC(handle_type, handle);
    case SQL_HANDLE_STMT:
      return _veltodm_free_stmt_frame(
          handle, SQL_DROP,
          [](int leave, SQLRETURN rc, void* ctx) { (*static_cast<decltype(trace)*>(ctx))(leave, rc); }, &trace);
    case SQL_HANDLE_DESC:
      return dm_released_frame<descriptor_rec>(
          handle, trace, [&](descriptor_rec* desc) { return _SQLFreeHandle_DESC(handle_type, desc); },
          [](descriptor_rec* desc, SQLRETURN) {
            if (desc->head.handle_type == 0) _veltodm_release_desc(desc);
          });
    default: {
      // Not traced: there is no handle of a known kind to write about.
      global_lock_guard lock;
      return unknown_type(handle);
    }
  }
}
