// Statement allocation, SQLFreeStmt and the destructor.
#include <cstdlib>

#include "dm/connection.h"
#include "dm/driver_call.h"
#include "dm/driver_load.h"
#include "dm/env.h"
#include "dm/frame.h"
#include "statement.h"

namespace {

using AllocStmtFn = SQLRETURN(SQLHDBC, SQLHSTMT*);
using AllocHandleFn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using FreeStmtFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT);
using FreeHandleFn = SQLRETURN(SQLSMALLINT, SQLHANDLE);
using GetStmtAttrFn = SQLRETURN(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
using CancelFn = SQLRETURN(SQLHSTMT);

void release_implicit_descs(statement_rec* stmt) {
  for (descriptor_rec*& d : stmt->implicit_desc) {
    _veltodm_release_desc(d);
    d = nullptr;
  }
}

void release_record(statement_rec* stmt) {
  if (stmt->row_status_owned) free(stmt->row_status_ptr);
  release_implicit_descs(stmt);
  if (stmt->conv_vars_used) _veltodm_FreeStmtVars(stmt);
  _veltodm_FreeStmtParams(stmt);
  _veltodm_RemoveBind(stmt);
  stmt->head.handle_type = 0;
  free(stmt);
}

// Frees the driver's statement by the ODBC 2/3 rule; SQL_SUCCESS_WITH_INFO
// or any failure is the driver's answer, null entry IM001 on `on`.
SQLRETURN free_driver_stmt(connection_rec* conn, handle_head* on, SQLHSTMT hstmt) {
  driver_entry e = driver_entry_2or3(conn, dmf_SQLFreeStmt, dmf_SQLFreeHandle);
  if (e.index == dmf_SQLFreeHandle)
    return call_driver<FreeHandleFn>(conn, on, e, {}, SQLSMALLINT{SQL_HANDLE_STMT}, hstmt);
  return call_driver<FreeStmtFn>(conn, on, e, {}, hstmt, SQLUSMALLINT{SQL_DROP});
}

// The driver's descriptor handles of the four implicit descriptors.
SQLRETURN make_implicit_descs(connection_rec* conn, statement_rec* stmt) {
  const bool odbc3 = conn->driver_env->driver_odbc_version == odbc_v3;
  driver_entry get_attr = odbc3 ? driver_entry_for(conn, dmf_SQLGetStmtAttr) : driver_entry{};
  if (odbc3 && !get_attr) {
    dm_push_diag(&conn->head, ss_HYC00);
    return SQL_ERROR;
  }
  for (int i = 0; i < desc_slots; ++i) {
    descriptor_rec* d = _veltodm_new_implicit_desc(conn, stmt);
    if (d == nullptr) {
      dm_push_diag(&conn->head, ss_HY001);
      return SQL_ERROR;
    }
    stmt->implicit_desc[i] = d;
    if (!odbc3) continue;
    SQLRETURN rc = driver_invoke<GetStmtAttrFn>(conn->driver_env, &stmt->head.last_rc, get_attr, stmt->driver_hstmt,
                                                SQLINTEGER{SQL_ATTR_APP_ROW_DESC + i}, SQLPOINTER(&d->driver_hdesc),
                                                SQLINTEGER{0}, static_cast<SQLINTEGER*>(nullptr));
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
      // The driver's diagnostics go with its statement, freed below.
      conn->head.last_rc = SQL_ERROR;
      return SQL_ERROR;
    }
  }
  return SQL_SUCCESS;
}

}  // namespace

extern "C" bool _veltodm_stmt_cover_rowset(statement_rec* stmt, SQLULEN rows) {
  if (stmt->row_status_ptr != nullptr && !stmt->row_status_owned) return true;
  if (rows == 0) rows = 1;
  if (stmt->row_status_ptr != nullptr && stmt->row_status_cap >= rows) return true;
  if (rows > UINT32_MAX) return false;
  void* grown = realloc(stmt->row_status_ptr, rows * sizeof(SQLUINTEGER));
  if (grown == nullptr) return false;
  stmt->row_status_ptr = static_cast<SQLUSMALLINT*>(grown);
  stmt->row_status_cap = static_cast<uint32_t>(rows);
  stmt->row_status_owned = 1;
  return true;
}

extern "C" SQLRETURN SQLAllocStmt_Internal(connection_rec* conn, statement_rec** out) {
  if (out == nullptr) {
    dm_push_diag(&conn->head, ss_S1009);
    return SQL_ERROR;
  }
  switch (conn->state) {
    case conn_allocated:
    case conn_need_data:
      dm_push_diag(&conn->head, ss_08003);
      *out = nullptr;
      return SQL_ERROR;
    case conn_connected:
    case conn_stmt_allocated:
      break;
    default:
      return SQL_INVALID_HANDLE;
  }
  *out = nullptr;
  // SQLAllocHandle takes no busy mark of the connection: a disconnect waiting
  // for its driver would drop the new statement when the driver returns.
  if (conn->disconnecting) {
    dm_push_diag(&conn->head, ss_S1010);
    return SQL_ERROR;
  }
  auto* stmt = static_cast<statement_rec*>(calloc(1, sizeof(statement_rec)));
  if (stmt == nullptr) {
    dm_push_diag(&conn->head, ss_S1001);
    return SQL_ERROR;
  }
  stmt->head.handle_type = SQL_HANDLE_STMT;
  stmt->conn = conn;
  stmt->state = st_allocated;
  stmt->cursor_state = cur_none;
  stmt->rowset_size = 1;
  stmt->row_array_size = 1;
  stmt->fetched_rows = -1;

  driver_env_rec* drv = conn->driver_env;
  if (conn->env->odbc_version == odbc_v3 && drv->driver_odbc_version == odbc_v2 &&
      !_veltodm_stmt_cover_rowset(stmt, stmt->row_array_size)) {
    dm_push_diag(&conn->head, ss_S1001);
    release_record(stmt);
    return SQL_ERROR;
  }

  driver_entry alloc = driver_entry_2or3(conn, dmf_SQLAllocStmt, dmf_SQLAllocHandle);
  SQLRETURN rc = alloc.index == dmf_SQLAllocHandle
                     ? call_driver<AllocHandleFn>(conn, &conn->head, alloc, {}, SQLSMALLINT{SQL_HANDLE_STMT},
                                                  conn->driver_hdbc, &stmt->driver_hstmt)
                     : call_driver<AllocStmtFn>(conn, &conn->head, alloc, {}, conn->driver_hdbc, &stmt->driver_hstmt);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    release_record(stmt);
    return rc;
  }

  if (make_implicit_descs(conn, stmt) != SQL_SUCCESS) {
    free_driver_stmt(conn, &conn->head, stmt->driver_hstmt);
    release_record(stmt);
    return SQL_ERROR;
  }

  stmt->next = conn->statements;
  conn->statements = stmt;
  conn->state = conn_stmt_allocated;
  *out = stmt;
  return SQL_SUCCESS;
}

extern "C" SQLRETURN _veltodm_dropstmt(statement_rec* stmt) {
  if (stmt == nullptr || stmt->head.handle_type != SQL_HANDLE_STMT || stmt->conn == nullptr)
    return SQL_INVALID_HANDLE;
  _veltodm_freesqlerrlist(stmt->head.diag_list);
  stmt->head.diag_list = nullptr;
  stmt->head.last_rc = 0;
  stmt->diag_cursor = 0;
  statement_rec** link = &stmt->conn->statements;
  while (*link != nullptr && *link != stmt) link = &(*link)->next;
  if (*link == nullptr) return SQL_INVALID_HANDLE;
  *link = stmt->next;
  release_record(stmt);
  return SQL_SUCCESS;
}

extern "C" SQLRETURN SQLFreeStmt_Internal(statement_rec* stmt, SQLUSMALLINT option) {
  if (option > SQL_RESET_PARAMS) return stmt_refuse(stmt, ss_S1092);
  if (_veltodm_stmt_admit(stmt, dmf_SQLFreeStmt) == admit_refused) return SQL_ERROR;
  connection_rec* conn = stmt->conn;
  SQLRETURN rc;
  if (option == SQL_DROP) {
    rc = free_driver_stmt(conn, &stmt->head, stmt->driver_hstmt);
  } else {
    rc = call_driver<FreeStmtFn>(conn, &stmt->head, driver_entry_for(conn, dmf_SQLFreeStmt), {},
                                 stmt->driver_hstmt, option);
  }
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  switch (option) {
    case SQL_CLOSE:
      _veltodm_stmt_move(stmt, dmf_SQLCloseCursor, rc);
      break;
    case SQL_DROP:
      _veltodm_RemoveBind(stmt);
      _veltodm_FreeStmtParams(stmt);
      stmt->driver_hstmt = nullptr;
      break;
    case SQL_UNBIND:
      _veltodm_RemoveBind(stmt);
      break;
    case SQL_RESET_PARAMS:
      _veltodm_FreeStmtParams(stmt);
      break;
  }
  return rc;
}

namespace {

// Drops a statement whatever its SQL_DROP answered. When the driver's
// statement was not freed (the manager refused, or the driver failed), it is
// cancelled and freed on a best-effort basis first, so that it does not live
// on in the driver with nothing left to free it.
void drop_after_free(statement_rec* stmt) {
  if (stmt->driver_hstmt != nullptr) {
    connection_rec* conn = stmt->conn;
    driver_entry cancel = driver_entry_for(conn, dmf_SQLCancel);
    if (cancel) driver_invoke<CancelFn>(conn->driver_env, &stmt->head.last_rc, cancel, stmt->driver_hstmt);
    driver_entry e = driver_entry_2or3(conn, dmf_SQLFreeStmt, dmf_SQLFreeHandle);
    if (e.index == dmf_SQLFreeHandle)
      driver_invoke<FreeHandleFn>(conn->driver_env, &stmt->head.last_rc, e, SQLSMALLINT{SQL_HANDLE_STMT},
                                  stmt->driver_hstmt);
    else if (e)
      driver_invoke<FreeStmtFn>(conn->driver_env, &stmt->head.last_rc, e, stmt->driver_hstmt,
                                SQLUSMALLINT{SQL_DROP});
  }
  _veltodm_dropstmt(stmt);
}

}  // namespace

extern "C" SQLRETURN _veltodm_free_stmt_frame(SQLHSTMT hstmt, SQLUSMALLINT option, child_trace_fn trace,
                                               void* trace_ctx) {
  bool keep = false;
  return dm_released_frame<statement_rec>(
      hstmt, [&](int leave, SQLRETURN rc) { trace(leave, rc, trace_ctx); },
      [&](statement_rec* s) {
        if (option == SQL_DROP) {
          // An implicit descriptor in a call of its own would be freed under
          // it. Idle ones are claimed in the same locked step, for the whole
          // drop, whose driver free runs with the mutex released; the drop
          // then frees the claimed records with the statement.
          global_lock_guard lock;
          if (stmt_implicit_descs_busy(s) || s->calls_beside != 0) {
            keep = true;
            dm_push_diag(&s->head, ss_S1010);  // the guard is held: the push takes no lock
            return SQLRETURN{SQL_ERROR};
          }
          stmt_mark_implicit_descs(s, 1);
        }
        return SQLFreeStmt_Internal(s, option);
      },
      [&](statement_rec* s, SQLRETURN) {
        if (option != SQL_DROP || keep) return;
        if (s->calls_beside == 0) {
          drop_after_free(s);
          return;
        }
        // A cancel began while the driver freed the statement and still runs
        // on the record: the last one to leave releases it. Meanwhile the
        // record takes no call and holds off a disconnect.
        s->drop_deferred = 1;
        dm_set_busy(s, 1);
      });
}

extern "C" void _veltodm_stmt_end_call_beside(statement_rec* stmt) {
  if (stmt->drop_deferred && stmt->calls_beside == 0) drop_after_free(stmt);
}

VELTO_ENTRY(SQLAllocStmt, (SQLHDBC hdbc, SQLHSTMT* phstmt), (hdbc, phstmt),
            dm_held_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* c) {
              return SQLAllocStmt_Internal(c, reinterpret_cast<statement_rec**>(phstmt));
            }))

extern "C" SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option) {
  struct args {
    SQLHSTMT hstmt;
    SQLUSMALLINT option;
  } a{hstmt, option};
  return _veltodm_free_stmt_frame(
      hstmt, option,
      [](int leave, SQLRETURN rc, void* ctx) {
        auto* p = static_cast<args*>(ctx);
        trace_SQLFreeStmt(leave, rc, p->hstmt, p->option);
      },
      &a);
}
