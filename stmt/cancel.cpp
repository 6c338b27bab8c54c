// SQLCancel. It is meant to arrive while another thread's call runs on the
// statement, so it claims no busy mark: its worker forwards the cancel to the
// driver and moves the statement back only when no other call ran on it.
#include "dm/frame.h"
#include "params.h"
#include "statement.h"

namespace {

using CancelFn = SQLRETURN(SQLHSTMT);

bool same_machine(const stmt_machine& a, const stmt_machine& b) {
  return a.state == b.state && a.cursor_state == b.cursor_state && a.prepared == b.prepared &&
         a.async_fn == b.async_fn && a.need_data_fn == b.need_data_fn;
}

}  // namespace

extern "C" SQLRETURN SQLCancel_Internal(statement_rec* stmt, int call_running) {
  // What the statement is when the cancel goes out. A call that claimed the
  // statement meanwhile counts as running; otherwise no call can change it
  // without first taking the mutex held here.
  stmt_machine before{};
  SQLHSTMT driver_hstmt;
  {
    global_lock_guard lock;
    if (dm_busy(stmt) != 0) call_running = 1;
    if (!call_running) before = stmt_machine_of(stmt);
    driver_hstmt = stmt->driver_hstmt;
  }
  connection_rec* conn = stmt->conn;
  SQLRETURN rc = call_driver<CancelFn>(conn, &stmt->head, driver_entry_for(conn, dmf_SQLCancel), {}, driver_hstmt);
  if (!rc_succeeded(rc) || call_running) return rc;
  global_lock_guard lock;
  // A call that began since, or ran and changed the statement, has the last
  // word on its state.
  if (dm_busy(stmt) == 0 && same_machine(stmt_machine_of(stmt), before)) {
    _veltodm_stmt_move(stmt, dmf_SQLCancel, rc);
    // An execution cancelled while it waited for data is over: the values
    // narrowed for it go back to the application.
    if (stmt_in_need_data(before.state) && !stmt_in_need_data(stmt->state)) _veltodm_params_after_execution(stmt, SQL_ERROR);
  }
  return rc;
}

VELTO_ENTRY(SQLCancel, (SQLHSTMT hstmt), (hstmt),
            dm_cancel_frame<statement_rec>(
                hstmt, velto_trace, [&](statement_rec* s, int busy) { return SQLCancel_Internal(s, busy); },
                [](statement_rec* s, SQLRETURN) { _veltodm_stmt_end_call_beside(s); }))
