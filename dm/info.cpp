#include "info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sqlext.h>

#include "connection.h"
#include "diag.h"
#include "driver_call.h"
#include "env.h"
#include "frame.h"
#include "inst/text_conv.h"
#include "owned.h"
#include "stmt/connection_hooks.h"
#include "text_across.h"
#include "version.h"

namespace {

using get_info_fn = SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);

// What an ODBC 2 driver knows SQL_OJ_CAPABILITIES by.
constexpr SQLUSMALLINT odbc2_oj_capabilities = 65003;
// The largest byte count of wide text a 16-bit length can hold.
constexpr SQLSMALLINT max_wide_bytes = 32767 / wchar_size * wchar_size;

// The information types whose answer is text.
constexpr SQLUSMALLINT string_types[] = {2,  6,  7,  10, 11, 13,  14,  16,  17,    18,    19,    20,   21,
                                         25, 27, 29, 36, 37, 38,  39,  40,  41,    42,    45,    47,   73,
                                         77, 87, 89, 90, 94, 103, 111, 113, 10000, 10002, 10003, 10004};

bool is_string_type(SQLUSMALLINT type) {
  return std::find(std::begin(string_types), std::end(string_types), type) != std::end(string_types);
}

SQLSMALLINT wide_bytes(long chars) {
  return static_cast<SQLSMALLINT>(std::min<long>(chars * wchar_size, max_wide_bytes));
}

SQLRETURN refuse(connection_rec* conn, sqlstate_id code) {
  dm_push_diag(&conn->head, code);
  return SQL_ERROR;
}

SQLRETURN truncated(connection_rec* conn) {
  dm_push_diag(&conn->head, ss_01004);
  return SQL_SUCCESS_WITH_INFO;
}

// Copies n characters of text into buffer_length bytes, cut to what fits with
// its terminator; *copied gets what was placed. A buffer too small for even a
// terminator receives nothing and still counts as a cut, so that the caller
// is not told the empty text is the whole answer.
template <class C>
bool copy_cut(const C* text, size_t n, SQLPOINTER value, SQLSMALLINT buffer_length, long* copied) {
  *copied = 0;
  if (value == nullptr || buffer_length <= 0) return false;
  const size_t capacity = static_cast<size_t>(buffer_length) / sizeof(C);
  if (capacity == 0) return n > 0;
  size_t fit = std::min(n, capacity - 1);
  std::memcpy(value, text, fit * sizeof(C));
  static_cast<C*>(value)[fit] = 0;
  *copied = static_cast<long>(fit);
  return fit < n;
}

// SQL_ODBC_VER and SQL_DM_VER. The lengths count characters; a wide caller's
// buffer length is taken as bytes all the same, so that the answer never
// runs past the buffer the caller described.
SQLRETURN version_answer(connection_rec* conn, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                         SQLSMALLINT* string_length, char_kind kind) {
  char text[80];
  if (type == SQL_DM_VER) {
    std::snprintf(text, sizeof text, "%s", velto::dm_version_text.data());
  } else {
    std::snprintf(text, sizeof text, "%02d.%02d.0000", velto::dm_version_major, velto::dm_version_minor);
  }
  long copied = 0;
  bool cut;
  if (kind == char_kind_wide) {
    SQLWCHAR wide[21];
    size_t n = utf8towcs(text, wide, 20);
    cut = copy_cut(wide, n, value, buffer_length, &copied);
  } else {
    cut = copy_cut(text, std::strlen(text), value, buffer_length, &copied);
  }
  if (string_length != nullptr) *string_length = static_cast<SQLSMALLINT>(copied);
  return cut ? truncated(conn) : SQL_SUCCESS;
}

// Answers one of the driver's handles; value, when given, holds the
// manager's statement or descriptor handle on input for types 5 and 135.
SQLRETURN handle_answer(connection_rec* conn, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT* string_length) {
  void* answer = nullptr;
  switch (type) {
    case SQL_DRIVER_HDBC:
      answer = conn->driver_hdbc;
      break;
    case SQL_DRIVER_HENV:
      answer = conn->driver_env->driver_henv;
      break;
    case SQL_DRIVER_HLIB:
      answer = conn->driver_env->library;
      break;
    case SQL_DRIVER_HSTMT:
    case SQL_DRIVER_HDESC: {
      void* wanted = nullptr;
      if (value != nullptr) std::memcpy(&wanted, value, sizeof wanted);
      // Called with the mutex held from the diagnostics functions and without
      // it from SQLGetInfo; the statement list is walked under it either way.
      global_lock_unless_held lock;
      // The driver is told only its own handles of this connection.
      const SQLSMALLINT child = type == SQL_DRIVER_HSTMT ? SQL_HANDLE_STMT : SQL_HANDLE_DESC;
      if (!_veltodm_child_driver_handle(conn, child, wanted, &answer)) return refuse(conn, ss_S1009);
      break;
    }
  }
  if (value != nullptr) std::memcpy(value, &answer, sizeof answer);
  if (string_length != nullptr) *string_length = sizeof answer;
  return SQL_SUCCESS;
}

bool is_handle_type(SQLUSMALLINT type) {
  return type == SQL_DRIVER_HDBC || type == SQL_DRIVER_HENV || type == SQL_DRIVER_HSTMT || type == SQL_DRIVER_HLIB ||
         type == SQL_DRIVER_HDESC;
}

// What the manager answers for SQL_DRIVER_ODBC_VER when the driver cannot.
SQLRETURN driver_odbc_ver_fallback(connection_rec* conn, SQLPOINTER value, SQLSMALLINT buffer_length,
                                   SQLSMALLINT* string_length, char_kind kind) {
  static const char text[] = "01.00";
  const size_t n = sizeof text - 1;
  long copied = 0;
  bool cut;
  if (kind == char_kind_wide) {
    const SQLWCHAR wide[] = L"01.00";
    cut = copy_cut(wide, n, value, buffer_length, &copied);
    if (string_length != nullptr) *string_length = wide_bytes(static_cast<long>(n));
  } else {
    cut = copy_cut(text, n, value, buffer_length, &copied);
    if (string_length != nullptr) *string_length = static_cast<SQLSMALLINT>(copied);
  }
  return cut ? truncated(conn) : SQL_SUCCESS;
}

// The driver's text answer in its own kind, carried over to the caller's.
// count is the driver's length in its units (bytes); the caller is told it in
// its own, also when it asked for the length alone (answer is then null).
SQLRETURN convert_answer(connection_rec* conn, const void* answer, SQLSMALLINT count, SQLPOINTER value,
                         SQLSMALLINT buffer_length, SQLSMALLINT* string_length, char_kind kind, SQLRETURN rc) {
  if (kind == char_kind_wide) {
    const widened_answer w = widen_driver_answer(static_cast<const char*>(answer), count, rc,
                                                   static_cast<SQLWCHAR*>(value), buffer_length / wchar_size);
    if (string_length != nullptr) *string_length = wide_bytes(w.length);
    return w.cut ? truncated(conn) : rc;
  }
  if (string_length != nullptr) *string_length = static_cast<SQLSMALLINT>(count / wchar_size);
  if (value == nullptr) return rc;
  // A buffer without room for a character is cut by any text at all.
  if (answer == nullptr) return count > 0 ? truncated(conn) : rc;
  const int cut = dm_StrCopyOut2_W2A(static_cast<const SQLWCHAR*>(answer), static_cast<SQLCHAR*>(value),
                                     buffer_length, nullptr);
  return cut != 0 ? truncated(conn) : rc;
}

}  // namespace

extern "C" SQLRETURN SQLGetInfo_Internal(connection_rec* conn, SQLUSMALLINT type, SQLPOINTER value,
                                         SQLSMALLINT buffer_length, SQLSMALLINT* string_length, char_kind kind) {
  if (buffer_length < 0) return refuse(conn, ss_S1090);
  if (type == SQL_ODBC_VER || type == SQL_DM_VER) {
    return version_answer(conn, type, value, buffer_length, string_length, kind);
  }
  if (!conn_is_connected(conn)) return refuse(conn, ss_08003);
  if (is_handle_type(type)) return handle_answer(conn, type, value, string_length);

  driver_env_rec* drv = conn->driver_env;
  SQLUSMALLINT asked = type;
  if (drv->driver_odbc_version == odbc_v2 && type == SQL_OJ_CAPABILITIES) asked = odbc2_oj_capabilities;

  const bool convert = (kind == char_kind_wide) != (drv->unicode_driver != 0) && is_string_type(type);
  velto::owned<char> temp;
  SQLPOINTER target = value;
  SQLSMALLINT driver_length = buffer_length;
  SQLSMALLINT driver_count = 0;
  SQLSMALLINT* count_ptr = string_length;
  if (convert) {
    // The 8-bit bytes of every character a wide caller's buffer holds (none:
    // the driver is asked for the length alone); an 8-bit caller's bytes four
    // times as many bytes of wide text, within 16 bits.
    driver_length = kind == char_kind_wide
                        ? static_cast<SQLSMALLINT>(narrow_room_for_wide(buffer_length / wchar_size, 32767))
                        : static_cast<SQLSMALLINT>(std::min<long>(buffer_length * 4L, max_wide_bytes));
    // A null value stays null: a driver given a buffer of no room may answer
    // a length of 0 instead of the length of its text.
    target = nullptr;
    if (value != nullptr && driver_length > 0) {
      temp.reset(static_cast<char*>(std::calloc(1, static_cast<size_t>(driver_length) + wchar_size)));
      if (temp == nullptr) return refuse(conn, ss_HY001);
      target = temp.get();
    }
    count_ptr = &driver_count;
  }

  const driver_entry get_info = driver_entry_for(conn, dmf_SQLGetInfo);
  SQLRETURN rc = call_driver<get_info_fn>(conn, &conn->head, get_info, {}, conn->driver_hdbc, asked, target,
                                          driver_length, count_ptr);
  // Only a driver that was asked and failed is answered for; a missing entry
  // stays the IM001 it queued.
  if (rc == SQL_ERROR && get_info && type == SQL_DRIVER_ODBC_VER) {
    return driver_odbc_ver_fallback(conn, value, buffer_length, string_length, kind);
  }
  if (!convert || !rc_succeeded(rc)) return rc;
  return convert_answer(conn, temp.get(), driver_count, value, buffer_length, string_length, kind, rc);
}

VELTO_TEXT_ENTRIES(SQLGetInfo,
                   (SQLHDBC hdbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                    SQLSMALLINT* string_length),
                   (hdbc, type, value, buffer_length, string_length),
                   dm_released_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* c) {
                     return SQLGetInfo_Internal(c, type, value, buffer_length, string_length, velto_kind);
                   }))
