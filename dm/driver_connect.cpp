#include "driver_connect.h"

#include <odbcinst.h>
#include <sqlext.h>
#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "connect.h"
#include "connection.h"
#include "connstr.h"
#include "diag.h"
#include "dialog.h"
#include "driver_call.h"
#include "driver_load.h"
#include "env.h"
#include "filedsn_connect.h"
#include "frame.h"
#include "text_bridge.h"
#include "inst/text_conv.h"
#include "trace_config.h"

namespace {

using velto::allocate_text;
using velto::bounded_length;
using velto::is_wide;
using velto::kind_of;
using velto::owned;
using velto::terminate_within;

constexpr const char odbc_section[] = "ODBC";
constexpr const char default_dsn[] = "default";
// Used when the caller gives no output buffer: the driver still wants one, and
// a SAVEFILE still needs the completed string.
constexpr size_t internal_output_bytes = 8192;
constexpr size_t merge_buffer_bytes = 8192;
constexpr size_t driver_name_max = 1023;
constexpr size_t dsn_name_max = 32;
constexpr size_t length_max = 32767;

// C is SQLCHAR or SQLWCHAR, the caller's or the driver's kind of text.
template <class C>
using text_of = std::conditional_t<is_wide<C>, std::wstring, std::string>;

using driver_connect_narrow = SQLRETURN(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                        SQLSMALLINT*, SQLUSMALLINT);
using driver_connect_wide = SQLRETURN(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                      SQLSMALLINT*, SQLUSMALLINT);

bool bad_length(SQLSMALLINT length) { return length < 0 && length != SQL_NTS; }

SQLRETURN refuse(connection_rec* conn, sqlstate_id state) {
  dm_push_diag(&conn->head, state);
  return SQL_ERROR;
}

// The caller's text (length in characters, or SQL_NTS) as far as it fits in
// capacity characters with a terminator. Returns the characters copied.
template <class C>
size_t copy_text(C* buffer, size_t capacity, const C* text, SQLSMALLINT length) {
  assert(capacity > 0);
  size_t n = 0;
  if (text != nullptr)
    n = length == SQL_NTS ? bounded_length(text, capacity - 1) : std::min<size_t>(length, capacity - 1);
  if (n > 0) std::memcpy(buffer, text, n * sizeof(C));
  buffer[n] = 0;
  return n;
}

// Lengths are reported in bytes; a wide string of 8192 characters would not
// fit 16 bits, so the length stops at the largest that does.
template <class C>
SQLSMALLINT length_in_bytes(size_t chars) {
  return static_cast<SQLSMALLINT>(std::min(chars * sizeof(C), length_max));
}

// File names are held as 8-bit text: the caller's own bytes for an 8-bit
// caller, UTF-8 for a wide one.
template <class C>
text_of<C> in_caller_kind(const std::string& text) {
  if constexpr (is_wide<C>) {
    owned<SQLWCHAR> wide(dm_SQL_U8toW(text.c_str(), SQL_NTS));
    if (!wide) throw std::bad_alloc();
    return text_of<C>(wide.get());
  } else {
    return text;
  }
}

// Appends the whole key or nothing: a key cut short would name another file,
// and one after a "{" the string leaves open would be read as part of the
// value before it.
template <class C>
size_t append_whole(C* buffer, size_t capacity, size_t used, const text_of<C>& key) {
  if (used + key.size() + 1 > capacity || velto::ends_in_open_run(buffer, used)) return used;
  std::memcpy(buffer + used, key.data(), key.size() * sizeof(C));
  used += key.size();
  buffer[used] = 0;
  return used;
}

// One call, with what its steps learn from the connection string.
template <class C>
struct driver_connect_call {
  connection_rec* conn;
  SQLHWND window;
  const C* in;  // the caller's string, then the merged or edited one
  SQLSMALLINT in_len;
  C* out;
  SQLSMALLINT out_max;
  SQLSMALLINT* out_len;
  SQLUSMALLINT completion;

  UWORD saved_mode = ODBC_BOTH_DSN;
  owned_image image{};
  bool has_savefile = false;
  std::string savefile{};
  bool merged = false;
  std::string filedsn{};
  bool has_dsn = false;
  std::string dsn{};
  bool has_driver = false;
  std::string driver{};
  owned<C> merge_text{};
  owned<C> dialog_text{};
};

// The pool half. True with *rc set when it decided the call.
template <class C>
bool connect_from_pool(driver_connect_call<C>& c, SQLRETURN* rc) {
  if (c.completion != SQL_DRIVER_NOPROMPT) {
    *rc = refuse(c.conn, ss_HY110);
    return true;
  }
  // The key is the string as the caller gave it, before any file is merged.
  // A null string is the empty one, as it parses: as an absent key it would
  // match an entry that carries no keys at all.
  owned<char> key;
  if (c.in == nullptr)
    key.reset(strdup(""));
  else if constexpr (is_wide<C>)
    key.reset(dm_SQL_WtoU8(c.in, c.in_len));
  else
    key.reset(c.in_len == SQL_NTS ? strdup(reinterpret_cast<const char*>(c.in))
                                  : strndup(reinterpret_cast<const char*>(c.in), size_t(c.in_len)));
  if (!key) throw std::bad_alloc();
  pool_set_keys(c.conn, nullptr, nullptr, nullptr, key.release());
  if (!connect_take_pooled(c.conn, nullptr, nullptr, nullptr, c.conn->cp_connstr, rc)) return false;
  if (rc_succeeded(*rc) && c.out != nullptr && c.out_max > 0) {
    size_t chars = copy_text(c.out, size_t(c.out_max), c.in, c.in_len);
    if (c.out_len != nullptr) *c.out_len = length_in_bytes<C>(chars);
  }
  return true;
}

// A FILEDSN ahead of any DSN is merged into the string: the file's keys go
// into the image and the merged string replaces the input.
template <class C>
SQLRETURN merge_file_dsn(driver_connect_call<C>& c) {
  bool from_file = false;
  velto::for_each_pair(c.image.get(), odbc_section, [&](const char* key, const char* value) {
    if (strcasecmp(key, "DSN") == 0) return 1;
    if (strcasecmp(key, "FILEDSN") != 0) return 0;
    from_file = true;
    c.filedsn = value != nullptr ? value : "";
    return 1;
  });
  if (!from_file) return SQL_SUCCESS;
  constexpr size_t capacity = merge_buffer_bytes / sizeof(C);
  c.merge_text = allocate_text<C>(capacity);
  if (_veltodm_cfg_merge_filedsn(c.image.get(), c.filedsn.c_str(), c.merge_text.get(), merge_buffer_bytes,
                                 is_wide<C>) != 0)
    return refuse(c.conn, ss_IM015);
  c.merged = true;
  c.in = c.merge_text.get();
  if (c.in_len != SQL_NTS) c.in_len = SQLSMALLINT(bounded_length(c.in, capacity));
  return SQL_SUCCESS;
}

// DRIVER and DSN as the image holds them now; a key the image lacks leaves
// what an earlier look found.
template <class C>
void take_names(driver_connect_call<C>& c, size_t dsn_max) {
  if (const char* value = connstr_value(c.image.get(), "DRIVER")) {
    c.has_driver = true;
    c.driver.assign(value, strnlen(value, driver_name_max));
  }
  if (const char* value = connstr_value(c.image.get(), "DSN")) {
    c.has_dsn = true;
    c.dsn.assign(value, strnlen(value, dsn_max));
  }
}

// Shows the connect dialog. SQL_SUCCESS goes on (with the edited string, or
// unchanged when there is no dialog); any other result ends the call.
template <class C>
SQLRETURN prompt(driver_connect_call<C>& c) {
  constexpr size_t capacity = dialog_buffer_bytes / sizeof(C);
  c.dialog_text = allocate_text<C>(capacity);
  copy_text(c.dialog_text.get(), capacity, c.in, c.in_len);
  switch (_veltodm_drvconn_dialog(c.conn, c.window, c.dialog_text.get(), kind_of<C>, c.completion,
                                  &c.saved_mode)) {
    case dialog_outcome::absent:
      return SQL_SUCCESS;
    case dialog_outcome::cancelled:
      return SQL_NO_DATA;
    case dialog_outcome::failed:
      return SQL_ERROR;
    case dialog_outcome::edited:
      break;
  }
  // The user has answered: the driver must not ask again.
  c.completion = SQL_DRIVER_NOPROMPT;
  c.in = c.dialog_text.get();
  if (c.in_len != SQL_NTS) c.in_len = SQLSMALLINT(bounded_length(c.in, capacity));
  if (_veltodm_cfg_parse_str(c.image.get(), c.in, SQL_NTS, is_wide<C>) != 0) return refuse(c.conn, ss_HY001);
  // A name the user typed is taken whole.
  take_names(c, SIZE_MAX);
  return SQL_SUCCESS;
}

// The completed string's keys the manager adds for the caller, in its kind.
template <class C>
std::vector<text_of<C>> added_keys(const driver_connect_call<C>& c) {
  std::vector<text_of<C>> keys;
  if (c.merged) keys.push_back(in_caller_kind<C>(";FILEDSN=" + c.filedsn));
  if (c.has_savefile) keys.push_back(in_caller_kind<C>(";SAVEFILE=" + c.savefile));
  return keys;
}

// The driver's SQLDriverConnect in its kind D, and what follows its success.
template <class C, class D>
SQLRETURN connect_driver(driver_connect_call<C>& c, SQLSMALLINT out_cap, SQLRETURN loaded) {
  connection_rec* conn = c.conn;
  velto::driver_text<C, D, SQLSMALLINT> text;
  text.prepare(c.in, c.in_len, c.out, out_cap > 0 ? size_t(out_cap) : 0);
  owned<D> internal_out;
  if (text.out == nullptr) {
    internal_out = allocate_text<D>(text.out_units);
    text.out = internal_out.get();
  }
  // Made before the driver connects, so that no allocation can fail after it.
  std::vector<text_of<C>> keys = added_keys(c);

  SQLSetConfigMode(c.saved_mode);
  SQLRETURN rc = connect_call_driver<std::conditional_t<is_wide<D>, driver_connect_wide, driver_connect_narrow>>(
      conn, dmf_SQLDriverConnect, c.window, const_cast<D*>(text.in), text.in_len, text.out,
      std::is_same_v<C, D> ? out_cap : text.told, c.out_len,
      c.completion);
  if (!rc_succeeded(rc)) return rc;

  text.terminate();
  if (internal_out) terminate_within(internal_out.get(), text.out_units);
  bool cut = false;  // the caller's buffer could not take what the driver gave whole
  if (c.out != nullptr && c.out_max > 0) {
    size_t capacity = size_t(c.out_max);
    cut = text.copy_back(c.out, c.out_max, rc);
    terminate_within(c.out, capacity);
    size_t used = bounded_length(c.out, capacity);
    for (const text_of<C>& key : keys) used = append_whole(c.out, capacity, used, key);
    if (c.out_len != nullptr) *c.out_len = length_in_bytes<C>(used);
  }
  rc = connect_established(conn, rc, loaded, kind_of<C>);
  if (cut && rc == SQL_SUCCESS) {
    dm_push_diag(&conn->head, ss_01004);
    rc = SQL_SUCCESS_WITH_INFO;
  }
  if (c.has_savefile) {
    // Without room for it the driver gave no string to save.
    bool saved = text.out_units > 0 &&
                 _veltodm_cfg_savefile(c.savefile.c_str(), text.out, conn->driver_env->unicode_driver) == 0;
    if (!saved) {
      dm_push_diag(&conn->head, ss_01S08);
      rc = SQL_SUCCESS_WITH_INFO;
    }
  }
  return rc;
}

template <class C>
SQLRETURN driver_connect(driver_connect_call<C>& c) {
  connection_rec* conn = c.conn;
  if (bad_length(c.in_len) || bad_length(c.out_max)) return refuse(conn, ss_S1090);
  if (conn->state != conn_allocated) return refuse(conn, ss_08002);
  SQLGetConfigMode(&c.saved_mode);

  config_image* parsed = nullptr;
  if (_veltodm_cfg_init_str(&parsed, c.in, c.in_len, is_wide<C>) != 0) return refuse(conn, ss_HY001);
  c.image.reset(parsed);
  if (const char* value = connstr_value(c.image.get(), "SAVEFILE")) {
    c.has_savefile = true;
    c.savefile = value;
  }

  SQLRETURN rc;
  if (conn->env->connection_pooling != 0 && !c.has_savefile && connect_from_pool(c, &rc)) return rc;

  SQLSMALLINT out_cap = c.out != nullptr ? c.out_max : SQLSMALLINT(internal_output_bytes / sizeof(C));
  if ((rc = merge_file_dsn(c)) != SQL_SUCCESS) return rc;
  take_names(c, dsn_name_max);

  bool named = c.has_dsn || c.has_driver;
  switch (c.completion) {
    case SQL_DRIVER_NOPROMPT:
      if (!named) return refuse(conn, ss_IM007);
      break;
    case SQL_DRIVER_COMPLETE:
    case SQL_DRIVER_COMPLETE_REQUIRED:
      if (!named && (rc = prompt(c)) != SQL_SUCCESS) return rc;
      break;
    case SQL_DRIVER_PROMPT:
      if ((rc = prompt(c)) != SQL_SUCCESS) return rc;
      break;
    default:
      return refuse(conn, ss_S1110);
  }

  SQLRETURN loaded = load_named_driver(conn, c.has_dsn ? c.dsn : std::string(), c.driver, kind_of<C>);
  if (!rc_succeeded(loaded)) return loaded;
  // A connection saved as a file data source is never parked.
  if (c.has_savefile) conn->cp_timeout = 0;

  if (conn->driver_env->unicode_driver == 1) return connect_driver<C, SQLWCHAR>(c, out_cap, loaded);
  return connect_driver<C, SQLCHAR>(c, out_cap, loaded);
}

template <class C>
SQLRETURN run(connection_rec* conn, SQLHWND window, SQLPOINTER in, SQLSMALLINT in_len, SQLPOINTER out,
              SQLSMALLINT out_max, SQLSMALLINT* out_len, SQLUSMALLINT completion) {
  driver_connect_call<C> c{.conn = conn,
                           .window = window,
                           .in = static_cast<const C*>(in),
                           .in_len = in_len,
                           .out = static_cast<C*>(out),
                           .out_max = out_max,
                           .out_len = out_len,
                           .completion = completion};
  return driver_connect(c);
}

}  // namespace

SQLRETURN load_named_driver(connection_rec* conn, const std::string& dsn_name, std::string driver, char_kind kind) {
  // An empty DSN names no section: reading one would answer the list of
  // section names, so the default data source stands in and tracing stays.
  const bool names_dsn = !dsn_name.empty();
  const char* dsn = names_dsn ? dsn_name.c_str() : default_dsn;
  if (names_dsn) _veltodm_con_settracing(conn, dsn, SQL_NTS, kind);
  dsn_load_switches switches = read_dsn_load_switches(dsn);
  // An empty DRIVER (as a merged file without one leaves) names no driver.
  if (driver.empty()) driver = profile_value(dsn, "Driver", "odbc.ini");
  if (driver.empty()) return refuse(conn, ss_IM002);
  return _veltodm_driverload(dsn, driver.c_str(), conn, switches.thread_safe, switches.unload_safe, kind);
}

extern "C" SQLRETURN SQLDriverConnect_Internal(connection_rec* conn, SQLHWND window, SQLPOINTER in,
                                               SQLSMALLINT in_len, SQLPOINTER out, SQLSMALLINT out_max,
                                               SQLSMALLINT* out_len, SQLUSMALLINT completion, char_kind kind) {
  SQLRETURN rc;
  try {
    rc = kind == char_kind_wide ? run<SQLWCHAR>(conn, window, in, in_len, out, out_max, out_len, completion)
                                : run<SQLCHAR>(conn, window, in, in_len, out, out_max, out_len, completion);
  } catch (const std::bad_alloc&) {
    rc = refuse(conn, ss_HY001);
  }
  return connect_settle_pool(conn, rc);
}

VELTO_TEXT_ENTRIES(SQLDriverConnect,
                   (SQLHDBC hdbc, SQLHWND window, velto_char* in, SQLSMALLINT in_len, velto_char* out,
                    SQLSMALLINT out_max, SQLSMALLINT* out_len, SQLUSMALLINT completion),
                   (hdbc, window, in, in_len, out, out_max, out_len, completion),
                   dm_held_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* conn) {
                     return SQLDriverConnect_Internal(conn, window, in, in_len, out, out_max, out_len,
                                                      completion, velto_kind);
                   }))
