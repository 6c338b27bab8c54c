// SQLGetData, SQLMoreResults and SQLCloseCursor.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "dm/frame.h"
#include "inst/text_conv.h"
#include "statement.h"

namespace {

using GetDataFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
using MoreResultsFn = SQLRETURN(SQLHSTMT);
using CloseCursorFn = SQLRETURN(SQLHSTMT);
using FreeStmtFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT);

// True when text[0, n) is the beginning of a character, not yet a whole one.
bool incomplete(const char* text, size_t n) {
  mbstate_t st{};
  return mbrtowc(nullptr, text, n, &st) == static_cast<size_t>(-2);
}

// Bytes at the end of text[0, n) that begin a character the driver split
// between two pieces: those the locale reads as an incomplete sequence.
size_t split_tail(const char* text, size_t n, size_t room) {
  const size_t most = std::min({n, static_cast<size_t>(MB_CUR_MAX - 1), room});
  for (size_t tail = most; tail > 0; --tail)
    if (incomplete(text + n - tail, tail)) return tail;
  return 0;
}

// Widens the 8-bit text an 8-bit driver left at the start of the caller's
// buffer (quarter bytes given to it) in place. Bytes carried over from the
// previous piece go first; a character split at the end of this piece is
// carried to the next one, so that a value read in pieces comes out whole.
void widen_piece(statement_rec* stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLRETURN rc, char* data,
                 SQLLEN quarter, SQLLEN carried, SQLLEN* indicator) {
  // A value that came whole is as long as the driver counts it; only a cut or
  // uncounted one is measured.
  const SQLLEN space = quarter - carried;
  const size_t got = rc == SQL_SUCCESS && indicator != nullptr && *indicator >= 0 && *indicator < space
                         ? static_cast<size_t>(*indicator)
                         : strnlen(data + carried, static_cast<size_t>(space));
  if (carried > 0) memcpy(data, stmt->getdata_carry, static_cast<size_t>(carried));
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
      stmt->getdata_carry_type = c_type;
    }
  }
  const SQLLEN widened = dm_widen_in_place(data, narrow, static_cast<size_t>(quarter));
  if (widened < 0) return;
  const size_t wide_len = static_cast<size_t>(widened);
  if (indicator == nullptr || *indicator < 0) return;
  // Measured when the value came whole; otherwise the rest is known only by
  // its 8-bit length, of which four bytes a character is the bound.
  *indicator = more ? (*indicator + carried) * static_cast<SQLLEN>(wchar_size)
                    : static_cast<SQLLEN>(wide_len * wchar_size);
}

// The next piece when the carried bytes leave the driver no room for a byte
// beside them in the caller's quarter, where it could neither complete the
// carried character nor go past it. A buffer with room for one character gets
// the carried one alone, completed first from the driver's next bytes, one at
// a time; a smaller one keeps the carry and gets the driver's answer to a call
// that hands out nothing: the cut, and how much is left.
SQLRETURN carried_piece(statement_rec* stmt, SQLUSMALLINT column, char* data, SQLLEN quarter, SQLLEN* indicator) {
  const driver_entry e = driver_entry_for(stmt->conn, dmf_SQLGetData);
  size_t len = stmt->getdata_carry_len;
  if (quarter < 2) {
    const SQLRETURN rc =
        stmt_call<GetDataFn>(stmt, e, column, SQLSMALLINT{SQL_C_CHAR}, SQLPOINTER(data), SQLLEN{0}, indicator);
    if (rc_succeeded(rc)) {
      if (quarter == 1) memset(data, 0, wchar_size);
      if (indicator != nullptr && *indicator >= 0)
        *indicator = (*indicator + static_cast<SQLLEN>(len)) * static_cast<SQLLEN>(wchar_size);
    }
    return rc;
  }
  SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
  SQLLEN left = SQL_NO_TOTAL;  // the driver's count before its last byte
  while (rc == SQL_SUCCESS_WITH_INFO && len < sizeof stmt->getdata_carry && incomplete(stmt->getdata_carry, len)) {
    char next[2] = {};
    rc = stmt_call<GetDataFn>(stmt, e, column, SQLSMALLINT{SQL_C_CHAR}, SQLPOINTER(next), SQLLEN{2}, &left);
    if (!rc_succeeded(rc)) return rc;  // the carry keeps the bytes it has
    if (next[0] == '\0') break;
    stmt->getdata_carry[len++] = next[0];
    stmt->getdata_carry_len = static_cast<uint8_t>(len);
  }
  SQLWCHAR* wide = dm_SQL_A2W(reinterpret_cast<const SQLCHAR*>(stmt->getdata_carry), static_cast<SQLLEN>(len));
  if (wide == nullptr) {
    dm_push_diag(&stmt->head, ss_HY001);
    return SQL_ERROR;
  }
  const size_t wide_len = wcslen(wide);  // one character, or none when the driver's bytes make none
  memcpy(data, wide, (wide_len + 1) * wchar_size);
  free(wide);
  stmt->getdata_carry_column = 0;
  if (indicator != nullptr) {
    // Counted like the pieces widened in place: the rest bounded by its 8-bit length.
    if (rc == SQL_SUCCESS)
      *indicator = static_cast<SQLLEN>(wide_len * wchar_size);
    else
      *indicator = left < 0 ? SQL_NO_TOTAL : (left - 1 + static_cast<SQLLEN>(len)) * static_cast<SQLLEN>(wchar_size);
  }
  return rc;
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

namespace {

// A wide value from an 8-bit driver: it comes as 8-bit text into a quarter of
// the buffer, so that it still fits once widened, and is widened in place.
SQLRETURN get_data_widened(statement_rec* stmt, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER data,
                           SQLLEN buffer_length, SQLLEN* indicator, stmt_admit admitted) {
  const SQLLEN driver_length = buffer_length / static_cast<SQLLEN>(wchar_size);
  const SQLLEN carried = stmt->getdata_carry_column != 0 ? stmt->getdata_carry_len : 0;
  SQLRETURN rc;
  if (carried > 0 && driver_length < carried + 2) {
    rc = carried_piece(stmt, column, static_cast<char*>(data), driver_length, indicator);
    if (!stmt_completes_call(stmt, dmf_SQLGetData, admitted, rc)) return rc;
  } else {
    char* into = static_cast<char*>(data) + carried;
    rc = stmt_call<GetDataFn>(stmt, driver_entry_for(stmt->conn, dmf_SQLGetData), column, SQLSMALLINT{SQL_C_CHAR},
                              SQLPOINTER(into), driver_length - carried, indicator);
    if (!stmt_completes_call(stmt, dmf_SQLGetData, admitted, rc)) return rc;
    if (rc_succeeded(rc) && driver_length >= 1 && (indicator == nullptr || *indicator != SQL_NULL_DATA))
      widen_piece(stmt, column, c_type, rc, static_cast<char*>(data), driver_length, carried, indicator);
  }
  stmt_move_call(stmt, dmf_SQLGetData, rc);
  return rc;
}

}  // namespace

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
  const stmt_admit admitted = stmt_admit_call(stmt, dmf_SQLGetData);
  if (admitted == admit_refused) return SQL_ERROR;
  const SQLSMALLINT driver_type = _veltodm_map_c_type(c_type, stmt_driver_version(stmt));
  // Carried bytes belong to the pieces of one column read as one C type; any
  // other call ends those pieces, and no other value may begin with them.
  if (stmt->getdata_carry_column != column || stmt->getdata_carry_type != c_type) stmt->getdata_carry_column = 0;
  if (driver_type == SQL_C_WCHAR && !stmt_unicode_driver(stmt))
    return get_data_widened(stmt, column, c_type, data, buffer_length, indicator, admitted);
  const SQLRETURN rc = stmt_call<GetDataFn>(stmt, driver_entry_for(stmt->conn, dmf_SQLGetData), column, driver_type,
                                            data, buffer_length, indicator);
  if (!stmt_completes_call(stmt, dmf_SQLGetData, admitted, rc)) return rc;
  stmt_move_call(stmt, dmf_SQLGetData, rc);
  return rc;
}

extern "C" SQLRETURN SQLMoreResults_Internal(statement_rec* stmt) { return stmt_run<MoreResultsFn>(stmt, dmf_SQLMoreResults); }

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
