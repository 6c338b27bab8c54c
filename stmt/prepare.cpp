// SQLPrepare and the cursor names.
#include <cstdlib>

#include "dm/frame.h"
#include "statement.h"

namespace {

using PrepareFn = SQLRETURN(SQLHSTMT, SQLPOINTER, SQLINTEGER);
using SetCursorNameFn = SQLRETURN(SQLHSTMT, SQLPOINTER, SQLSMALLINT);
using GetCursorNameFn = SQLRETURN(SQLHSTMT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);

// SQL_NTS is itself negative (-3), so it must be let through by name: -3 passes, while -1 is
// refused.
bool bad_length(SQLINTEGER len) { return len < 0 && len != SQL_NTS; }

}  // namespace

// Admission comes before the argument checks, so a statement with another function's call pending
// answers S1010 even for a null text. To finish a pending prepare the application calls again, and
// that call runs through every step here.
extern "C" SQLRETURN SQLPrepare_Internal(statement_rec* stmt, SQLPOINTER text, SQLINTEGER length, char_kind kind) {
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLPrepare);
  if (admitted == admit_refused) return SQL_ERROR;
  if (text == nullptr) return stmt_refuse(stmt, ss_S1009);
  if (bad_length(length)) return stmt_refuse(stmt, ss_S1090);
  SQLPOINTER to_driver = _veltodm_stmt_text_in(stmt, 0, text, &length, kind);
  if (to_driver == nullptr) {
    _veltodm_FreeStmtVars(stmt);
    return SQL_ERROR;
  }
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLPrepare);
  if (!e) return stmt_no_entry(stmt);
  SQLRETURN rc = stmt_call<PrepareFn>(stmt, e, to_driver, length);
  // While the driver is still executing it may yet read the converted text, so the text is
  // released only once the answer is something else.
  if (rc != SQL_STILL_EXECUTING) _veltodm_FreeStmtVars(stmt);
  // Success moves the statement to st_prepared; SQL_ERROR from st_prepared through st_executed
  // drops it to st_allocated, as the earlier statement text is gone. A resumed call that is still
  // running moves nothing.
  _veltodm_stmt_settle(stmt, dmf_SQLPrepare, admitted, rc);
  return rc;
}

extern "C" SQLRETURN SQLSetCursorName_Internal(statement_rec* stmt, SQLPOINTER name, SQLSMALLINT length,
                                               char_kind kind) {
  if (name == nullptr) return stmt_refuse(stmt, ss_S1009);
  if (bad_length(length)) return stmt_refuse(stmt, ss_S1090);
  if (_veltodm_stmt_admit(stmt, dmf_SQLSetCursorName) == admit_refused) return SQL_ERROR;
  SQLINTEGER len = length;
  SQLPOINTER to_driver = _veltodm_stmt_text_in(stmt, 0, name, &len, kind);
  SQLRETURN rc = SQL_ERROR;
  // A failed conversion leaves rc at SQL_ERROR and falls through to the shared cleanup; the move
  // below changes nothing for an error.
  if (to_driver != nullptr)
    rc = stmt_call<SetCursorNameFn>(stmt, driver_entry_for(stmt->conn, dmf_SQLSetCursorName), to_driver,
                                    static_cast<SQLSMALLINT>(len));
  _veltodm_FreeStmtVars(stmt);
  // A plain move is enough: this function is refused while any call is pending, so it is never
  // admitted as a resumed one.
  _veltodm_stmt_move(stmt, dmf_SQLSetCursorName, rc);
  return rc;
}

extern "C" SQLRETURN SQLGetCursorName_Internal(statement_rec* stmt, SQLPOINTER buffer, SQLSMALLINT buffer_length,
                                               SQLSMALLINT* name_length, char_kind kind) {
  if (buffer_length < 0) return stmt_refuse(stmt, ss_S1090);
  if (_veltodm_stmt_admit(stmt, dmf_SQLGetCursorName) == admit_refused) return SQL_ERROR;
  // Up to st_executed a name is known only once cursor_state has been set: after a successful
  // SQLSetCursorName a merely allocated statement has cur_named and passes, but with cur_none it
  // gets S1015.
  if (stmt->state <= st_executed && stmt->cursor_state == cur_none) return stmt_refuse(stmt, ss_S1015);
  const bool convert = stmt_kinds_differ(stmt, kind);
  SQLSMALLINT room = buffer_length;
  void* scratch = nullptr;
  if (convert && !_veltodm_stmt_text_scratch(stmt, buffer, buffer_length, kind, false, true, &room, &scratch))
    return SQL_ERROR;
  // room is the capacity of whichever buffer is passed: the scratch's when converting, else the
  // application's own buffer_length.
  SQLRETURN rc = stmt_call<GetCursorNameFn>(stmt, driver_entry_for(stmt->conn, dmf_SQLGetCursorName),
                                            convert ? scratch : buffer, room, name_length);
  if (rc_succeeded(rc) && convert)
    rc = _veltodm_stmt_text_out(stmt, scratch, buffer, buffer_length, kind, name_length, false, rc);
  // Without conversion scratch is still null, which free accepts.
  free(scratch);
  return rc;
}

VELTO_TEXT_ENTRIES(SQLPrepare, (SQLHSTMT hstmt, velto_char* text, SQLINTEGER length), (hstmt, text, length),
                   dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                     return SQLPrepare_Internal(s, text, length, velto_kind);
                   }))

VELTO_TEXT_ENTRIES(SQLSetCursorName, (SQLHSTMT hstmt, velto_char* name, SQLSMALLINT length), (hstmt, name, length),
                   dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                     return SQLSetCursorName_Internal(s, name, length, velto_kind);
                   }))

VELTO_TEXT_ENTRIES(SQLGetCursorName,
                   (SQLHSTMT hstmt, velto_char* buffer, SQLSMALLINT buffer_length, SQLSMALLINT* name_length),
                   (hstmt, buffer, buffer_length, name_length),
                   dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
                     return SQLGetCursorName_Internal(s, buffer, buffer_length, name_length, velto_kind);
                   }))
