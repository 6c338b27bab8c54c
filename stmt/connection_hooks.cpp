// The connection side's view of its statements and descriptors: allocation and
// release of explicit descriptors, the checks and claims of a disconnect, and
// the look-ups by handle of the information and diagnostics functions.
#include "connection_hooks.h"

#include <cassert>
#include <cstdlib>

#include "descriptor.h"
#include "dm/connection.h"
#include "dm/diag.h"
#include "dm/driver_call.h"
#include "dm/frame.h"
#include "statement.h"

namespace {

using alloc_handle_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using free_handle_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE);

// The busy mark a disconnect puts on the connection's statements and
// descriptors while the driver disconnects; a call's own mark is 1.
constexpr int claimed_by_disconnect = 2;

SQLRETURN refuse(handle_head* on, sqlstate_id code) {
  dm_push_diag(on, code);
  return SQL_ERROR;
}

// The driver's descriptor goes first; the record follows whatever the driver
// answered, so the application is never left holding a half-freed handle.
SQLRETURN free_driver_desc(descriptor_rec* desc) {
  if (desc->driver_hdesc == nullptr) return SQL_SUCCESS;
  connection_rec* conn = desc->conn;
  driver_entry free_fn = driver_entry_for(conn, dmf_SQLFreeHandle);
  if (!free_fn) return SQL_ERROR;
  return driver_invoke<free_handle_fn>(conn->driver_env, &desc->head.last_rc, free_fn, SQLSMALLINT{SQL_HANDLE_DESC},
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

SQLRETURN free_desc(descriptor_rec* desc) {
  {
    // The owner statement is read under the mutex: its drop may run meanwhile.
    global_lock_guard lock;
    if (_veltodm_desc_is_implicit(desc)) return refuse(&desc->head, ss_HY017);
    if (!unlink_desc(desc)) return SQL_INVALID_HANDLE;
  }
  SQLRETURN rc = free_driver_desc(desc);
  global_lock_guard lock;
  detach_from_statements(desc);
  _veltodm_freesqlerrlist(desc->head.diag_list);
  desc->head.diag_list = nullptr;
  desc->head.handle_type = 0;
  return rc;
}

bool statement_pending(const statement_rec* stmt) { return stmt_in_need_data(stmt->state) || stmt->async_fn != 0; }

bool blocks_disconnect(const statement_rec* stmt) {
  return statement_pending(stmt) || dm_busy(stmt) != 0 || stmt->calls_beside != 0 ||
         stmt_implicit_descs_busy(stmt);
}

}  // namespace

extern "C" SQLRETURN _veltodm_alloc_desc(connection_rec* conn, SQLHANDLE* output) {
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

extern "C" SQLRETURN _veltodm_free_desc_frame(SQLHDESC hdesc, child_trace_fn trace, void* trace_ctx) {
  return dm_released_frame<descriptor_rec>(
      hdesc, [&](int leave, SQLRETURN rc) { trace(leave, rc, trace_ctx); },
      [](descriptor_rec* desc) { return free_desc(desc); },
      [](descriptor_rec* desc, SQLRETURN) {
        if (desc->head.handle_type == 0) _veltodm_release_desc(desc);
      });
}

extern "C" child_diag_view _veltodm_child_diag_view(SQLSMALLINT type, SQLHANDLE handle) {
  if (type == SQL_HANDLE_STMT) {
    if (auto* s = dm_checked_handle<statement_rec>(handle)) return {&s->head, &s->diag_cursor, s->conn, s->driver_hstmt};
  } else if (type == SQL_HANDLE_DESC) {
    if (auto* d = dm_checked_handle<descriptor_rec>(handle)) return {&d->head, &d->diag_cursor, d->conn, d->driver_hdesc};
  }
  return {};
}

extern "C" bool _veltodm_stmt_reports_row_count(SQLHSTMT stmt) {
  const statement_rec* s = dm_checked_handle<statement_rec>(stmt);
  return s != nullptr && (s->state == st_executed_info || s->state == st_executed || s->state == st_cursor_open);
}

extern "C" bool _veltodm_child_driver_handle(const connection_rec* conn, SQLSMALLINT type, SQLHANDLE wanted,
                                             SQLHANDLE* driver_handle) {
  if (wanted == nullptr) return false;
  if (type == SQL_HANDLE_STMT) {
    for (const statement_rec* s = conn->statements; s != nullptr; s = s->next) {
      if (s == wanted) {
        *driver_handle = s->driver_hstmt;
        return true;
      }
    }
    return false;
  }
  for (const descriptor_rec* d = conn->descriptors; d != nullptr; d = d->next) {
    if (d == wanted) {
      *driver_handle = d->driver_hdesc;
      return true;
    }
  }
  for (const statement_rec* s = conn->statements; s != nullptr; s = s->next) {
    for (const descriptor_rec* d : s->implicit_desc) {
      if (d != nullptr && d == wanted) {
        *driver_handle = d->driver_hdesc;
        return true;
      }
    }
  }
  return false;
}

extern "C" bool _veltodm_conn_statement_pending(const connection_rec* conn) {
  for (const statement_rec* s = conn->statements; s != nullptr; s = s->next)
    if (statement_pending(s)) return true;
  return false;
}

extern "C" bool _veltodm_conn_children_in_use(const connection_rec* conn) {
  for (const statement_rec* stmt = conn->statements; stmt != nullptr; stmt = stmt->next)
    if (blocks_disconnect(stmt)) return true;
  for (const descriptor_rec* desc = conn->descriptors; desc != nullptr; desc = desc->next)
    if (dm_busy(desc) != 0) return true;
  return false;
}

extern "C" void _veltodm_conn_claim_children(connection_rec* conn, bool claim) {
  const int mark = claim ? claimed_by_disconnect : 0;
  for (statement_rec* stmt = conn->statements; stmt != nullptr; stmt = stmt->next) {
    dm_set_busy(stmt, mark);
    stmt_mark_implicit_descs(stmt, mark);
  }
  for (descriptor_rec* desc = conn->descriptors; desc != nullptr; desc = desc->next)
    dm_set_busy(desc, mark);
}

extern "C" void _veltodm_conn_drop_children(connection_rec* conn) {
  for (descriptor_rec* desc = conn->descriptors; desc != nullptr; desc = desc->next)
    if (dm_busy(desc) == claimed_by_disconnect) dm_set_busy(desc, 0);
  statement_rec** link = &conn->statements;
  while (statement_rec* stmt = *link) {
    // None was in a call when the disconnect began, and none can be made
    // while the driver disconnects.
    assert(dm_busy(stmt) == 0 || dm_busy(stmt) == claimed_by_disconnect);
    SQLRETURN dropped = _veltodm_dropstmt(stmt);  // unlinks stmt from *link
    assert(dropped == SQL_SUCCESS);
    if (dropped != SQL_SUCCESS) link = &stmt->next;  // never spin on a record it refused
  }
  // The driver's descriptors went with its connection; the records stay for
  // SQLFreeHandle, which must then not hand a dead handle to the driver.
  for (descriptor_rec* desc = conn->descriptors; desc != nullptr; desc = desc->next) desc->driver_hdesc = nullptr;
}

extern "C" bool _veltodm_conn_release_descs(connection_rec* conn) {
  for (const descriptor_rec* desc = conn->descriptors; desc != nullptr; desc = desc->next)
    if (dm_busy(desc)) return false;
  while (descriptor_rec* desc = conn->descriptors) {
    conn->descriptors = desc->next;
    _veltodm_release_desc(desc);
  }
  return true;
}

extern "C" bool _veltodm_conn_release_for_pool(connection_rec* conn) {
  bool all_freed = true;
  statement_rec** link = &conn->statements;
  while (statement_rec* stmt = *link) {
    if (!rc_succeeded(SQLFreeStmt_Internal(stmt, SQL_DROP))) {
      all_freed = false;
      link = &stmt->next;
      continue;
    }
    _veltodm_dropstmt(stmt);  // unlinks stmt from *link
  }
  for (descriptor_rec* desc = conn->descriptors; desc != nullptr; desc = desc->next) {
    if (!rc_succeeded(free_driver_desc(desc))) {
      all_freed = false;
      continue;
    }
    desc->driver_hdesc = nullptr;
  }
  return all_freed;
}

extern "C" SQLRETURN _veltodm_conn_run_probe(connection_rec* conn, const char* text) {
  statement_rec* stmt = nullptr;
  SQLRETURN rc = SQLAllocStmt_Internal(conn, &stmt);
  if (!rc_succeeded(rc)) return rc;
  rc = SQLExecDirect_Internal(stmt, const_cast<char*>(text), SQL_NTS, char_kind_narrow);
  SQLSMALLINT columns = 0;
  if (rc_succeeded(rc)) rc = _veltodm_NumResultCols(stmt, &columns);
  if (rc_succeeded(rc) && columns > 0) {
    while (rc_succeeded(rc = SQLFetch_Internal(stmt))) {
    }
    if (rc == SQL_NO_DATA) rc = SQL_SUCCESS;
  }
  // A statement the driver would not free lives on in its connection: that
  // connection is not handed out as a clean one.
  SQLRETURN freed = SQLFreeStmt_Internal(stmt, SQL_DROP);
  _veltodm_dropstmt(stmt);
  return rc_succeeded(freed) ? rc : freed;
}
