#include "diag_field.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <sqlext.h>

#include "connection.h"
#include "diag.h"
#include "diag_read.h"
#include "driver_call.h"
#include "env.h"
#include "frame.h"
#include "info.h"
#include "inst/text_conv.h"
#include "owned.h"
#include "stmt/connection_hooks.h"
#include "text_across.h"

namespace {

using diag_field_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                                SQLSMALLINT*);
using error_fn = SQLRETURN(SQLHENV, SQLHDBC, SQLHSTMT, SQLPOINTER, SQLINTEGER*, SQLPOINTER, SQLSMALLINT,
                           SQLSMALLINT*);
using row_count_fn = SQLRETURN(SQLHSTMT, SQLLEN*);

constexpr char odbc3_origin[] = "ODBC 3.0";
constexpr char iso_origin[] = "ISO 9075";
constexpr SQLINTEGER max_length = 32767;

bool is_text_field(SQLSMALLINT identifier) {
  switch (identifier) {
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_DYNAMIC_FUNCTION:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      return true;
    default:
      return false;
  }
}

// One call: the handle read and what the caller asked for.
struct field_request {
  SQLHANDLE handle;
  diag_source source;
  SQLSMALLINT identifier;
  SQLPOINTER value;
  SQLSMALLINT buffer_length;
  SQLSMALLINT* string_length;
  char_kind kind;

  bool wide() const { return kind == char_kind_wide; }
  bool on_statement() const { return source.type == SQL_HANDLE_STMT; }
  connection_rec* conn() const { return source.conn; }
  driver_env_rec* driver() const { return source.conn != nullptr ? source.conn->driver_env : nullptr; }
  bool unicode_driver() const { return driver() != nullptr && driver()->unicode_driver != 0; }
  SQLRETURN last_rc() const { return __atomic_load_n(&source.head->last_rc, __ATOMIC_RELAXED); }

  void report_length(SQLINTEGER n) const {
    if (string_length != nullptr) *string_length = static_cast<SQLSMALLINT>(std::clamp<SQLINTEGER>(n, 0, max_length));
  }
};

// Text the manager answers itself (or emulates): cut to the buffer with a
// terminator, the whole length told, SQL_SUCCESS also when cut.
SQLRETURN own_text(const field_request& r, const char* text) {
  if (r.wide()) {
    SQLSMALLINT chars = 0;
    dm_StrCopyOut2_A2W(reinterpret_cast<const SQLCHAR*>(text), static_cast<SQLWCHAR*>(r.value), r.buffer_length,
                       &chars);
    r.report_length(chars);
    return SQL_SUCCESS;
  }
  const size_t n = std::strlen(text);
  if (r.value != nullptr && r.buffer_length > 0) {
    const size_t kept = std::min(n, static_cast<size_t>(r.buffer_length) - 1);
    std::memcpy(r.value, text, kept);
    static_cast<char*>(r.value)[kept] = '\0';
  }
  r.report_length(static_cast<SQLINTEGER>(n));
  return SQL_SUCCESS;
}

template <class Number>
SQLRETURN own_number(const field_request& r, Number n) {
  if (r.value != nullptr) std::memcpy(r.value, &n, sizeof n);
  return SQL_SUCCESS;
}

// SQL_DIAG_ROW_NUMBER is an SQLLEN, SQL_DIAG_COLUMN_NUMBER an SQLINTEGER;
// both are known of statements only.
SQLRETURN position_unknown(const field_request& r) {
  if (!r.on_statement()) return SQL_ERROR;
  if (r.identifier == SQL_DIAG_ROW_NUMBER) return own_number(r, SQLLEN{SQL_ROW_NUMBER_UNKNOWN});
  return own_number(r, SQLINTEGER{SQL_COLUMN_NUMBER_UNKNOWN});
}

// SQL_DIAG_CONNECTION_NAME and SQL_DIAG_SERVER_NAME: the data-source name as
// SQLGetInfo answers it, asked with the mutex still held. Whatever that call
// would queue on the connection is dropped: it would land among the very
// records being read and renumber them.
SQLRETURN data_source_name(const field_request& r) {
  connection_rec* conn = r.conn();
  if (conn == nullptr || !conn_is_connected(conn)) return own_text(r, "");
  // SQLGetInfo counts the bytes of wide text, this function its characters.
  const auto bytes = static_cast<SQLSMALLINT>(
      r.wide() ? std::min<SQLINTEGER>(r.buffer_length, max_length / SQLINTEGER(wchar_size)) * SQLINTEGER(wchar_size)
               : r.buffer_length);
  SQLSMALLINT length = 0;
  diag_rec* kept = conn->head.diag_list;
  conn->head.diag_list = nullptr;
  SQLRETURN rc = SQLGetInfo_Internal(conn, SQL_DATA_SOURCE_NAME, r.value, bytes, &length, r.kind);
  _veltodm_freesqlerrlist(conn->head.diag_list);
  conn->head.diag_list = kept;
  r.report_length(r.wide() ? length / SQLINTEGER(wchar_size) : length);
  return rc;
}

// How a driver function counts the text it writes: SQLGetDiagFieldW counts
// bytes of wide text, as ODBC has it; SQLErrorW counts characters.
enum class driver_counts { bytes, characters };

// Copies terminated wide text into the caller's buffer of capacity
// characters; true when cut.
bool copy_wide(const SQLWCHAR* text, SQLPOINTER value, SQLSMALLINT capacity) {
  const size_t n = std::wcslen(text);
  const size_t kept = std::min(n, static_cast<size_t>(capacity) - 1);
  std::memcpy(value, text, kept * wchar_size);
  static_cast<SQLWCHAR*>(value)[kept] = 0;
  return kept < n;
}

// Text a driver writes through ask(buffer, length, &written): straight into
// the caller's buffer where both count alike, else through a buffer of the
// driver's kind with room for all the caller can take, copied out and told in
// the caller's units. The buffer holds `length` characters of the driver's
// kind, so a Unicode driver that counted characters where bytes were meant
// still writes inside it; an 8-bit driver gets one byte more (see
// narrow_room_for_wide), so that a text it cuts without saying so is still
// known cut. A null value or a buffer without room asks the driver for the
// length alone.
template <class Ask>
SQLRETURN text_from_driver(const field_request& r, driver_counts counts, Ask&& ask) {
  const bool unicode = r.unicode_driver();
  const bool same_kind = unicode == r.wide();
  if (same_kind && (!unicode || counts == driver_counts::characters)) {
    return ask(r.value, r.buffer_length, r.string_length);
  }
  // Characters of the driver's kind (bytes of 8-bit text) that carry all the
  // caller's buffer takes.
  const SQLINTEGER room = unicode ? std::min<SQLINTEGER>(r.buffer_length, max_length / SQLINTEGER(wchar_size))
                                  : narrow_room_for_wide(r.buffer_length, max_length);
  const SQLINTEGER unit = unicode && counts == driver_counts::bytes ? SQLINTEGER(wchar_size) : 1;
  const SQLINTEGER given = room * unit;
  const bool length_only = r.value == nullptr || r.buffer_length <= 0;
  velto::owned<void> scratch;
  if (!length_only) {
    scratch.reset(std::calloc(static_cast<size_t>(given) + 1, unicode ? wchar_size : 1));
    if (scratch == nullptr) return SQL_ERROR;
  }
  SQLSMALLINT written = 0;
  SQLRETURN rc = ask(scratch.get(), static_cast<SQLSMALLINT>(given), &written);
  if (!rc_succeeded(rc)) return rc;
  bool cut;
  if (!unicode) {
    // A buffer without room is told the length alone, as the manager's own
    // text is: no cut.
    const widened_answer w = widen_driver_answer(static_cast<const char*>(scratch.get()), written, rc,
                                                 length_only ? nullptr : static_cast<SQLWCHAR*>(r.value),
                                                 r.buffer_length);
    cut = w.cut;
    r.report_length(w.length);
  } else {
    const SQLINTEGER count = written / unit;
    if (length_only) {
      r.report_length(same_kind ? count : caller_length_bound(count, r.kind));
      return rc;
    }
    const bool driver_cut = count + 1 > room;
    if (same_kind) {
      const auto* text = static_cast<const SQLWCHAR*>(scratch.get());
      cut = copy_wide(text, r.value, r.buffer_length);
      r.report_length(driver_cut ? count : static_cast<SQLINTEGER>(std::wcslen(text)));
    } else {
      const copied_text out = copy_driver_text(scratch.get(), driver_cut, count, r.value, r.buffer_length, r.kind);
      cut = out.cut;
      r.report_length(out.length);
    }
  }
  // The driver's text did not reach the caller whole.
  return cut && rc == SQL_SUCCESS ? SQLRETURN{SQL_SUCCESS_WITH_INFO} : rc;
}

// The driver's SQLGetDiagField: SQLGetDiagFieldW for a Unicode driver, else
// the plain entry, else the A entry.
driver_entry diag_field_entry(const field_request& r) { return driver_entry_for(r.conn(), dmf_SQLGetDiagField); }

SQLRETURN call_diag_field(const field_request& r, driver_entry e, SQLSMALLINT rec, SQLPOINTER value,
                          SQLSMALLINT length, SQLSMALLINT* written) {
  return driver_invoke<diag_field_fn>(r.driver(), &r.source.head->last_rc, e, r.source.type, r.source.driver_handle,
                                      rec, r.identifier, value, length, written);
}

// One field of the driver's record rec (0: its header).
SQLRETURN driver_field(const field_request& r, driver_entry e, SQLSMALLINT rec) {
  if (!is_text_field(r.identifier)) return call_diag_field(r, e, rec, r.value, r.buffer_length, r.string_length);
  return text_from_driver(r, driver_counts::bytes, [&](SQLPOINTER buffer, SQLSMALLINT length, SQLSMALLINT* written) {
    return call_diag_field(r, e, rec, buffer, length, written);
  });
}

// SQL_DIAG_NUMBER: the manager's records and the driver's, also when the
// driver cannot count its own.
SQLRETURN record_count(const field_request& r) {
  if (r.value == nullptr) return SQL_SUCCESS;
  own_number(r, SQLINTEGER{0});
  SQLINTEGER theirs = 0;
  if (r.driver() != nullptr) {
    driver_entry e = diag_field_entry(r);
    if (e && r.source.driver_handle != nullptr) {
      SQLRETURN rc = call_diag_field(r, e, 0, &theirs, 0, nullptr);
      if (rc != SQL_SUCCESS) return rc;
    } else if (!e && r.driver()->driver_odbc_version == odbc_v2 && r.last_rc() != SQL_SUCCESS) {
      // What SQLError would find: the one record a failed call leaves.
      theirs = 1;
    }
  }
  return own_number(r, SQLINTEGER{error_rec_count(r.source.head->diag_list) + theirs});
}

// The header fields a driver tells of an executed statement.
SQLRETURN statement_header(const field_request& r) {
  if (!r.on_statement() || !_veltodm_stmt_reports_row_count(r.handle)) return SQL_ERROR;
  if (driver_entry e = diag_field_entry(r)) return driver_field(r, e, 0);
  if (r.identifier != SQL_DIAG_ROW_COUNT) return SQL_ERROR;
  driver_entry row_count = driver_entry_for(r.conn(), dmf_SQLRowCount);
  if (!row_count) return SQL_ERROR;
  SQLLEN ignored = 0;
  return driver_invoke<row_count_fn>(r.driver(), &r.source.head->last_rc, row_count,
                                     static_cast<SQLHSTMT>(r.source.driver_handle),
                                     r.value != nullptr ? static_cast<SQLLEN*>(r.value) : &ignored);
}

SQLRETURN header_field(const field_request& r) {
  switch (r.identifier) {
    case SQL_DIAG_RETURNCODE:
      return own_number(r, r.last_rc());
    case SQL_DIAG_NUMBER:
      return record_count(r);
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
    case SQL_DIAG_DYNAMIC_FUNCTION:
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      return statement_header(r);
    default:
      return SQL_ERROR;
  }
}

SQLRETURN manager_field(const field_request& r, int rec) {
  const diag_rec* d = get_nth_error(r.source.head->diag_list, rec - 1);
  if (d == nullptr) return SQL_NO_DATA;
  switch (r.identifier) {
    case SQL_DIAG_SQLSTATE: {
      const char* state = _veltodm_getsqlstate(d, sqlerrmsg_tab);
      return own_text(r, state != nullptr ? state : "");
    }
    case SQL_DIAG_NATIVE:
      return own_number(r, SQLINTEGER{0});
    case SQL_DIAG_MESSAGE_TEXT: {
      const char* message = _veltodm_getsqlerrmsg(d, sqlerrmsg_tab);
      return own_text(r, message != nullptr ? message : "");
    }
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      return own_text(r, d->code >= ss_HY001 && d->code <= ss_IM014 ? odbc3_origin : iso_origin);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      return data_source_name(r);
    case SQL_DIAG_ROW_NUMBER:
    case SQL_DIAG_COLUMN_NUMBER:
      // The manager's records are about no row or column.
      return position_unknown(r);
    default:
      return SQL_ERROR;
  }
}

// The driver's first record read through its SQLError, for a driver without
// SQLGetDiagField. Each read takes the record off the driver's list.
SQLRETURN emulated_field(const field_request& r, SQLSMALLINT rec) {
  if (rec > 1) return SQL_NO_DATA;
  if (r.source.type == SQL_HANDLE_DESC) return SQL_INVALID_HANDLE;
  driver_entry e = driver_entry_for(r.conn(), dmf_SQLError);
  if (!e) return SQL_INVALID_HANDLE;
  SQLWCHAR state[6] = {};  // room for either kind
  SQLINTEGER native = 0;
  auto call_error = [&](SQLPOINTER message, SQLSMALLINT length, SQLSMALLINT* written) {
    const bool stmt = r.on_statement();
    return driver_invoke<error_fn>(r.driver(), &r.source.head->last_rc, e, SQLHENV{nullptr},
                                   stmt ? SQLHDBC{nullptr} : r.conn()->driver_hdbc,
                                   stmt ? static_cast<SQLHSTMT>(r.source.driver_handle) : SQLHSTMT{nullptr}, state,
                                   &native, message, length, written);
  };
  // The SQLSTATE as 8-bit text, when the call found a record.
  auto state_text = [&](char (&out)[6 * 4]) {
    if (r.unicode_driver()) {
      dm_StrCopyOut2_W2A(state, reinterpret_cast<SQLCHAR*>(out), sizeof out, nullptr);
    } else {
      std::memcpy(out, state, 5);
      out[5] = '\0';
    }
  };
  switch (r.identifier) {
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_NATIVE:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN: {
      const SQLRETURN rc = call_error(nullptr, 0, nullptr);
      const bool found = rc_succeeded(rc);
      if (!found) return r.identifier == SQL_DIAG_CLASS_ORIGIN || r.identifier == SQL_DIAG_SUBCLASS_ORIGIN
                             ? SQLRETURN{SQL_NO_DATA}
                             : rc;
      if (r.identifier == SQL_DIAG_NATIVE) {
        own_number(r, native);
        return rc;
      }
      char text[6 * 4] = {};
      state_text(text);
      if (r.identifier == SQL_DIAG_SQLSTATE) {
        own_text(r, text);
        return rc;
      }
      return own_text(r, std::strncmp(text, "IM", 2) == 0 ? odbc3_origin : iso_origin);
    }
    case SQL_DIAG_MESSAGE_TEXT:
      return text_from_driver(r, driver_counts::characters, call_error);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      return own_text(r, "");
    case SQL_DIAG_ROW_NUMBER:
    case SQL_DIAG_COLUMN_NUMBER:
      return position_unknown(r);
    default:
      return SQL_ERROR;
  }
}

// Record rec of the sequence: the manager's own first, then the driver's.
SQLRETURN record_field(const field_request& r, SQLSMALLINT rec) {
  const int own = error_rec_count(r.source.head->diag_list);
  if (rec <= own) return manager_field(r, rec);
  if (r.driver() == nullptr) return SQL_NO_DATA;
  const auto theirs = static_cast<SQLSMALLINT>(rec - own);
  if (driver_entry e = diag_field_entry(r)) {
    // A handle the driver never made has no records there.
    if (r.source.driver_handle == nullptr) return SQL_NO_DATA;
    return driver_field(r, e, theirs);
  }
  return emulated_field(r, theirs);
}

}  // namespace

extern "C" SQLRETURN SQLGetDiagField_Internal(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT rec_number,
                                              SQLSMALLINT identifier, SQLPOINTER value, SQLSMALLINT buffer_length,
                                              SQLSMALLINT* string_length, char_kind kind) {
  assert(dm_global_lock_held());
  const diag_source source = diag_source_of(handle_type, handle);
  if (source.head == nullptr) return SQL_INVALID_HANDLE;
  // Integer fields ignore the length, which callers fill with SQL_IS_INTEGER
  // and the like; text has none below zero.
  if (is_text_field(identifier) && buffer_length < 0) return SQL_ERROR;
  if (rec_number < 0) return SQL_ERROR;
  const field_request r{handle, source, identifier, value, buffer_length, string_length, kind};
  return rec_number == 0 ? header_field(r) : record_field(r, rec_number);
}

VELTO_TEXT_ENTRIES(SQLGetDiagField,
                   (SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT rec_number, SQLSMALLINT identifier,
                    SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT* string_length),
                   (handle_type, handle, rec_number, identifier, value, buffer_length, string_length),
                   dm_unchecked_frame(velto_trace, [&]() {
                     return SQLGetDiagField_Internal(handle_type, handle, rec_number, identifier, value,
                                                     buffer_length, string_length, velto_kind);
                   }))
