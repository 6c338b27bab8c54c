// SQLSetPos and SQLBulkOperations: positioned operations on the rowset and the
// bulk operations by bookmark, with SQLBulkOperations(SQL_ADD) carried out by
// SQLSetPos for a driver that has no SQLBulkOperations.
#include "dm/frame.h"
#include "statement.h"

namespace {

// The driver's row number is 64 bits wide, as drivers are built for.
using SetPosFn = SQLRETURN(SQLHSTMT, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT);
using BulkOperationsFn = SQLRETURN(SQLHSTMT, SQLSMALLINT);

}  // namespace

extern "C" SQLRETURN _veltodm_SetPos(statement_rec* stmt, SQLUSMALLINT row, SQLUSMALLINT operation,
                                    SQLUSMALLINT lock) {
  if (operation > SQL_ADD || lock > SQL_LOCK_UNLOCK) return stmt_refuse(stmt, ss_S1009);
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLSetPos);
  if (admitted == admit_refused) return SQL_ERROR;
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLSetPos);
  if (!e) return stmt_no_entry(stmt);
  SQLRETURN rc = stmt_call<SetPosFn>(stmt, e, SQLSETPOSIROW{row}, operation, lock);
  _veltodm_stmt_settle(stmt, dmf_SQLSetPos, admitted, rc);
  return rc;
}

extern "C" SQLRETURN SQLBulkOperations_Internal(statement_rec* stmt, SQLSMALLINT operation) {
  if (operation < SQL_ADD || operation > SQL_FETCH_BY_BOOKMARK) return stmt_refuse(stmt, ss_HY092);
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLBulkOperations);
  if (!e) {
    if (operation == SQL_ADD) return _veltodm_SetPos(stmt, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
    return stmt_refuse(stmt, ss_HYC00);
  }
  const bool fetches = operation == SQL_FETCH_BY_BOOKMARK;
  if (fetches) stmt_start_fetch(stmt);
  SQLRETURN rc = stmt_call<BulkOperationsFn>(stmt, e, operation);
  if (fetches && rc_succeeded(rc)) {
    _veltodm_note_odbc3_rowset(stmt);
    return _veltodm_widen_fetched(stmt, rc);
  }
  if (rc == SQL_NEED_DATA) {
    // Columns sent at execution: the data functions must be let in, and the
    // cycle ends where the statement stood.
    stmt->need_data_from = stmt->state;
    stmt->state = st_need_data;
    stmt->need_data_fn = dmf_SQLBulkOperations;
  }
  return rc;
}

VELTO_ENTRY(SQLSetPos, (SQLHSTMT hstmt, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock),
            (hstmt, row, operation, lock),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              // Applications pass the row number in 64 bits; the manager
              // keeps 16, and a larger number cut short would name another
              // row to update or delete.
              if (row > UINT16_MAX) return stmt_refuse(s, ss_S1107);
              return _veltodm_SetPos(s, static_cast<SQLUSMALLINT>(row), operation, lock);
            }))

VELTO_ENTRY(SQLBulkOperations, (SQLHSTMT hstmt, SQLSMALLINT operation), (hstmt, operation),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              return SQLBulkOperations_Internal(s, operation);
            }))
