// Data at execution: SQLParamData names the value the driver needs next or
// finishes the operation; SQLPutData sends a piece of that value. A value the
// application sends as wide text to an 8-bit driver is narrowed piece by
// piece; a character whose bytes a piece splits goes with the next piece.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "dm/frame.h"
#include "params.h"
#include "statement.h"

namespace {

using PutDataFn = SQLRETURN(SQLHSTMT, SQLPOINTER, SQLLEN);
using ParamDataFn = SQLRETURN(SQLHSTMT, SQLPOINTER*);

// The slots a piece uses: the wide bytes joined with the carried ones, and
// the 8-bit text the driver gets.
constexpr int joined_slot = 1;
constexpr int narrow_slot = 0;

// A wide piece as the driver gets it, and the bytes of the character it split.
struct narrowed_piece {
  SQLPOINTER data;
  SQLLEN length;
  uint8_t carry_len;
  char carry[sizeof(SQLWCHAR)];
};

// Narrows `bytes` bytes of wide text, after the bytes the last piece carried,
// into conversion slots. ss_00000, or the SQLSTATE the piece is refused with.
int narrow_piece(statement_rec* stmt, const char* data, size_t bytes, narrowed_piece* out) {
  const size_t carried = stmt->put_data_carry_len;
  const size_t total = carried + bytes;
  const size_t chars = total / wchar_size;
  const size_t rest = total % wchar_size;
  if (total > static_cast<size_t>(INT32_MAX) - wchar_size) return ss_HY001;
  const SQLWCHAR* wide = reinterpret_cast<const SQLWCHAR*>(data);
  if (carried != 0 || reinterpret_cast<uintptr_t>(data) % alignof(SQLWCHAR) != 0) {
    char* joined = static_cast<char*>(_veltodm_alloc_var(stmt, joined_slot, static_cast<int>(total + 1)));
    if (joined == nullptr) return ss_HY001;
    memcpy(joined, stmt->put_data_carry, carried);
    memcpy(joined + carried, data, bytes);
    wide = reinterpret_cast<const SQLWCHAR*>(joined);
  }
  out->carry_len = static_cast<uint8_t>(rest);
  memcpy(out->carry, reinterpret_cast<const char*>(wide) + chars * wchar_size, rest);

  errno = 0;
  char* text = _veltodm_conv_var_W2A(stmt, narrow_slot, wide, static_cast<int>(chars));
  if (text == nullptr) return errno == EILSEQ ? ss_S1000 : ss_HY001;
  out->data = text;
  out->length = static_cast<SQLLEN>(strlen(text));
  return ss_00000;
}

bool ends_execution(int need_data_fn) { return need_data_fn == dmf_SQLExecute || need_data_fn == dmf_SQLExecDirect; }

}  // namespace

extern "C" SQLRETURN SQLPutData_Internal(statement_rec* stmt, SQLPOINTER data, SQLLEN len) {
  const bool has_value = len != SQL_NULL_DATA && len != SQL_DEFAULT_PARAM;
  if (data == nullptr && has_value) return stmt_refuse(stmt, ss_S1009);
  const stmt_admit admitted = _veltodm_stmt_admit(stmt, dmf_SQLPutData);
  if (admitted == admit_refused) return SQL_ERROR;
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLPutData);
  if (!e) return stmt_no_entry(stmt);

  SQLPOINTER to_driver = data;
  SQLLEN to_driver_len = len;
  narrowed_piece piece{};
  const bool narrows = stmt->put_data_narrows != 0 && has_value && (len >= 0 || len == SQL_NTS);
  if (narrows) {
    const size_t bytes = len == SQL_NTS ? wcslen(static_cast<const SQLWCHAR*>(data)) * wchar_size
                                        : static_cast<size_t>(len);
    const int refused = narrow_piece(stmt, static_cast<const char*>(data), bytes, &piece);
    if (refused != ss_00000) {
      _veltodm_FreeStmtVars(stmt);
      return stmt_refuse(stmt, static_cast<sqlstate_id>(refused));
    }
    to_driver = piece.data;
    to_driver_len = piece.length;
  }
  SQLRETURN rc = stmt_call<PutDataFn>(stmt, e, to_driver, to_driver_len);
  if (rc != SQL_STILL_EXECUTING) {
    _veltodm_FreeStmtVars(stmt);
    // A call the driver goes on with is made again with the same piece, which
    // must begin with the same carried bytes.
    if (narrows) {
      stmt->put_data_carry_len = piece.carry_len;
      memcpy(stmt->put_data_carry, piece.carry, piece.carry_len);
    }
  }
  if (!_veltodm_stmt_completes(stmt, dmf_SQLPutData, admitted, rc)) return rc;
  const bool abandons = rc == SQL_ERROR && stmt_in_need_data(stmt->state) && ends_execution(stmt->need_data_fn);
  _veltodm_stmt_move(stmt, dmf_SQLPutData, rc);
  if (abandons) _veltodm_params_after_execution(stmt, rc);
  return rc;
}

extern "C" SQLRETURN SQLParamData_Internal(statement_rec* stmt, SQLPOINTER* token) {
  if (_veltodm_stmt_admit(stmt, dmf_SQLParamData) == admit_refused) return SQL_ERROR;
  driver_entry e = driver_entry_for(stmt->conn, dmf_SQLParamData);
  if (!e) return stmt_no_entry(stmt);
  SQLPOINTER named = nullptr;
  SQLPOINTER* into = token != nullptr ? token : &named;
  SQLRETURN rc = stmt_call<ParamDataFn>(stmt, e, into);
  if (rc == SQL_STILL_EXECUTING) return rc;
  // Whatever comes next is another value: its pieces start afresh.
  stmt->put_data_carry_len = 0;
  stmt->put_data_narrows = rc == SQL_NEED_DATA && _veltodm_put_data_narrows(stmt, *into);
  const bool ends = stmt_in_need_data(stmt->state) && ends_execution(stmt->need_data_fn) && rc != SQL_NEED_DATA;
  _veltodm_stmt_move(stmt, dmf_SQLParamData, rc);
  return ends ? _veltodm_params_after_execution(stmt, rc) : rc;
}

VELTO_ENTRY(SQLPutData, (SQLHSTMT hstmt, SQLPOINTER data, SQLLEN len), (hstmt, data, len),
            dm_released_frame<statement_rec>(hstmt, velto_trace,
                                             [&](statement_rec* s) { return SQLPutData_Internal(s, data, len); }))

VELTO_ENTRY(SQLParamData, (SQLHSTMT hstmt, SQLPOINTER* token), (hstmt, token),
            dm_released_frame<statement_rec>(hstmt, velto_trace,
                                             [&](statement_rec* s) { return SQLParamData_Internal(s, token); }))
