// SQLGetData, SQLMoreResults and SQLCloseCursor.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "frame.h"
#include "statement.h"
#include "text_conv.h"

namespace {

using GetDataFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
using MoreResultsFn = SQLRETURN(SQLHSTMT);
using CloseCursorFn = SQLRETURN(SQLHSTMT);
using FreeStmtFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT);

// Bytes at the end of text[0, n) that begin a character the driver split
// between two pieces: those the locale reads as an incomplete sequence.
size_t split_tail(const char* text, size_t n, size_t room) {
  const size_t most = std::min({n, static_cast<size_t>(MB_CUR_MAX - 1), room});
  for (size_t tail = most; tail > 0; --tail) {
    mbstate_t st{};
    const size_t r = mbrtowc(nullptr, text + n - tail, tail, &st);
    if (r == static_cast<size_t>(-2)) return tail;
  }
  return 0;
}

// Widens the 8-bit text an 8-bit driver left at the start of the caller's
// buffer (quarter bytes given to it) in place. Bytes carried over from the
// previous piece go first; a character split at the end of this piece is
// carried to the next one, so that a value read in pieces comes out whole.
void widen_piece(statement_rec* stmt, SQLUSMALLINT column, SQLRETURN rc, char* data, SQLLEN quarter, SQLLEN carried,
                 SQLLEN* indicator) {
  const size_t got = strnlen(data + carried, static_cast<size_t>(quarter - carried));
  memcpy(data, stmt->getdata_carry, static_cast<size_t>(carried));
  size_t narrow = static_cast<size_t>(carried) + got;
  stmt->getdata_carry_column = 0;
  const bool more = rc == SQL_SUCCESS_WITH_INFO &&
                    (indicator != nullptr ? *indicator == SQL_NO_TOTAL || *indicator > static_cast<SQLLEN>(got)
                                          : got + 1 == static_cast<size_t>(quarter - carried));
  if (more) {
    const size_t tail = split_tail(data, narrow, sizeof stmt->getdata_carry);
    if (tail > 0) {
      narrow -= tail;
      memcpy(stmt->getdata_carry, data + narrow, tail);
      stmt->getdata_carry_len = static_cast<uint8_t>(tail);
      stmt->getdata_carry_column = column;
    }
  }
  SQLWCHAR* wide = dm_SQL_A2W(reinterpret_cast<const SQLCHAR*>(data), static_cast<SQLLEN>(narrow));
  if (wide == nullptr) return;
  const size_t wide_len = wcslen(wide);
  memcpy(data, wide, (wide_len + 1) * wchar_size);
  free(wide);
  if (indicator == nullptr || *indicator < 0) return;
  // Measured when the value came whole; otherwise the rest is known only by
  // its 8-bit length, of which four bytes a character is the bound.
  *indicator = more ? (*indicator + carried) * static_cast<SQLLEN>(wchar_size)
                    : static_cast<SQLLEN>(wide_len * wchar_size);
}

}  // namespace

extern "C" bool _veltodm_valid_c_type(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_CHAR: case SQL_C_NUMERIC: case SQL_C_LONG: case SQL_C_SHORT: case SQL_C_FLOAT: case SQL_C_DOUBLE:
    case SQL_C_DATE: case SQL_C_TIME: case SQL_C_TIMESTAMP: case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_DEFAULT: case SQL_C_BINARY: case SQL_C_TINYINT: case SQL_C_BIT:
    case SQL_C_WCHAR: case SQL_C_GUID: case SQL_C_SSHORT: case SQL_C_SLONG: case SQL_C_USHORT: case SQL_C_ULONG:
    case SQL_C_SBIGINT: case SQL_C_STINYINT: case SQL_C_UBIGINT: case SQL_C_UTINYINT:
      return true;
    default:
      return c_type >= SQL_C_INTERVAL_YEAR && c_type <= SQL_C_INTERVAL_MINUTE_TO_SECOND;
  }
}

extern "C" SQLRETURN SQLGetData_Internal(statement_rec* stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER data,
                                         SQLLEN buffer_length, SQLLEN* indicator) {
  if (data == nullptr) {
    dm_push_diag(&stmt->head, ss_S1009);
    return SQL_ERROR;
  }
  if (buffer_length < 0) {
    dm_push_diag(&stmt->head, ss_S1090);
    return SQL_ERROR;
  }
  if (!_veltodm_valid_c_type(c_type)) {
    dm_push_diag(&stmt->head, ss_S1003);
    return SQL_ERROR;
  }
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLGetData);
  if (admitted == admit_refused) return SQL_ERROR;
  SQLSMALLINT driver_type = _veltodm_map_c_type(c_type, stmt_driver_version(stmt));
  SQLLEN driver_length = buffer_length;
  // A wide value from an 8-bit driver comes as 8-bit text into a quarter of
  // the buffer, so that it still fits once widened.
  const bool widen = !stmt_unicode_driver(stmt) && driver_type == SQL_C_WCHAR;
  SQLLEN carried = 0;
  if (widen) {
    driver_type = SQL_C_CHAR;
    driver_length = buffer_length / static_cast<SQLLEN>(wchar_size);
    if (stmt->getdata_carry_column == column && driver_length > stmt->getdata_carry_len)
      carried = stmt->getdata_carry_len;
  }
  if (stmt->getdata_carry_column != column) stmt->getdata_carry_column = 0;
  char* into = static_cast<char*>(data) + carried;
  SQLRETURN rc = stmt_call<GetDataFn>(stmt, driver_entry_for(stmt->conn, dmf_SQLGetData), column, driver_type,
                                      SQLPOINTER(into), driver_length - carried, indicator);
  if (!_veltodm_stmt_completes(stmt, dmf_SQLGetData, admitted, rc)) return rc;
  if (widen && rc_succeeded(rc) && driver_length >= 1 && (indicator == nullptr || *indicator != SQL_NULL_DATA))
    widen_piece(stmt, column, rc, static_cast<char*>(data), driver_length, carried, indicator);
  _veltodm_stmt_move(stmt, dmf_SQLGetData, rc);
  return rc;
}

extern "C" SQLRETURN SQLMoreResults_Internal(statement_rec* stmt) {
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLMoreResults);
  if (admitted == admit_refused) return SQL_ERROR;
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLMoreResults);
  if (!e) return stmt_no_entry(stmt);
  SQLRETURN rc = stmt_call<MoreResultsFn>(stmt, e);
  if (_veltodm_stmt_completes(stmt, dmf_SQLMoreResults, admitted, rc)) _veltodm_stmt_move(stmt, dmf_SQLMoreResults, rc);
  return rc;
}

extern "C" SQLRETURN SQLCloseCursor_Internal(statement_rec* stmt) {
  if (_veltodm_stmt_admit(stmt, dmf_SQLCloseCursor) == admit_refused) return SQL_ERROR;
  connection_rec* conn = stmt->conn;
  driver_entry close = driver_entry_for(conn, dmf_SQLCloseCursor);
  driver_entry free_stmt = driver_entry_for(conn, dmf_SQLFreeStmt);
  const bool odbc3 = stmt_driver_version(stmt) == odbc_v3 && close && (stmt_app_version(stmt) == odbc_v3 || !free_stmt);
  SQLRETURN rc = odbc3 ? stmt_call<CloseCursorFn>(stmt, close)
                       : stmt_call<FreeStmtFn>(stmt, free_stmt, SQLUSMALLINT{SQL_CLOSE});
  _veltodm_stmt_move(stmt, dmf_SQLCloseCursor, rc);
  return rc;
}

VELTO_ENTRY(SQLGetData,
            (SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER data, SQLLEN buffer_length,
             SQLLEN* indicator),
            (hstmt, column, c_type, data, buffer_length, indicator),
            dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
              return SQLGetData_Internal(s, column, c_type, data, buffer_length, indicator);
            }))

VELTO_ENTRY(SQLMoreResults, (SQLHSTMT hstmt), (hstmt),
            dm_released_frame<statement_rec>(hstmt, velto_trace,
                                             [&](statement_rec* s) { return SQLMoreResults_Internal(s); }))

VELTO_ENTRY(SQLCloseCursor, (SQLHSTMT hstmt), (hstmt),
            dm_released_frame<statement_rec>(hstmt, velto_trace,
                                             [&](statement_rec* s) { return SQLCloseCursor_Internal(s); }))
