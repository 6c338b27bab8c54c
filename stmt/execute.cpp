// SQLExecute, SQLExecDirect and the cursor-open step that follows a
// successful execution.
#include "dm/frame.h"
#include "params.h"
#include "statement.h"

namespace {

using ExecuteFn = SQLRETURN(SQLHSTMT);
using ExecDirectFn = SQLRETURN(SQLHSTMT, SQLPOINTER, SQLINTEGER);

// The driver's execution, with wide parameters narrowed for an 8-bit driver
// around it. A call the driver goes on with finds its values still narrowed.
template <class Call>
SQLRETURN execute_with_params(statement_rec* stmt, dm_func_index fn, stmt_admit admitted, Call&& call) {
  // The order of the two tests matters: a resumed call never reaches the conversion, and a failed
  // conversion returns before the driver is called or the call is settled.
  if (admitted != admit_resumed && _SQLExecute_ConvParams(stmt, param_narrow) != 0) {
    _veltodm_FreeStmtVars(stmt);
    return SQL_ERROR;
  }
  const SQLRETURN rc = call();
  // The parameter step may answer with another code than the driver's. The application gets that
  // answer, while settling below works from the driver's own rc.
  const SQLRETURN answer = _veltodm_params_after_execution(stmt, rc);
  _veltodm_stmt_settle(stmt, fn, admitted, rc);
  return answer;
}

}  // namespace

// The column count tells a result set from a statement without one: 3 columns give st_cursor_open
// and cur_open, 0 leaves st_executed with cur_none.
extern "C" void _veltodm_do_cursoropen(statement_rec* stmt) {
  stmt->state = st_executed;
  SQLSMALLINT columns = 0;
  // When the count cannot be had, the statement stays executed and cursor_state keeps its earlier
  // value.
  if (!rc_succeeded(_veltodm_NumResultCols(stmt, &columns))) return;
  if (columns > 0) {
    stmt->state = st_cursor_open;
    stmt->cursor_state = cur_open;
  } else {
    stmt->cursor_state = cur_none;
  }
}

extern "C" SQLRETURN SQLExecute_Internal(statement_rec* stmt) {
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLExecute);
  if (admitted == admit_refused) return SQL_ERROR;
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLExecute);
  if (!e) return stmt_no_entry(stmt);
  return execute_with_params(stmt, dmf_SQLExecute, admitted, [&] { return stmt_call<ExecuteFn>(stmt, e); });
}

extern "C" SQLRETURN SQLExecDirect_Internal(statement_rec* stmt, SQLPOINTER text, SQLINTEGER length, char_kind kind) {
  if (text == nullptr) return stmt_refuse(stmt, ss_S1009);
  // SQL_NTS is -3, so that one negative length passes, as does 0, while -1 is refused before
  // admission.
  if (length < 0 && length != SQL_NTS) return stmt_refuse(stmt, ss_S1090);
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLExecDirect);
  if (admitted == admit_refused) return SQL_ERROR;
  // Length goes by address so that it can follow the converted text; the lambda below hands the
  // driver the updated value.
  SQLPOINTER to_driver = _veltodm_stmt_text_in(stmt, 0, text, &length, kind);
  if (to_driver == nullptr) {
    _veltodm_FreeStmtVars(stmt);
    return SQL_ERROR;
  }
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLExecDirect);
  if (!e) return stmt_no_entry(stmt);
  return execute_with_params(stmt, dmf_SQLExecDirect, admitted, [&] {
    SQLRETURN rc = stmt_call<ExecDirectFn>(stmt, e, to_driver, length);
    // While the driver is still executing it may read the converted text, so the buffers must
    // outlive this call. Any other code, errors included, frees them before the parameter step
    // runs.
    if (rc != SQL_STILL_EXECUTING) _veltodm_FreeStmtVars(stmt);
    return rc;
  });
}

VELTO_ENTRY(SQLExecute, (SQLHSTMT hstmt), (hstmt),
            dm_released_frame<statement_rec>(hstmt, velto_trace,
                                             [&](statement_rec* s) { return SQLExecute_Internal(s); }))

VELTO_TEXT_ENTRIES(SQLExecDirect, (SQLHSTMT hstmt, velto_char* text, SQLINTEGER length), (hstmt, text, length),
                   dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                     return SQLExecDirect_Internal(s, text, length, velto_kind);
                   }))
