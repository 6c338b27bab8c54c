// SQLBindCol. A column a wide application binds as SQL_C_WCHAR on a driver
// without Unicode is bound at the driver as SQL_C_CHAR into the same buffer,
// with its full byte length, and recorded among the statement's wide
// bindings, which the fetches widen in place after every successful fetch.
#include "dm/frame.h"
#include "statement.h"

namespace {

using BindColFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);

}  // namespace

extern "C" SQLRETURN SQLBindCol_Internal(statement_rec* stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER data,
                                         SQLLEN buffer_length, SQLLEN* indicator) {
  if (!_veltodm_valid_c_type(c_type)) return stmt_refuse(stmt, ss_S1003);
  if (buffer_length < 0) return stmt_refuse(stmt, ss_S1090);
  if (_veltodm_stmt_admit(stmt, dmf_SQLBindCol) == admit_refused) return SQL_ERROR;
  const SQLSMALLINT mapped = _veltodm_map_c_type(c_type, stmt_driver_version(stmt));
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLBindCol);
  if (!e) return stmt_no_entry(stmt);
  // The bookmark column is no text of the application's kind.
  const bool wide = column != 0 && mapped == SQL_C_WCHAR && !stmt_unicode_driver(stmt);
  SQLRETURN rc = stmt_call<BindColFn>(stmt, e, column, wide ? SQLSMALLINT{SQL_C_CHAR} : mapped, data, buffer_length,
                                      indicator);
  if (!rc_succeeded(rc)) return rc;
  const wide_binding values{nullptr, column, mapped, data, buffer_length, indicator};
  if (!wide || data == nullptr) {
    // Nothing widens a buffer that is no longer bound as wide text.
    _veltodm_UnBindColumn(stmt, &values);
    return rc;
  }
  if (_veltodm_BindColumn(stmt, &values) != 0) {
    // The driver would fill the buffer with 8-bit text nothing widens: the
    // column is unbound again rather than bound to the wrong kind.
    _veltodm_UnBindColumn(stmt, &values);
    stmt_call<BindColFn>(stmt, e, column, SQLSMALLINT{SQL_C_CHAR}, SQLPOINTER{nullptr}, SQLLEN{0},
                         static_cast<SQLLEN*>(nullptr));
    return stmt_refuse(stmt, ss_HY001);
  }
  return rc;
}

VELTO_ENTRY(SQLBindCol,
            (SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER data, SQLLEN buffer_length,
             SQLLEN* indicator),
            (hstmt, column, c_type, data, buffer_length, indicator),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              return SQLBindCol_Internal(s, column, c_type, data, buffer_length, indicator);
            }))
