// SQLError and SQLGetDiagRec. Both run with the global mutex held for the
// whole call, driver calls included, and clear nothing.
#include "diag_read.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "connection.h"
#include "driver_call.h"
#include "env.h"
#include "frame.h"
#include "inst/strlcpy.h"
#include "inst/text_conv.h"
#include "stmt/connection_hooks.h"
#include "text_across.h"

extern "C" const char* const sqlerrhd = "[Velto][Driver Manager]";

namespace {

using ErrorFn = SQLRETURN(SQLHENV, SQLHDBC, SQLHSTMT, SQLPOINTER, SQLINTEGER*, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
using DiagRecFn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLPOINTER, SQLINTEGER*, SQLPOINTER, SQLSMALLINT,
                            SQLSMALLINT*);

constexpr size_t sqlstate_chars = 6;
constexpr size_t composed_max = 255;

}  // namespace

diag_source diag_source_of(SQLSMALLINT type, SQLHANDLE handle) {
  diag_source s;
  switch (type) {
    case SQL_HANDLE_ENV:
      if (auto* env = dm_checked_handle<app_env_rec>(handle)) s = {type, &env->head, &env->diag_cursor, nullptr, nullptr};
      break;
    case SQL_HANDLE_DBC:
      if (auto* c = dm_checked_handle<connection_rec>(handle)) s = {type, &c->head, &c->diag_cursor, c, c->driver_hdbc};
      break;
    case SQL_HANDLE_STMT:
    case SQL_HANDLE_DESC:
      if (child_diag_view v = _veltodm_child_diag_view(type, handle); v.head != nullptr)
        s = {type, v.head, v.diag_cursor, v.conn, v.driver_handle};
      break;
  }
  return s;
}

namespace {

// A manager record out to the caller: its SQLSTATE and its message behind the
// manager's prefix, cut to 255 bytes. Lengths in the caller's units; a warning
// when the message did not fit.
SQLRETURN manager_record_out(const diag_rec* rec, SQLPOINTER sqlstate, SQLPOINTER message, SQLSMALLINT buffer_length,
                             SQLSMALLINT* text_length, char_kind kind) {
  const bool wide = kind == char_kind_wide;
  if (sqlstate != nullptr) {
    const char* state = _veltodm_getsqlstate(rec, sqlerrmsg_tab);
    if (state == nullptr) state = "";
    if (wide) dm_StrCopyOut2_A2W(reinterpret_cast<const SQLCHAR*>(state), static_cast<SQLWCHAR*>(sqlstate), sqlstate_chars, nullptr);
    else _veltodm_strlcpy(static_cast<char*>(sqlstate), state, sqlstate_chars);
  }
  if (message == nullptr || buffer_length == 0) {
    if (text_length != nullptr) *text_length = 0;
    return SQL_SUCCESS;
  }
  const char* own = _veltodm_getsqlerrmsg(rec, sqlerrmsg_tab);
  char composed[composed_max + 1];
  snprintf(composed, sizeof composed, "%s%s", sqlerrhd, own != nullptr ? own : "");
  SQLSMALLINT length = 0;
  if (wide) {
    dm_StrCopyOut2_A2W(reinterpret_cast<const SQLCHAR*>(composed), static_cast<SQLWCHAR*>(message), buffer_length, &length);
  } else {
    length = static_cast<SQLSMALLINT>(strlen(composed));
    const size_t kept = std::min<size_t>(static_cast<size_t>(length), static_cast<size_t>(buffer_length) - 1);
    memcpy(message, composed, kept);
    static_cast<char*>(message)[kept] = '\0';
  }
  if (text_length != nullptr) *text_length = length;
  return length >= buffer_length ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Where the driver writes its answer: the caller's own buffers when the
// driver's kind is the caller's, else buffers of the driver's kind that
// deliver() converts to the caller's afterwards. A buffer the caller did not
// give stays null for the driver, so that it answers the length of its text.
class driver_answer {
 public:
  driver_answer(const driver_env_rec* drv, char_kind kind, SQLPOINTER sqlstate, SQLPOINTER message,
                SQLSMALLINT buffer_length)
      : kind_(kind),
        differ_((drv->unicode_driver != 0) != (kind == char_kind_wide)),
        sqlstate_(sqlstate),
        message_(message),
        buffer_length_(buffer_length),
        // A wide caller's characters as the bytes an 8-bit driver needs for
        // them; an 8-bit caller's bytes as as many wide characters.
        room_(differ_ && kind == char_kind_wide
                  ? static_cast<SQLSMALLINT>(narrow_room_for_wide(buffer_length, 32767))
                  : buffer_length) {
    if (differ_ && message != nullptr && room_ > 0) {
      // One character beyond the room, zero-filled: a driver told of no room
      // writes nothing, and the copy-out then reads an empty text.
      converted_ = calloc(static_cast<size_t>(room_) + 1, kind == char_kind_wide ? 1 : wchar_size);
      ready_ = converted_ != nullptr;
    }
  }
  ~driver_answer() { free(converted_); }
  driver_answer(const driver_answer&) = delete;
  driver_answer& operator=(const driver_answer&) = delete;

  // False when the buffer for the driver's kind could not be had.
  bool ready() const { return ready_; }
  SQLPOINTER state_out() { return differ_ && sqlstate_ != nullptr ? SQLPOINTER(state_) : sqlstate_; }
  SQLPOINTER message_out() { return differ_ ? converted_ : message_; }
  // The message buffer length the driver is told, in its units.
  SQLSMALLINT room() const { return room_; }

  // Hands a successful answer of the other kind to the caller; length is the
  // caller's text-length pointer, which holds the driver's count.
  SQLRETURN deliver(SQLRETURN rc, SQLSMALLINT* length) {
    if (!differ_ || !rc_succeeded(rc)) return rc;
    if (kind_ == char_kind_wide) {
      if (sqlstate_ != nullptr)
        dm_StrCopyOut2_A2W(reinterpret_cast<const SQLCHAR*>(state_), static_cast<SQLWCHAR*>(sqlstate_), sqlstate_chars,
                           nullptr);
      // A text the driver gave whole is measured in the caller's characters;
      // one the caller's buffer cannot take is a warning (the readers queue
      // nothing of their own).
      const widened_answer w = widen_driver_answer(static_cast<const char*>(converted_),
                                                     length != nullptr ? *length : -1, rc,
                                                     static_cast<SQLWCHAR*>(message_), buffer_length_);
      if (length != nullptr) *length = static_cast<SQLSMALLINT>(std::min<SQLINTEGER>(w.length, 32767));
      return w.cut ? SQL_SUCCESS_WITH_INFO : rc;
    }
    if (sqlstate_ != nullptr) dm_StrCopyOut2_W2A(state_, static_cast<SQLCHAR*>(sqlstate_), sqlstate_chars, nullptr);
    if (message_ == nullptr) return rc;
    // A buffer without room for a character is cut by any text at all.
    if (converted_ == nullptr) return length != nullptr && *length > 0 ? SQL_SUCCESS_WITH_INFO : rc;
    dm_StrCopyOut2_W2A(static_cast<const SQLWCHAR*>(converted_), static_cast<SQLCHAR*>(message_), buffer_length_,
                       nullptr);
    return rc;
  }

 private:
  const char_kind kind_;
  const bool differ_;
  SQLPOINTER sqlstate_;
  SQLPOINTER message_;
  const SQLSMALLINT buffer_length_;
  const SQLSMALLINT room_;
  SQLWCHAR state_[sqlstate_chars] = {};  // big enough for either kind
  void* converted_ = nullptr;
  bool ready_ = true;
};

// The driver's entries for its diagnostics and which one serves: its
// SQLGetDiagRec, unless an ODBC 2 application is served by an ODBC 2 driver
// or by an ODBC 3 driver that still has SQLError.
struct driver_readers {
  driver_entry error;
  driver_entry diag_rec;
  bool use_diag_rec;
};

driver_readers readers_of(connection_rec* conn, int app, int drv) {
  driver_readers r{driver_entry_for(conn, dmf_SQLError), driver_entry_for(conn, dmf_SQLGetDiagRec), false};
  const bool odbc2_form = app == odbc_v2 && (drv == odbc_v2 || r.error);
  r.use_diag_rec = r.diag_rec && !odbc2_form;
  return r;
}

}  // namespace

extern "C" int error_rec_count(const diag_rec* list) { return list == nullptr ? 0 : list->index + 1; }

extern "C" const diag_rec* get_nth_error(const diag_rec* list, int n) {
  for (; list != nullptr; list = list->next)
    if (list->index == n) return list;
  return nullptr;
}

extern "C" SQLRETURN _veltodm_sqlerror(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLPOINTER sqlstate,
                                      SQLINTEGER* native, SQLPOINTER message, SQLSMALLINT buffer_length,
                                      SQLSMALLINT* text_length, int pop, char_kind kind) {
  diag_source s = diag_source_of(SQL_HANDLE_STMT, hstmt);
  if (s.head == nullptr) s = diag_source_of(SQL_HANDLE_DBC, hdbc);
  if (s.head == nullptr) s = diag_source_of(SQL_HANDLE_ENV, henv);
  if (s.head == nullptr) return SQL_INVALID_HANDLE;
  if (s.head->diag_list == nullptr && (s.conn == nullptr || s.conn->driver_env == nullptr)) return SQL_NO_DATA;
  if (message != nullptr && buffer_length < 0) return SQL_ERROR;

  if (s.head->diag_list != nullptr) {
    if (native != nullptr) *native = 0;
    SQLRETURN rc = manager_record_out(s.head->diag_list, sqlstate, message, buffer_length, text_length, kind);
    if (pop) s.head->diag_list = _veltodm_popsqlerr(s.head->diag_list);
    return rc;
  }

  connection_rec* conn = s.conn;
  driver_env_rec* drv = conn->driver_env;
  const int app = conn->env != nullptr ? conn->env->odbc_version : odbc_v2;
  driver_answer a(drv, kind, sqlstate, message, buffer_length);
  if (!a.ready()) return SQL_ERROR;
  driver_readers r = readers_of(conn, app, drv->driver_odbc_version);
  // Unlike SQLGetDiagRec, SQLError leaves the handle's last result alone.
  SQLSMALLINT unkept = 0;
  SQLRETURN rc;
  if (r.use_diag_rec) {
    ++*s.cursor;
    rc = driver_invoke<DiagRecFn>(drv, &unkept, r.diag_rec, s.type, s.driver_handle, SQLSMALLINT{*s.cursor}, a.state_out(),
                                  native, a.message_out(), a.room(), text_length);
  } else if (r.error) {
    const bool stmt = s.type == SQL_HANDLE_STMT;
    rc = driver_invoke<ErrorFn>(drv, &unkept, r.error, SQLHENV{nullptr}, stmt ? SQLHDBC{nullptr} : conn->driver_hdbc,
                                stmt ? s.driver_handle : SQLHSTMT{nullptr}, a.state_out(), native, a.message_out(),
                                a.room(), text_length);
  } else {
    return SQL_NO_DATA;
  }
  return a.deliver(rc, text_length);
}

extern "C" SQLRETURN SQLGetDiagRec_Internal(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT rec_number,
                                            SQLPOINTER sqlstate, SQLINTEGER* native, SQLPOINTER message,
                                            SQLSMALLINT buffer_length, SQLSMALLINT* text_length, char_kind kind) {
  if (rec_number < 1 || buffer_length < 0) return SQL_ERROR;
  diag_source s = diag_source_of(handle_type, handle);
  if (s.head == nullptr) return SQL_INVALID_HANDLE;
  const int n = error_rec_count(s.head->diag_list);
  if (rec_number <= n) {
    const diag_rec* rec = get_nth_error(s.head->diag_list, rec_number - 1);
    if (rec == nullptr) return SQL_NO_DATA;
    // The manager's records have no native error; the caller would otherwise
    // read whatever its variable held.
    if (native != nullptr) *native = 0;
    return manager_record_out(rec, sqlstate, message, buffer_length, text_length, kind);
  }
  connection_rec* conn = s.conn;
  if (conn == nullptr || conn->driver_env == nullptr) return SQL_NO_DATA;
  driver_env_rec* drv = conn->driver_env;
  const int app = conn->env != nullptr ? conn->env->odbc_version : odbc_v3;
  driver_answer a(drv, kind, sqlstate, message, buffer_length);
  if (!a.ready()) return SQL_ERROR;
  const SQLSMALLINT driver_rec = static_cast<SQLSMALLINT>(rec_number - n);
  driver_readers r = readers_of(conn, app, drv->driver_odbc_version);
  SQLRETURN rc;
  if (r.use_diag_rec) {
    rc = driver_invoke<DiagRecFn>(drv, &s.head->last_rc, r.diag_rec, handle_type, s.driver_handle, driver_rec,
                                  a.state_out(), native, a.message_out(), a.room(), text_length);
  } else if (!r.error) {
    return SQL_ERROR;
  } else if (driver_rec > 1 || handle_type == SQL_HANDLE_DESC) {
    return SQL_NO_DATA;
  } else {
    const bool stmt = handle_type == SQL_HANDLE_STMT;
    rc = driver_invoke<ErrorFn>(drv, &s.head->last_rc, r.error, SQLHENV{nullptr},
                                stmt ? SQLHDBC{nullptr} : conn->driver_hdbc, stmt ? s.driver_handle : SQLHSTMT{nullptr},
                                a.state_out(), native, a.message_out(), a.room(), text_length);
  }
  return a.deliver(rc, text_length);
}

VELTO_TEXT_ENTRIES(SQLError,
                   (SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, velto_char* sqlstate, SQLINTEGER* native,
                    velto_char* message, SQLSMALLINT buffer_length, SQLSMALLINT* text_length),
                   (henv, hdbc, hstmt, sqlstate, native, message, buffer_length, text_length),
                   dm_unchecked_frame(velto_trace, [&]() {
                     return _veltodm_sqlerror(henv, hdbc, hstmt, sqlstate, native, message, buffer_length,
                                              text_length, 1, velto_kind);
                   }))

VELTO_TEXT_ENTRIES(SQLGetDiagRec,
                   (SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT rec_number, velto_char* sqlstate,
                    SQLINTEGER* native, velto_char* message, SQLSMALLINT buffer_length, SQLSMALLINT* text_length),
                   (handle_type, handle, rec_number, sqlstate, native, message, buffer_length, text_length),
                   dm_unchecked_frame(velto_trace, [&]() {
                     return SQLGetDiagRec_Internal(handle_type, handle, rec_number, sqlstate, native, message,
                                                   buffer_length, text_length, velto_kind);
                   }))
