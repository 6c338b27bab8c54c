// SQLFetch, SQLExtendedFetch and SQLFetchScroll, with the bridges that carry
// an ODBC 3 application's fetches out through an ODBC 2 driver's
// SQLExtendedFetch, and the widening of wide-bound columns afterwards.
#include <algorithm>
#include <cstring>

#include "dm/frame.h"
#include "statement.h"

namespace {

using FetchFn = SQLRETURN(SQLHSTMT);
using ExtendedFetchFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*);
using FetchScrollFn = SQLRETURN(SQLHSTMT, SQLSMALLINT, SQLLEN);

// The driver's SQLExtendedFetch on the statement's own arrays. The driver
// writes one status per row of its rowset, so the manager's array is grown to
// cover that rowset first; a statement without an array gets the manager's.
SQLRETURN bridged_extended_fetch(statement_rec* stmt, driver_entry ext, SQLUSMALLINT type, SQLLEN row) {
  const SQLULEN rows = std::max<SQLULEN>(stmt->row_array_size, stmt->rowset_size);
  if (!_veltodm_stmt_cover_rowset(stmt, rows)) return stmt_refuse(stmt, ss_HY001);
  SQLULEN fetched = 0;
  SQLULEN* count = stmt->rows_fetched_ptr != nullptr ? stmt->rows_fetched_ptr : &fetched;
  SQLRETURN rc = stmt_call<ExtendedFetchFn>(stmt, ext, type, row, count, stmt->row_status_ptr);
  stmt->fetched_rows = static_cast<int64_t>(std::min<SQLULEN>(*count, rows));
  stmt->fetched_status = stmt->row_status_ptr;
  return rc;
}

bool fetch_type_ok(SQLUSMALLINT type) { return type >= SQL_FETCH_NEXT && type <= SQL_FETCH_BOOKMARK; }

}  // namespace

extern "C" SQLRETURN _veltodm_widen_fetched(statement_rec* stmt, SQLRETURN rc) {
  // Columns rebound through the ARD meanwhile are no longer the ones recorded.
  if (__atomic_exchange_n(&stmt->ard_changed, uint16_t{0}, __ATOMIC_ACQ_REL)) _veltodm_RemoveBind(stmt);
  if (!rc_succeeded(rc) || stmt->wide_bindings == nullptr) return rc;
  if (_veltodm_ConvBindData(stmt) && rc == SQL_SUCCESS) {
    dm_push_diag(&stmt->head, ss_01004);
    rc = SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

extern "C" void _veltodm_note_odbc3_rowset(statement_rec* stmt) {
  const SQLULEN rows = stmt->row_array_size;
  stmt->fetched_rows =
      static_cast<int64_t>(stmt->rows_fetched_ptr != nullptr ? std::min(*stmt->rows_fetched_ptr, rows) : rows);
  if (!stmt->row_status_owned) stmt->fetched_status = stmt->row_status_ptr;
}

extern "C" SQLRETURN SQLFetch_Internal(statement_rec* stmt) {
  const stmt_admit admitted = stmt_admit_call(stmt, dmf_SQLFetch);
  if (admitted == admit_refused) return SQL_ERROR;
  stmt_start_fetch(stmt);
  connection_rec* conn = stmt->conn;
  // Only the bridge needs the driver's SQLExtendedFetch: every other fetch
  // goes without looking it up.
  const bool bridge = stmt_driver_version(stmt) == odbc_v2 && stmt_app_version(stmt) == odbc_v3;
  const driver_entry ext = bridge ? driver_entry_for(conn, dmf_SQLExtendedFetch) : driver_entry{};
  SQLRETURN rc;
  if (ext) {
    rc = bridged_extended_fetch(stmt, ext, SQL_FETCH_NEXT, 0);
  } else {
    rc = stmt_call<FetchFn>(stmt, driver_entry_for(conn, dmf_SQLFetch));
    // An ODBC 2 fetch moves one row; an ODBC 3 one a rowset of the row array size.
    if (stmt_driver_version(stmt) == odbc_v2 || stmt_app_version(stmt) == odbc_v2) stmt->fetched_rows = 1;
    else _veltodm_note_odbc3_rowset(stmt);
  }
  stmt_settle_call(stmt, dmf_SQLFetch, admitted, rc);
  return rc;
}

extern "C" SQLRETURN _veltodm_ExtendedFetch(statement_rec* stmt, SQLUSMALLINT fetch_type, SQLLEN row,
                                           SQLULEN* row_count_ptr, SQLUSMALLINT* row_status_ptr) {
  if (!fetch_type_ok(fetch_type)) return stmt_refuse(stmt, ss_S1106);
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLExtendedFetch);
  if (admitted == admit_refused) return SQL_ERROR;
  stmt_start_fetch(stmt);
  if (fetch_type <= SQL_FETCH_PRIOR) row = 0;
  SQLRETURN rc = stmt_call<ExtendedFetchFn>(stmt, driver_entry_for(stmt->conn, dmf_SQLExtendedFetch), fetch_type,
                                            row, row_count_ptr, row_status_ptr);
  // The rowset of SQLExtendedFetch is SQL_ROWSET_SIZE rows, not the row array size.
  const SQLULEN rowset = stmt->rowset_size;
  stmt->fetched_rows = static_cast<int64_t>(row_count_ptr != nullptr ? std::min(*row_count_ptr, rowset) : rowset);
  stmt->fetched_status = row_status_ptr;
  _veltodm_stmt_settle(stmt, dmf_SQLExtendedFetch, admitted, rc);
  return rc;
}

extern "C" SQLRETURN SQLFetchScroll_Internal(statement_rec* stmt, SQLSMALLINT orientation, SQLLEN offset) {
  if (orientation == SQL_FETCH_RESUME || !fetch_type_ok(static_cast<SQLUSMALLINT>(orientation)))
    return stmt_refuse(stmt, ss_HY092);
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLFetchScroll);
  if (admitted == admit_refused) return SQL_ERROR;
  stmt_start_fetch(stmt);
  connection_rec* conn = stmt->conn;
  driver_entry ext = driver_entry_for(conn, dmf_SQLExtendedFetch);
  driver_entry scroll = driver_entry_for(conn, dmf_SQLFetchScroll);
  const int app = stmt_app_version(stmt);
  SQLRETURN rc;
  if (stmt_driver_version(stmt) == odbc_v3 && scroll && (app == odbc_v3 || !ext)) {
    rc = stmt_call<FetchScrollFn>(stmt, scroll, orientation, offset);
    _veltodm_note_odbc3_rowset(stmt);
  } else {
    // The ODBC 2 path: the driver's SQLExtendedFetch. A pending call of this
    // function is the driver's pending SQLExtendedFetch, resumed here.
    SQLLEN row = orientation <= SQL_FETCH_PRIOR ? 0 : offset;
    if (orientation == SQL_FETCH_BOOKMARK) {
      if (offset != 0) return stmt_refuse(stmt, ss_HYC00);
      // The bookmark of an ODBC 2 driver is 32 bits wide.
      uint32_t bookmark = 0;
      if (stmt->fetch_bookmark_ptr != nullptr) memcpy(&bookmark, stmt->fetch_bookmark_ptr, sizeof bookmark);
      row = static_cast<SQLLEN>(bookmark);
    }
    if (!ext) return stmt_refuse(stmt, ss_IM001);
    rc = bridged_extended_fetch(stmt, ext, static_cast<SQLUSMALLINT>(orientation), row);
  }
  _veltodm_stmt_settle(stmt, dmf_SQLFetchScroll, admitted, rc);
  return rc;
}

VELTO_ENTRY(SQLFetch, (SQLHSTMT hstmt), (hstmt),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              return _veltodm_widen_fetched(s, SQLFetch_Internal(s));
            }))

VELTO_ENTRY(SQLExtendedFetch,
            (SQLHSTMT hstmt, SQLUSMALLINT fetch_type, SQLLEN row, SQLULEN* row_count, SQLUSMALLINT* row_status),
            (hstmt, fetch_type, row, row_count, row_status),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              return _veltodm_widen_fetched(s, _veltodm_ExtendedFetch(s, fetch_type, row, row_count, row_status));
            }))

VELTO_ENTRY(SQLFetchScroll, (SQLHSTMT hstmt, SQLSMALLINT orientation, SQLLEN offset), (hstmt, orientation, offset),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              return _veltodm_widen_fetched(s, SQLFetchScroll_Internal(s, orientation, offset));
            }))
