#include "connect_attr.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <sqlext.h>

#include "connect_option.h"
#include "connection.h"
#include "diag.h"
#include "driver_call.h"
#include "env.h"
#include "frame.h"
#include "owned.h"
#include "text_across.h"

namespace {

using set_attr_fn = SQLRETURN(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using get_attr_fn = SQLRETURN(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);

using owned_text = velto::owned<void>;

SQLRETURN refuse(connection_rec* conn, sqlstate_id code) {
  dm_push_diag(&conn->head, code);
  return SQL_ERROR;
}

// The attributes whose value is text in the caller's kind, converted for a
// driver of the other kind.
bool is_text_attr(SQLINTEGER attribute) {
  return attribute == SQL_ATTR_TRACEFILE || attribute == SQL_ATTR_TRANSLATE_LIB ||
         attribute == SQL_ATTR_CURRENT_CATALOG;
}

// An attribute number the option cores can take.
bool core_option_number(SQLINTEGER attribute) { return attribute >= 0 && attribute <= 65535; }

// What the option cores read as terminated text.
bool core_takes_text(SQLINTEGER attribute) {
  return is_text_attr(attribute) ||
         (core_option_number(attribute) && is_text_connect_option(static_cast<SQLUSMALLINT>(attribute)));
}

// A buffer length in bytes that holds whole characters.
bool valid_buffer_length(SQLINTEGER length, char_kind kind) {
  return length >= 0 && (kind != char_kind_wide || length % static_cast<SQLINTEGER>(wchar_size) == 0);
}

// A text length the caller may give: SQL_NTS, or the bytes of whole characters.
bool valid_text_length(SQLINTEGER length, char_kind kind) {
  return length == SQL_NTS || valid_buffer_length(length, kind);
}

// The driver's ODBC 3 function when the attribute goes straight to it: the
// driver is ODBC 3, and so is the application, or an ODBC 2 application
// finds no ODBC 2 option function in the driver. Empty otherwise, and always
// for a connection that has not loaded a driver.
driver_entry odbc3_route(connection_rec* conn, dm_func_index odbc2_fn, dm_func_index odbc3_fn) {
  if (conn->driver_env == nullptr || conn->driver_env->driver_odbc_version != odbc_v3) return {};
  const int app = conn->env->odbc_version;
  if (app != odbc_v3 && (app != odbc_v2 || driver_entry_for(conn, odbc2_fn))) return {};
  return driver_entry_for(conn, odbc3_fn);
}

// The manager keeps what it would replay to a driver loaded later or compare
// when it pools the connection, as the option core does.
void keep_attribute(connection_rec* conn, SQLINTEGER attribute, SQLPOINTER value) {
  if (attribute == SQL_ATTR_ACCESS_MODE) conn->access_mode = reinterpret_cast<SQLULEN>(value);
  if (attribute == SQL_ATTR_AUTOCOMMIT) conn->autocommit = reinterpret_cast<SQLULEN>(value);
}

SQLRETURN set_through_driver(connection_rec* conn, driver_entry e, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER length, char_kind kind) {
  owned_text converted;
  if (is_text_attr(attribute) && value != nullptr && kind != driver_char_kind(conn->driver_env)) {
    // A wide caller's length counts bytes.
    const SQLINTEGER chars = kind == char_kind_wide && length != SQL_NTS ? length / SQLINTEGER(wchar_size) : length;
    converted.reset(text_in_other_kind(value, chars, kind));
    if (converted == nullptr) return refuse(conn, ss_HY001);
    value = converted.get();
    length = SQL_NTS;
  }
  SQLRETURN rc = driver_invoke<set_attr_fn>(conn->driver_env, &conn->head.last_rc, e, conn->driver_hdbc, attribute,
                                            value, length);
  if (rc_succeeded(rc)) keep_attribute(conn, attribute, value);
  return rc;
}

// A text attribute from a driver of the other kind. The driver writes into a
// buffer of its own kind with room for all the caller can take (an 8-bit
// driver for a wide caller one byte more, see narrow_room_for_wide), which is
// then copied out; a text cut on the way is reported. Asked for the length
// alone, the driver is given no buffer and its length is told in the caller's
// units.
SQLRETURN get_converted(connection_rec* conn, driver_entry e, SQLINTEGER attribute, SQLPOINTER value,
                        SQLINTEGER buffer_length, SQLINTEGER* length_ptr, char_kind kind) {
  const bool wide_caller = kind == char_kind_wide;
  const SQLINTEGER capacity = wide_caller ? buffer_length / SQLINTEGER(wchar_size) : buffer_length;
  const SQLINTEGER driver_bytes =
      wide_caller ? narrow_room_for_wide(capacity, SHRT_MAX) : driver_room_bytes(capacity, kind);
  // The driver's lengths count bytes; wide text has four a character.
  const SQLINTEGER driver_unit = wide_caller ? 1 : SQLINTEGER(wchar_size);
  // Caller lengths of wide text count bytes too.
  const SQLINTEGER caller_unit = wide_caller ? SQLINTEGER(wchar_size) : 1;
  // No room for even a terminator is a question for the length alone.
  const bool length_only = value == nullptr || capacity <= 0;
  owned_text scratch;
  if (!length_only) {
    scratch.reset(std::calloc(static_cast<size_t>(driver_bytes) + wchar_size, 1));
    if (scratch == nullptr) return refuse(conn, ss_HY001);
  }
  SQLINTEGER driver_length = 0;
  SQLRETURN rc = driver_invoke<get_attr_fn>(conn->driver_env, &conn->head.last_rc, e, conn->driver_hdbc, attribute,
                                            scratch.get(), driver_bytes, &driver_length);
  if (!rc_succeeded(rc)) return rc;
  SQLINTEGER length;
  bool cut;
  if (wide_caller) {
    const widened_answer w = widen_driver_answer(static_cast<const char*>(scratch.get()), driver_length, rc,
                                                 static_cast<SQLWCHAR*>(value), capacity);
    length = w.length;
    cut = w.cut;
  } else if (length_only) {
    length = caller_length_bound(driver_length / driver_unit, kind);
    // A buffer without room for a character is cut by any text at all.
    cut = value != nullptr && driver_length / driver_unit != 0;
  } else {
    const bool driver_cut = driver_length + driver_unit > driver_bytes;
    const copied_text out =
        copy_driver_text(scratch.get(), driver_cut, driver_length / driver_unit, value, capacity, kind);
    length = out.length;
    cut = out.cut;
  }
  if (length_ptr != nullptr) *length_ptr = length * caller_unit;
  if (!cut) return rc;
  dm_push_diag(&conn->head, ss_01004);
  return SQL_SUCCESS_WITH_INFO;
}

// Text given with a length, terminated for the cores, which read text up to
// its terminator.
void* terminated_copy(const void* text, SQLINTEGER length, char_kind kind) {
  const size_t unit = kind == char_kind_wide ? wchar_size : 1;
  const size_t bytes = static_cast<size_t>(length) / unit * unit;
  void* copy = std::calloc(bytes + unit, 1);
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

// The numbers the manager answers itself, written in the width ODBC 3 gives
// them (the option core writes the 64-bit values of the ODBC 2 options).
bool manager_number(const connection_rec* conn, SQLINTEGER attribute) {
  if (attribute == SQL_ATTR_TRACE) return true;
  return !conn_is_connected(conn) && (attribute == SQL_ATTR_ACCESS_MODE || attribute == SQL_ATTR_AUTOCOMMIT ||
                                      attribute == SQL_ATTR_LOGIN_TIMEOUT);
}

SQLRETURN get_from_core(connection_rec* conn, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                        SQLINTEGER* length_ptr, char_kind kind) {
  const auto option = static_cast<SQLUSMALLINT>(attribute);
  const SQLINTEGER capacity = kind == char_kind_wide ? buffer_length / SQLINTEGER(wchar_size) : buffer_length;
  SQLRETURN rc;
  if (manager_number(conn, attribute)) {
    SQLULEN number = 0;
    rc = _veltodm_GetConnectOption(conn, option, &number, kind, capacity);
    if (rc_succeeded(rc) && value != nullptr) {
      const auto narrow_number = static_cast<SQLUINTEGER>(number);
      std::memcpy(value, &narrow_number, sizeof narrow_number);
    }
  } else {
    rc = _veltodm_GetConnectOption(conn, option, value, kind, capacity);
  }
  if (!rc_succeeded(rc) || length_ptr == nullptr) return rc;
  *length_ptr = 0;
  if (is_text_attr(attribute) && value != nullptr && capacity > 0) {
    const auto most = static_cast<size_t>(capacity);
    *length_ptr = kind == char_kind_wide
                      ? static_cast<SQLINTEGER>(wcsnlen(static_cast<const SQLWCHAR*>(value), most) * wchar_size)
                      : static_cast<SQLINTEGER>(strnlen(static_cast<const char*>(value), most));
  }
  return rc;
}

}  // namespace

extern "C" SQLRETURN SQLSetConnectAttr_Internal(connection_rec* conn, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER length, char_kind kind) {
  if (conn->state == conn_need_data) return refuse(conn, ss_HY010);
  if (core_takes_text(attribute) && value != nullptr && !valid_text_length(length, kind)) {
    return refuse(conn, ss_S1090);
  }
  if (driver_entry e = odbc3_route(conn, dmf_SQLSetConnectOption, dmf_SQLSetConnectAttr)) {
    return set_through_driver(conn, e, attribute, value, length, kind);
  }
  if (attribute == SQL_ATTR_AUTO_IPD || !core_option_number(attribute)) return refuse(conn, ss_HY092);
  owned_text copy;
  if (core_takes_text(attribute) && value != nullptr && length != SQL_NTS) {
    copy.reset(terminated_copy(value, length, kind));
    if (copy == nullptr) return refuse(conn, ss_HY001);
    value = copy.get();
  }
  return _veltodm_SetConnectOption(conn, static_cast<SQLUSMALLINT>(attribute), reinterpret_cast<SQLULEN>(value),
                                   kind);
}

extern "C" SQLRETURN SQLGetConnectAttr_Internal(connection_rec* conn, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER buffer_length, SQLINTEGER* length_ptr, char_kind kind) {
  if (conn->state == conn_need_data) return refuse(conn, ss_HY010);
  if (is_text_attr(attribute) && value != nullptr && !valid_buffer_length(buffer_length, kind)) {
    return refuse(conn, ss_S1090);
  }
  if (driver_entry e = odbc3_route(conn, dmf_SQLGetConnectOption, dmf_SQLGetConnectAttr)) {
    if (is_text_attr(attribute) && kind != driver_char_kind(conn->driver_env)) {
      return get_converted(conn, e, attribute, value, buffer_length, length_ptr, kind);
    }
    return driver_invoke<get_attr_fn>(conn->driver_env, &conn->head.last_rc, e, conn->driver_hdbc, attribute, value,
                                      buffer_length, length_ptr);
  }
  if (!core_option_number(attribute)) return refuse(conn, ss_HY092);
  return get_from_core(conn, attribute, value, buffer_length, length_ptr, kind);
}

VELTO_TEXT_ENTRIES(SQLSetConnectAttr, (SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
                   (hdbc, attribute, value, length),
                   dm_released_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* c) {
                     return SQLSetConnectAttr_Internal(c, attribute, value, length, velto_kind);
                   }))

VELTO_TEXT_ENTRIES(SQLGetConnectAttr,
                   (SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                    SQLINTEGER* length_ptr),
                   (hdbc, attribute, value, buffer_length, length_ptr),
                   dm_released_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* c) {
                     return SQLGetConnectAttr_Internal(c, attribute, value, buffer_length, length_ptr, velto_kind);
                   }))
