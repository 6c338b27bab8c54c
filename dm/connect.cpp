#include "connect.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <strings.h>

#include "connection.h"
#include "diag.h"
#include "driver_call.h"
#include "driver_load.h"
#include "env.h"
#include "frame.h"
#include "inst/profile_keys.h"
#include "inst/text_conv.h"
#include "owned.h"
#include "stmt/connection_hooks.h"
#include "text_across.h"
#include "trace_config.h"

namespace {

constexpr SQLSMALLINT max_dsn_length = 32;

using connect_narrow_fn = SQLRETURN(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
using connect_wide_fn = SQLRETURN(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT);
using disconnect_fn = SQLRETURN(SQLHDBC);

using owned_text = velto::owned<char>;
using owned_any = velto::owned<void>;

bool bad_length(SQLSMALLINT length) { return length < 0 && length != SQL_NTS; }

bool is_empty_text(SQLPOINTER text, SQLSMALLINT length, char_kind kind) {
  if (length != SQL_NTS) return length == 0;
  return kind == char_kind_wide ? static_cast<const SQLWCHAR*>(text)[0] == L'\0'
                                : static_cast<const char*>(text)[0] == '\0';
}

// The caller's text as terminated 8-bit text: UTF-8 for a wide caller, and a
// copy of exactly the given bytes for a narrow caller who gave a length, whose
// text need not be terminated. Null for null text; *no_memory tells a failure.
owned_text terminated_copy(SQLPOINTER text, SQLSMALLINT length, char_kind kind, bool* no_memory) {
  if (text == nullptr) return nullptr;
  char* copy = kind == char_kind_wide
                   ? dm_SQL_WtoU8(static_cast<const SQLWCHAR*>(text), length)
                   : (length == SQL_NTS ? strdup(static_cast<const char*>(text))
                                        : strndup(static_cast<const char*>(text), static_cast<size_t>(length)));
  if (copy == nullptr) *no_memory = true;
  return owned_text(copy);
}

bool switched_on(const std::string& value) {
  return strcasecmp(value.c_str(), "on") == 0 || value == "1";
}

// The caller's text in the driver's kind, with its length; null when the text
// is null. *no_memory tells a failed conversion of a non-null text.
owned_any to_driver_kind(SQLPOINTER text, SQLSMALLINT length, char_kind caller, bool* no_memory) {
  if (text == nullptr) return nullptr;
  void* converted = text_in_other_kind(text, length, caller);
  if (converted == nullptr) *no_memory = true;
  return owned_any(converted);
}

SQLRETURN refuse(connection_rec* conn, sqlstate_id state) {
  dm_push_diag(&conn->head, state);
  return SQL_ERROR;
}

// The driver's connect with the caller's text, converted when the kinds
// differ. The global mutex is released around the driver's call; the busy
// mark keeps other calls off this connection meanwhile.
SQLRETURN connect_driver(connection_rec* conn, driver_entry entry, SQLPOINTER dsn, SQLSMALLINT dsn_length,
                         SQLPOINTER uid, SQLSMALLINT uid_length, SQLPOINTER pwd, SQLSMALLINT pwd_length,
                         char_kind kind) {
  bool wide_driver = conn->driver_env->unicode_driver == 1;
  owned_any dsn_copy, uid_copy, pwd_copy;
  if (wide_driver != (kind == char_kind_wide)) {
    bool no_memory = false;
    dsn_copy = to_driver_kind(dsn, dsn_length, kind, &no_memory);
    uid_copy = to_driver_kind(uid, uid_length, kind, &no_memory);
    pwd_copy = to_driver_kind(pwd, pwd_length, kind, &no_memory);
    if (no_memory) return refuse(conn, ss_S1001);
    dsn = dsn_copy.get();
    uid = uid_copy.get();
    pwd = pwd_copy.get();
    dsn_length = uid_length = pwd_length = SQL_NTS;
  }
  global_unlock_scope unlocked;
  if (wide_driver)
    return driver_invoke<connect_wide_fn>(conn->driver_env, &conn->head.last_rc, entry, conn->driver_hdbc,
                                          static_cast<SQLWCHAR*>(dsn), dsn_length, static_cast<SQLWCHAR*>(uid),
                                          uid_length, static_cast<SQLWCHAR*>(pwd), pwd_length);
  return driver_invoke<connect_narrow_fn>(conn->driver_env, &conn->head.last_rc, entry, conn->driver_hdbc,
                                          static_cast<SQLCHAR*>(dsn), dsn_length, static_cast<SQLCHAR*>(uid),
                                          uid_length, static_cast<SQLCHAR*>(pwd), pwd_length);
}

dsn_load_switches switches_from(const std::string& thread_manager, const std::string& unload_safe) {
  return {static_cast<int16_t>(switched_on(thread_manager) ? 0 : 1),
          static_cast<int16_t>(switched_on(unload_safe) ? 1 : 0)};
}

// Everything SQLConnect reads of its data source's configuration, read with
// one load of each scope's data-source file: the keys of its section and its
// entry in "ODBC Data Sources", in the order and with the buffer sizes of the
// single reads they stand for. Reading is all that moves: each value is used
// where the single read stood.
class dsn_settings {
 public:
  enum index { trace_file, trace, thread_manager, unload_safe, driver, listed, count };

  // The values live in one string, so that no memory fails the connect as
  // running out for any string does (before anything is read).
  explicit dsn_settings(const char* dsn) : buffers_(4 * 1024 + 2 * 256, '\0') {
    char* buffer = buffers_.data();
    const struct {
      const char* section;
      const char* key;
      int size;
    } reads[count] = {{dsn, "TraceFile", 1024}, {dsn, "Trace", 1024},  {dsn, "ThreadManager", 256},
                      {dsn, "UnloadSafe", 256}, {dsn, "Driver", 1024}, {"ODBC Data Sources", dsn, 1024}};
    for (int i = 0; i < count; ++i) {
      keys_[i] = {reads[i].section, reads[i].key, buffer, reads[i].size, 0};
      buffer += reads[i].size;
    }
    _veltodm_profile_read_keys(keys_, count);
  }

  const char* operator[](index i) const { return keys_[i].buffer; }
  // For a connect that ends after that key's read: the installer's error
  // stack as the single reads up to it left it.
  void errors_as_after(index i) const { _veltodm_profile_key_errors(&keys_[i]); }

 private:
  std::string buffers_;
  profile_key keys_[count];
};

}  // namespace

dsn_load_switches read_dsn_load_switches(const char* dsn) {
  return switches_from(profile_value(dsn, "ThreadManager", "odbc.ini", 256),
                       profile_value(dsn, "UnloadSafe", "odbc.ini", 256));
}

bool connect_take_pooled(connection_rec* conn, const char* dsn, const char* uid, const char* pwd,
                         const char* connstr, SQLRETURN* rc) {
  int taken = _veltodm_pool_get_conn(conn, dsn, uid, pwd, connstr);
  if (taken >= 0) {
    conn->state = conn_connected;
    *rc = taken == 0 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    return true;
  }
  if (conn->cp_pool_entry != nullptr && conn->cp_pool_entry->cp_retry_wait != 0) {
    *rc = refuse(conn, ss_08004);
    return true;
  }
  return false;
}

SQLRETURN connect_established(connection_rec* conn, SQLRETURN rc, SQLRETURN loaded, char_kind kind) {
  conn->state = conn_connected;
  // The behaviour queries would clear the warnings of the driver's connect
  // before the application reads them.
  conn->cursor_behavior_pending = rc == SQL_SUCCESS_WITH_INFO;
  if (_veltodm_dbcdelayset(conn, kind) != SQL_SUCCESS || loaded == SQL_SUCCESS_WITH_INFO) return SQL_SUCCESS_WITH_INFO;
  return rc;
}

driver_entry connect_entry(connection_rec* conn, dm_func_index fn) {
  driver_entry entry = driver_entry_for(conn, fn);
  if (!entry) {
    _veltodm_driverunload(conn, 3);
    dm_push_diag(&conn->head, ss_IM001);
  }
  return entry;
}

SQLRETURN connect_settle_pool(connection_rec* conn, SQLRETURN rc) {
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && conn->cp_pool_entry != nullptr) {
    _veltodm_pool_set_retry_wait(conn);
    _veltodm_pool_put_conn(conn);
  }
  return rc;
}

namespace {

// The pool half of SQLConnect. Returns true with *rc set when it decided the
// call (a parked connection was taken over, or a refusal); false to connect.
bool connect_from_pool(connection_rec* conn, const char* dsn, SQLPOINTER uid, SQLSMALLINT uid_length,
                       SQLPOINTER pwd, SQLSMALLINT pwd_length, char_kind kind, SQLRETURN* rc) {
  bool no_memory = false;
  owned_text uid_key = terminated_copy(uid, uid_length, kind, &no_memory);
  owned_text pwd_key = terminated_copy(pwd, pwd_length, kind, &no_memory);
  owned_text dsn_key(strdup(dsn));
  if (no_memory || dsn_key == nullptr) {
    *rc = refuse(conn, ss_S1001);
    return true;
  }
  // The request's keys are the ones the connection is parked under, whatever
  // the pool answers now.
  pool_set_keys(conn, dsn_key.release(), uid_key.release(), pwd_key.release(), nullptr);
  return connect_take_pooled(conn, conn->cp_dsn, conn->cp_uid, conn->cp_pwd, nullptr, rc);
}

SQLRETURN connect_worker(connection_rec* conn, SQLPOINTER dsn, SQLSMALLINT dsn_length, SQLPOINTER uid,
                         SQLSMALLINT uid_length, SQLPOINTER pwd, SQLSMALLINT pwd_length, char_kind kind) {
  if (bad_length(dsn_length) || bad_length(uid_length) || bad_length(pwd_length) || dsn_length > max_dsn_length)
    return refuse(conn, ss_S1090);
  // An empty name is refused here: the configuration read of an empty
  // section answers the list of section names, which would pass for values.
  if (dsn == nullptr || is_empty_text(dsn, dsn_length, kind)) return refuse(conn, ss_IM002);
  if (conn->state != conn_allocated) return refuse(conn, ss_08002);

  bool no_memory = false;
  owned_text name = terminated_copy(dsn, dsn_length, kind, &no_memory);
  if (no_memory) return refuse(conn, ss_S1001);
  if (name.get()[0] == '\0') return refuse(conn, ss_IM002);
  const dsn_settings settings(name.get());
  _veltodm_settracing_with(settings[dsn_settings::trace_file], settings[dsn_settings::trace]);

  SQLRETURN rc;
  if (conn->env->connection_pooling != 0 &&
      connect_from_pool(conn, name.get(), uid, uid_length, pwd, pwd_length, kind, &rc)) {
    settings.errors_as_after(dsn_settings::trace);
    return rc;
  }

  dsn_load_switches switches =
      switches_from(settings[dsn_settings::thread_manager], settings[dsn_settings::unload_safe]);
  const char* driver = settings[dsn_settings::driver];
  if (driver[0] == '\0') {
    settings.errors_as_after(dsn_settings::driver);
    return refuse(conn, ss_IM002);
  }

  SQLRETURN loaded = driverload_with_listing(name.get(), settings[dsn_settings::listed], driver, conn,
                                             switches.thread_safe, switches.unload_safe, kind);
  if (loaded != SQL_SUCCESS && loaded != SQL_SUCCESS_WITH_INFO) return loaded;

  driver_entry entry = connect_entry(conn, dmf_SQLConnect);
  if (!entry) return SQL_ERROR;
  rc = connect_driver(conn, entry, dsn, dsn_length, uid, uid_length, pwd, pwd_length, kind);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
  return connect_established(conn, rc, loaded, kind);
}

}  // namespace

extern "C" SQLRETURN SQLConnect_Internal(connection_rec* conn, SQLPOINTER dsn, SQLSMALLINT dsn_length,
                                         SQLPOINTER uid, SQLSMALLINT uid_length, SQLPOINTER pwd,
                                         SQLSMALLINT pwd_length, char_kind kind) {
  return connect_settle_pool(conn, connect_worker(conn, dsn, dsn_length, uid, uid_length, pwd, pwd_length, kind));
}

VELTO_TEXT_ENTRIES(SQLConnect,
                   (SQLHDBC hdbc, velto_char* dsn, SQLSMALLINT dsn_length, velto_char* uid,
                    SQLSMALLINT uid_length, velto_char* pwd, SQLSMALLINT pwd_length),
                   (hdbc, dsn, dsn_length, uid, uid_length, pwd, pwd_length),
                   dm_held_frame<connection_rec>(hdbc, velto_trace, [&](connection_rec* conn) {
                     return SQLConnect_Internal(conn, dsn, dsn_length, uid, uid_length, pwd, pwd_length,
                                                velto_kind);
                   }))

extern "C" SQLRETURN SQLDisconnect_Internal(connection_rec* conn) {
  if (conn->state == conn_allocated) return refuse(conn, ss_08003);
  if (_veltodm_conn_children_in_use(conn)) return refuse(conn, ss_S1010);
  if (pool_takes(conn) && _veltodm_pool_put_conn(conn) == 0) {
    _veltodm_finish_disconnect(conn, 0);
    return SQL_SUCCESS;
  }
  return _veltodm_finish_disconnect(conn, 1);
}

VELTO_ENTRY(SQLDisconnect, (SQLHDBC hdbc), (hdbc),
            dm_held_frame<connection_rec>(hdbc, velto_trace,
                                          [](connection_rec* conn) { return SQLDisconnect_Internal(conn); }))

extern "C" SQLRETURN _veltodm_finish_disconnect(connection_rec* conn, int call_driver) {
  if (call_driver) {
    driver_entry entry{dmf_SQLDisconnect, _veltodm_getproc(conn, dmf_SQLDisconnect)};
    if (!entry) return refuse(conn, ss_IM001);
    // The mutex is released while the driver disconnects: a call begun meanwhile
    // on a statement or descriptor is refused with S1010 instead of running on a
    // record this call is about to free.
    _veltodm_conn_claim_children(conn, true);
    SQLRETURN rc;
    conn->disconnecting = 1;
    {
      global_unlock_scope unlocked;
      rc = driver_invoke<disconnect_fn>(conn->driver_env, &conn->head.last_rc, entry, conn->driver_hdbc);
    }
    conn->disconnecting = 0;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
      _veltodm_conn_claim_children(conn, false);
      return rc;
    }
  }
  _veltodm_conn_drop_children(conn);
  conn->state = conn_allocated;
  return SQL_SUCCESS;
}
