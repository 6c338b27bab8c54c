/*
 * Sets and reads the options of one connection, deciding for each call whether the manager or the
 * loaded driver answers it. A set call passes a check of the connection state, then the trace
 * options are settled here, then a connected driver gets the value, and after its success
 * keep_option may record it in the connection. Driver options set before connecting go to the
 * stored-option list instead. A read is answered from the trace state, the connection record or
 * the driver, tried in that order. The global mutex is taken for short stretches, around the
 * shared trace state and the pending-statement check.
 */
#include "connect_option.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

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
#include "trace/trace_file.h"

namespace {

using set_option_fn = SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLULEN);
using set_attr_fn = SQLRETURN(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using get_option_fn = SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLPOINTER);
using get_attr_fn = SQLRETURN(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);

constexpr SQLUSMALLINT first_driver_option = SQL_CONNECT_OPT_DRVR_START;
// Text answers of the driver are taken in a buffer this many characters long.
constexpr SQLINTEGER driver_text_chars = connect_option_text_capacity;

using owned_text = velto::owned<void>;

// Queues the diagnostic on the connection and yields SQL_ERROR, so a caller can leave in one
// statement.
SQLRETURN refuse(connection_rec* conn, sqlstate_id code) {
  dm_push_diag(&conn->head, code);
  return SQL_ERROR;
}

// Values that are the address of text, converted for a driver of the other kind.
bool is_text_option(SQLUSMALLINT option) {
  return option == SQL_TRANSLATE_DLL || option == SQL_CURRENT_QUALIFIER || is_text_connect_option(option);
}

// Options the driver's ODBC 3 function receives as numbers, with length 0.
bool is_numeric_option(SQLUSMALLINT option) {
  // An option not listed here is set with length SQL_NTS and read with a text buffer length,
  // driver options included.
  switch (option) {
    case SQL_ACCESS_MODE:
    case SQL_AUTOCOMMIT:
    case SQL_LOGIN_TIMEOUT:
    case SQL_TRANSLATE_OPTION:
    case SQL_TXN_ISOLATION:
    case SQL_ODBC_CURSORS:
    case SQL_QUIET_MODE:
    case SQL_PACKET_SIZE:
      return true;
    default:
      return false;
  }
}

// Options an ODBC 2 call cannot carry over to the driver's ODBC 3 function.
bool refused_through_attr(SQLUSMALLINT option) {
  // Both callers test this after the driver's function has been picked, so a driver reached
  // through its ODBC 2 function still receives these options.
  return option == 4 || option == 113 || option == 1209 || option == 10001 || option == 10014;
}

bool is_form_of(const driver_entry& e, dm_func_index plain) {
  // An empty entry gives false, which sends a missing function down the call_driver branch of the
  // callers.
  return e && (e.index == plain || e.index == wide_form_of(plain) || e.index == narrow_form_of(plain));
}

bool statement_holds_connection(connection_rec* conn) {
  // The caller runs with the mutex released, so it is taken just for this look and dropped on
  // return.
  global_lock_guard lock;
  return _veltodm_conn_statement_pending(conn);
}

SQLRETURN set_trace(connection_rec* conn, SQLULEN value) {
  // The low 32 bits alone decide: 0x100000001 is read as 1 and turns tracing on.
  switch (static_cast<uint32_t>(value)) {
    case SQL_OPT_TRACE_OFF: {
      global_lock_guard lock;
      trace_stop();
      return SQL_SUCCESS;
    }
    case SQL_OPT_TRACE_ON: {
      global_lock_guard lock;
      trace_start();
      return SQL_SUCCESS;
    }
    default:
      return refuse(conn, ss_HY024);
  }
}

SQLRETURN set_trace_file(connection_rec* conn, SQLULEN value, char_kind kind) {
  const void* name = reinterpret_cast<const void*>(value);
  const bool empty = name == nullptr || (kind == char_kind_wide ? *static_cast<const SQLWCHAR*>(name) == 0
                                                                : *static_cast<const char*>(name) == '\0');
  // A null address and a zero-length name are refused alike, before anything is converted or
  // locked.
  if (empty) return refuse(conn, ss_S1009);
  owned_text converted;
  if (kind == char_kind_wide) {
    // The trace file name is handed on as UTF-8, so wide text is converted first, outside the
    // mutex. The converted copy is freed when this function returns.
    converted.reset(dm_SQL_WtoU8(static_cast<const SQLWCHAR*>(name), SQL_NTS));
    if (converted == nullptr) return refuse(conn, ss_S1001);
    name = converted.get();
  }
  // The flag test and the change of name share one hold of the mutex, because set_trace starts
  // tracing under the same mutex and could otherwise slip in between.
  global_lock_guard lock;
  // The open file keeps its name while it is written.
  if (ODBCSharedTraceFlag) return refuse(conn, ss_IM013);
  trace_set_filename(static_cast<const char*>(name));
  return SQL_SUCCESS;
}

// Hands an option to the connected driver in its kind and through the form the
// ODBC 2/3 rule picks.
SQLRETURN send_option(connection_rec* conn, SQLUSMALLINT option, SQLULEN value, char_kind kind) {
  // Declared at function level so that converted text outlives the driver call that reads it.
  owned_text converted;
  // A zero value is passed on as it is, since there is no text behind it to convert.
  if (is_text_option(option) && value != 0 && kind != driver_char_kind(conn->driver_env)) {
    converted.reset(text_in_other_kind(reinterpret_cast<const void*>(value), SQL_NTS, kind));
    if (converted == nullptr) return refuse(conn, ss_S1001);
    value = reinterpret_cast<SQLULEN>(converted.get());
  }
  driver_entry e = driver_entry_2or3(conn, dmf_SQLSetConnectOption, dmf_SQLSetConnectAttr);
  // The picked entry fixes the argument list: the ODBC 3 function takes a pointer and a length,
  // the ODBC 2 function a bare number. Calling one with the other's signature would be undefined
  // behaviour.
  if (is_form_of(e, dmf_SQLSetConnectAttr)) {
    if (refused_through_attr(option)) return refuse(conn, ss_IM001);
    // Option 102 goes out with length 0, while 109 goes out with SQL_NTS so that the driver finds
    // the end of the text itself.
    return driver_invoke<set_attr_fn>(conn->driver_env, &conn->head.last_rc, e, conn->driver_hdbc, SQLINTEGER{option},
                                      reinterpret_cast<SQLPOINTER>(value),
                                      SQLINTEGER{is_numeric_option(option) ? 0 : SQL_NTS});
  }
  return call_driver<set_option_fn>(conn, &conn->head, e, {}, conn->driver_hdbc, option, value);
}

// Records what the manager gives a driver loaded later; only 101 and 102 are
// kept once connected, since the driver itself holds the rest.
SQLRETURN keep_option(connection_rec* conn, SQLUSMALLINT option, SQLULEN value, char_kind kind) {
  // These two are recorded in either state, so a value changed while connected is still there for
  // _veltodm_dbcdelayset to replay on a later connect.
  switch (option) {
    case SQL_ACCESS_MODE:
      conn->access_mode = value;
      return SQL_SUCCESS;
    case SQL_AUTOCOMMIT:
      conn->autocommit = value;
      return SQL_SUCCESS;
  }
  if (conn_is_connected(conn)) return SQL_SUCCESS;
  // Options without a case here are accepted and not recorded.
  switch (option) {
    case SQL_LOGIN_TIMEOUT:
      conn->login_timeout = value;
      break;
    case SQL_TXN_ISOLATION:
      conn->txn_isolation = value;
      break;
    case SQL_ODBC_CURSORS:
      conn->odbc_cursors = value;
      break;
    case SQL_QUIET_MODE:
      conn->quiet_mode = value;
      break;
    case SQL_PACKET_SIZE:
      conn->packet_size = value;
      break;
    case SQL_CURRENT_QUALIFIER: {
      void* copy = nullptr;
      if (value != 0) {
        // The copy is made before the old catalog is freed, so running out of memory leaves the
        // earlier value in place. A zero value clears the catalog.
        copy = copy_option_text(reinterpret_cast<const void*>(value), kind);
        if (copy == nullptr) return refuse(conn, ss_S1001);
      }
      std::free(conn->current_catalog);
      conn->current_catalog = copy;
      // The kind is stored with the text because the replay may run for a caller of the other
      // kind.
      conn->current_catalog_kind = kind;
      break;
    }
  }
  return SQL_SUCCESS;
}

void put_number(SQLPOINTER value, SQLULEN number) {
  // The full width of SQLULEN is written, so the caller's buffer must hold all of it; a smaller
  // integer there would be overrun. Copying bytes puts no alignment demand on the buffer, and a
  // null address is skipped.
  if (value != nullptr) std::memcpy(value, &number, sizeof number);
}

// Copies text of the caller's kind, cut to capacity characters with its
// terminator; true when it had to be cut.
bool copy_bounded(const void* text, SQLPOINTER value, SQLINTEGER capacity, char_kind kind) {
  // With no room even for a terminator nothing is written, and the text counts as cut.
  if (value == nullptr || capacity <= 0) return true;
  if (kind == char_kind_wide) {
    const auto* from = static_cast<const SQLWCHAR*>(text);
    size_t n = std::wcslen(from);
    // One character is kept back for the terminator: with capacity 4, "abcdef" gives "abc" and
    // true, and with capacity 7 it fits whole and gives false.
    size_t fit = std::min<size_t>(n, static_cast<size_t>(capacity) - 1);
    std::memcpy(value, from, fit * sizeof(SQLWCHAR));
    static_cast<SQLWCHAR*>(value)[fit] = 0;
    return fit < n;
  }
  const auto* from = static_cast<const char*>(text);
  size_t n = std::strlen(from);
  size_t fit = std::min<size_t>(n, static_cast<size_t>(capacity) - 1);
  std::memcpy(value, from, fit);
  static_cast<char*>(value)[fit] = '\0';
  return fit < n;
}

SQLSMALLINT capacity16(SQLINTEGER capacity) {
  // A plain cast would turn 40000 into a negative 16-bit count; the clamp gives 32767, and -5
  // becomes 0.
  return static_cast<SQLSMALLINT>(std::clamp<SQLINTEGER>(capacity, 0, 32767));
}

SQLRETURN get_trace_file(SQLPOINTER value, char_kind kind, SQLINTEGER capacity) {
  char* name;
  {
    // The mutex covers just the fetch of the name; the conversion and copying below work without
    // it.
    global_lock_guard lock;
    name = trace_get_filename();
  }
  // Takes ownership ahead of the early return below, so the name is freed on every path.
  owned_text owned(name);
  const char* text = name != nullptr ? name : "";
  if (value == nullptr || capacity <= 0) return SQL_SUCCESS;
  if (kind == char_kind_wide) {
    dm_StrCopyOut2_U8toW(text, static_cast<SQLWCHAR*>(value), static_cast<uint64_t>(capacity), nullptr);
  } else {
    copy_bounded(text, value, capacity, kind);
  }
  return SQL_SUCCESS;
}

// Asks the connected driver. The text options 106 and 109 come through a
// buffer of the driver's kind whenever that kind differs from the caller's or
// the caller's buffer is shorter than what the driver may write, and are then
// copied out within the caller's capacity. An 8-bit driver answering a wide
// caller is told of room for the bytes of every character the caller holds;
// an ODBC 2 driver, told nothing, may write its longest text all the same.
SQLRETURN ask_driver(connection_rec* conn, SQLUSMALLINT option, SQLPOINTER value, char_kind kind, SQLINTEGER capacity) {
  const bool text = option == SQL_TRANSLATE_DLL || option == SQL_CURRENT_QUALIFIER;
  const char_kind theirs = driver_char_kind(conn->driver_env);
  // Without a scratch buffer the driver writes straight into the caller's memory, which is right
  // for numbers and for text of the same kind with at least 256 characters of room.
  const bool scratch_needed = text && value != nullptr && (kind != theirs || capacity < driver_text_chars);
  const bool widen = kind == char_kind_wide && theirs == char_kind_narrow;
  const SQLINTEGER room = widen ? narrow_room_for_wide(capacity, 32767) : driver_text_chars;
  owned_text scratch;
  SQLPOINTER target = value;
  if (scratch_needed) {
    const size_t unit = theirs == char_kind_wide ? sizeof(SQLWCHAR) : 1;
    // The size is the larger of the announced room and 256, plus one unit. With room 100 that
    // makes 257 units, enough for an ODBC 2 driver that writes 256. The zero fill leaves a
    // terminator behind whatever the driver wrote within the size.
    scratch.reset(std::calloc(static_cast<size_t>(std::max(room, driver_text_chars)) + 1, unit));
    if (scratch == nullptr) return refuse(conn, ss_HY001);
    target = scratch.get();
  }

  driver_entry e = driver_entry_2or3(conn, dmf_SQLGetConnectOption, dmf_SQLGetConnectAttr);
  SQLRETURN rc;
  if (is_form_of(e, dmf_SQLGetConnectAttr)) {
    if (refused_through_attr(option)) return refuse(conn, ss_IM001);
    // No length is asked for; the copying below finds the end of the text by its terminator.
    rc = driver_invoke<get_attr_fn>(conn->driver_env, &conn->head.last_rc, e, conn->driver_hdbc, SQLINTEGER{option},
                                    target, SQLINTEGER{is_numeric_option(option) ? 0 : room},
                                    static_cast<SQLINTEGER*>(nullptr));
  } else {
    rc = call_driver<get_option_fn>(conn, &conn->head, e, {}, conn->driver_hdbc, option, target);
  }
  // Either the answer is already in the caller's buffer or the driver failed, and then the
  // caller's text buffer stays untouched.
  if (!scratch_needed || !rc_succeeded(rc)) return rc;

  bool cut;
  // Three pairs of kinds remain: equal, narrow driver with wide caller, and wide driver with
  // narrow caller. Each branch reports whether text was lost.
  if (kind == theirs) {
    cut = copy_bounded(scratch.get(), value, capacity, kind);
  } else if (widen) {
    cut = widen_driver_answer(static_cast<const char*>(scratch.get()), -1, rc, static_cast<SQLWCHAR*>(value),
                                capacity)
              .cut;
  } else {
    cut = dm_StrCopyOut2_W2A(static_cast<const SQLWCHAR*>(scratch.get()), static_cast<SQLCHAR*>(value),
                             capacity16(capacity), nullptr) != 0;
  }
  if (!cut) return rc;
  // The cut happened in the manager, so the driver's own diagnostics may not mention it and the
  // warning is added here.
  dm_push_diag(&conn->head, ss_01004);
  return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

extern "C" SQLRETURN _veltodm_SetConnectOption(connection_rec* conn, SQLUSMALLINT option, SQLULEN value,
                                               char_kind kind) {
  // The state is checked before the option is acted on, so a connection in conn_need_data refuses
  // even the trace options.
  switch (conn->state) {
    case conn_allocated:
      // The translation options need a live connection and are not kept for a later one.
      if (option == SQL_TRANSLATE_DLL || option == SQL_TRANSLATE_OPTION) return refuse(conn, ss_08003);
      // Kept for the driver's next load, also while the last one is still
      // loaded after a disconnect: the load replays the whole list.
      if (option >= first_driver_option) {
        if (_veltodm_drvopt_store(conn, option, value, kind) != 0) return refuse(conn, ss_S1001);
        return SQL_SUCCESS;
      }
      break;
    case conn_need_data:
      return refuse(conn, ss_S1010);
    case conn_connected:
    case conn_stmt_allocated:
      // The choice of cursor library has to be made before connecting.
      if (option == SQL_ODBC_CURSORS) return refuse(conn, ss_08002);
      break;
  }
  if (statement_holds_connection(conn)) return refuse(conn, ss_S1010);
  // Both trace options return here, ahead of the driver call, whether or not a driver is
  // connected.
  if (option == SQL_OPT_TRACE) return set_trace(conn, value);
  if (option == SQL_OPT_TRACEFILE) return set_trace_file(conn, value, kind);

  SQLRETURN rc = SQL_SUCCESS;
  if (conn_is_connected(conn)) {
    // The driver is asked first, so a value it refuses is not recorded and the record does not
    // drift from the driver's setting.
    rc = send_option(conn, option, value, kind);
    if (!rc_succeeded(rc)) return rc;
  }
  SQLRETURN kept = keep_option(conn, option, value, kind);
  // A driver's SQL_SUCCESS_WITH_INFO survives when keeping succeeds; a failure to keep the value
  // replaces it.
  return kept == SQL_SUCCESS ? rc : kept;
}

extern "C" SQLRETURN _veltodm_GetConnectOption(connection_rec* conn, SQLUSMALLINT option, SQLPOINTER value,
                                               char_kind kind, SQLINTEGER capacity) {
  switch (conn->state) {
    case conn_allocated:
      // Before connecting, options 101 to 105 can be read; 109, for one, gives 08003 even if a
      // catalog has been set.
      if (option < SQL_ACCESS_MODE || option > SQL_OPT_TRACEFILE) return refuse(conn, ss_08003);
      break;
    case conn_need_data:
      return refuse(conn, ss_S1010);
    default:
      break;
  }
  if (option == SQL_OPT_TRACE) {
    SQLULEN on;
    {
      global_lock_guard lock;
      // The flag is read under the mutex, but the caller's memory is written after it is released.
      on = ODBCSharedTraceFlag ? SQL_OPT_TRACE_ON : SQL_OPT_TRACE_OFF;
    }
    put_number(value, on);
    return SQL_SUCCESS;
  }
  if (option == SQL_OPT_TRACEFILE) return get_trace_file(value, kind, capacity);
  if (!conn_is_connected(conn)) {
    // An option without a case succeeds and leaves the caller's buffer as it was.
    switch (option) {
      case SQL_ACCESS_MODE:
        put_number(value, conn->access_mode);
        break;
      case SQL_AUTOCOMMIT:
        put_number(value, conn->autocommit);
        break;
      case SQL_LOGIN_TIMEOUT:
        put_number(value, conn->login_timeout);
        break;
    }
    return SQL_SUCCESS;
  }
  return ask_driver(conn, option, value, kind, capacity);
}

VELTO_TEXT_ENTRIES(SQLSetConnectOption, (SQLHDBC hdbc, SQLUSMALLINT option, SQLULEN value), (hdbc, option, value),
                   dm_released_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* c) {
                     return _veltodm_SetConnectOption(c, option, value, velto_kind);
                   }))

VELTO_TEXT_ENTRIES(SQLGetConnectOption, (SQLHDBC hdbc, SQLUSMALLINT option, SQLPOINTER value), (hdbc, option, value),
                   dm_released_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* c) {
                     // The ODBC 2 function has no length argument, so the default capacity of 256
                     // characters applies.
                     return _veltodm_GetConnectOption(c, option, value, velto_kind);
                   }))
