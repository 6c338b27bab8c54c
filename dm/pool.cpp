#include "pool.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "connect.h"
#include "connection.h"
#include "diag.h"
#include "driver_call.h"
#include "driver_load.h"
#include "env.h"
#include "global_lock.h"
#include "stmt/connection_hooks.h"
#include "transact.h"

// A parked entry is a connection_rec of its own, linked into app_env_rec.pool
// and never into app_env_rec.connections. What passes between it and a live
// connection handle is the driver session and nothing of any application's:
//
//   moves with the session (copy_session, both ways): driver_hdbc and
//     driver_env (with the reference the record counts), the session's state,
//     cp_probe (the driver's probe text), and what the driver said of the
//     session: cursor_commit_behavior, cursor_rollback_behavior and
//     cursor_behavior_pending.
//   the entry's own: next (the pool's link), cp_in_use, cp_timeout,
//     cp_expiry_time, cp_retry_wait, and packet_size, the one the session was
//     made with (it cannot change afterwards).
//   copied from the handle into the entry at parking (record_settings), what
//     a later request is matched against and reset from: the four keys
//     cp_dsn, cp_uid, cp_pwd and cp_connstr, access_mode, autocommit,
//     odbc_cursors, quiet_mode, txn_isolation and current_catalog with its
//     kind. The handle keeps its own settings: taking an entry over sends the
//     handle's values to the session instead (_veltodm_pool_reset_conn_attrs).
//   never move: head (diagnostics, last_rc), diag_cursor, call_in_progress,
//     env, cp_pool_entry, login_timeout, drvopt_list, the statement list and
//     the explicit descriptors. Before parking, the statements are freed at
//     the driver and dropped, the descriptors' driver handles freed, and an
//     open transaction rolled back (park), so the next user meets a session
//     with nothing of the last one's work in it. A connect that fails leaves
//     its record, diagnostics and driver as they are and gives its entry back
//     with a retry time only.

namespace {

using get_attr_fn = SQLRETURN(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
using get_option_fn = SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLPOINTER);

// Absent on both sides, or present on both and the same bytes.
bool same_key(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

void replace_text(char** field, char* value) {
  std::free(*field);
  *field = value;
}

// Ends the driver session a record holds, ignoring what the driver answers:
// a session found dead, or a parked one that goes for good. The mutex is
// released around the driver's disconnect.
void end_session(connection_rec* rec) {
  if (rec->driver_env != nullptr) {
    if (conn_is_connected(rec)) _veltodm_finish_disconnect(rec, 1);
    release_driver_connection(rec, 3);
  }
  rec->state = conn_allocated;
}

// A record that is no entry any more: its session ended, then freed like a
// connection. The record must be unlinked from the pool.
void dispose(connection_rec* entry) {
  end_session(entry);
  SQLFreeConnect_Internal(entry);
  _veltodm_freesqlerrlist(entry->head.diag_list);
  delete entry;
}

void dispose_all(connection_rec* chain) {
  while (connection_rec* entry = chain) {
    chain = entry->next;
    dispose(entry);
  }
}

void unlink_entry(connection_rec* entry, connection_rec* previous) {
  if (previous != nullptr) {
    previous->next = entry->next;
  } else {
    entry->env->pool = entry->next;
  }
  entry->next = nullptr;
}

// What a request is matched against and the session is reset from at the
// next take-over, from the handle that parks it. The catalog copy is made by
// the caller, before anything that cannot be undone.
void record_settings(connection_rec* entry, connection_rec* conn, void* catalog) {
  pool_set_keys(entry, conn->cp_dsn, conn->cp_uid, conn->cp_pwd, conn->cp_connstr);
  conn->cp_dsn = conn->cp_uid = conn->cp_pwd = conn->cp_connstr = nullptr;
  entry->access_mode = conn->access_mode;
  entry->autocommit = conn->autocommit;
  entry->odbc_cursors = conn->odbc_cursors;
  entry->quiet_mode = conn->quiet_mode;
  entry->txn_isolation = conn->txn_isolation;
  std::free(entry->current_catalog);
  entry->current_catalog = catalog;
  entry->current_catalog_kind = conn->current_catalog_kind;
}

// An application that switched autocommit off may leave work open; the next
// user of the session must never commit it. False when it could not be
// rolled back.
bool end_open_transaction(connection_rec* conn) {
  return conn->autocommit != SQL_AUTOCOMMIT_OFF || rc_succeeded(_veltodm_transact(conn, SQL_ROLLBACK));
}

// The driver's own answer to SQL_ATTR_CONNECTION_DEAD, through its W entries
// only; false when it has neither or both failed. The value lands in a zeroed
// buffer as wide as any driver writes: a 32-bit answer fills its low half.
bool driver_says_dead(connection_rec* entry, bool* dead) {
  SQLULEN value = 0;
  SQLRETURN rc = SQL_ERROR;
  if (driver_entry e{dmf_SQLGetConnectAttrW, _veltodm_getproc(entry, dmf_SQLGetConnectAttrW)})
    rc = driver_invoke<get_attr_fn>(entry->driver_env, &entry->head.last_rc, e, entry->driver_hdbc,
                                    SQLINTEGER{SQL_ATTR_CONNECTION_DEAD}, SQLPOINTER(&value), SQLINTEGER{0},
                                    static_cast<SQLINTEGER*>(nullptr));
  if (!rc_succeeded(rc)) {
    value = 0;
    if (driver_entry e{dmf_SQLGetConnectOptionW, _veltodm_getproc(entry, dmf_SQLGetConnectOptionW)})
      rc = driver_invoke<get_option_fn>(entry->driver_env, &entry->head.last_rc, e, entry->driver_hdbc,
                                        SQLUSMALLINT{SQL_ATTR_CONNECTION_DEAD}, SQLPOINTER(&value));
  }
  if (!rc_succeeded(rc)) return false;
  *dead = static_cast<SQLUINTEGER>(value) == SQL_CD_TRUE;
  return true;
}

// An entry matched a request: 0 or 1 when its session now serves conn, -1 when
// it waits out its retry time or was found dead.
int take(connection_rec* conn, connection_rec* entry, int64_t now) {
  conn->cp_pool_entry = entry;
  if (entry->cp_retry_wait != 0) {
    if (now < entry->cp_retry_wait) return -1;
    entry->cp_retry_wait = 0;
  }
  entry->cp_in_use = 1;
  if (_veltodm_pool_conn_dead(entry)) {
    // The dead session goes now; conn makes a new one, which fills the entry
    // when conn disconnects. The mutex is released meanwhile, but an entry in
    // use is no other request's to take or drop.
    end_session(entry);
    entry->packet_size = conn->packet_size;
    return -1;
  }
  int reset = _veltodm_pool_reset_conn_attrs(conn, entry);
  _veltodm_pool_copy_conn(conn, entry);
  return reset != 0 ? 1 : 0;
}

// One walk over the pool: the first idle entry that matches, with the
// expired ones taken out on the way into *expired.
connection_rec* find_match(connection_rec* conn, const char* dsn, const char* uid, const char* pwd,
                           const char* connstr, int64_t now, connection_rec** expired) {
  connection_rec* previous = nullptr;
  for (connection_rec* entry = conn->env->pool; entry != nullptr;) {
    connection_rec* next = entry->next;
    if (entry->cp_in_use) {
      previous = entry;
    } else if (now >= entry->cp_expiry_time) {
      unlink_entry(entry, previous);
      entry->next = *expired;
      *expired = entry;
    } else if (same_key(dsn, entry->cp_dsn) && same_key(uid, entry->cp_uid) && same_key(pwd, entry->cp_pwd) &&
               same_key(connstr, entry->cp_connstr) && _veltodm_pool_check_attr_match(conn, entry)) {
      return entry;
    } else {
      previous = entry;
    }
    entry = next;
  }
  return nullptr;
}

// Parks the session of a connected conn. False, with nothing changed but an
// entry conn came from now gone, when it cannot be parked.
bool park(connection_rec* conn) {
  app_env_rec* env = conn->env;
  connection_rec* entry = conn->cp_pool_entry;
  const bool fresh = entry == nullptr;
  void* catalog = nullptr;
  bool ready = true;
  if (fresh) {
    entry = new (std::nothrow) connection_rec{};
    ready = entry != nullptr;
    if (ready) {
      entry->head.handle_type = SQL_HANDLE_DBC;
      entry->env = env;
      entry->cp_timeout = conn->cp_timeout;
      entry->packet_size = conn->packet_size;
    }
  }
  if (ready && conn->current_catalog != nullptr) {
    catalog = copy_option_text(conn->current_catalog, conn->current_catalog_kind);
    ready = catalog != nullptr;
  }
  ready = ready && end_open_transaction(conn) && _veltodm_conn_release_for_pool(conn);
  if (!ready) {
    std::free(catalog);
    conn->cp_pool_entry = nullptr;
    if (fresh) {
      delete entry;
    } else {
      // Its session is with conn, which now disconnects for real: what is
      // left of the entry serves no one.
      for (connection_rec *e = env->pool, *previous = nullptr; e != nullptr; previous = e, e = e->next) {
        if (e == entry) {
          unlink_entry(entry, previous);
          break;
        }
      }
      dispose(entry);
    }
    return false;
  }

  _veltodm_pool_copy_conn(entry, conn);
  record_settings(entry, conn, catalog);
  _veltodm_freesqlerrlist(entry->head.diag_list);
  entry->head.diag_list = nullptr;
  entry->cp_pool_entry = nullptr;
  if (entry->cp_retry_wait == 0) entry->cp_expiry_time = _veltodm_pool_now() + entry->cp_timeout;
  entry->cp_in_use = 0;
  conn->cp_pool_entry = nullptr;
  if (fresh) {
    entry->next = env->pool;
    env->pool = entry;
  }
  return true;
}

}  // namespace

extern "C" __attribute__((weak)) int64_t _veltodm_pool_now() { return static_cast<int64_t>(std::time(nullptr)); }

extern "C" int _veltodm_pool_check_attr_match(connection_rec* conn, connection_rec* entry) {
  if (conn->env->cp_match == SQL_CP_STRICT_MATCH && conn->packet_size != entry->packet_size) return 0;
  if (conn->odbc_cursors != entry->odbc_cursors) return 0;
  if (conn->current_catalog == nullptr && entry->current_catalog != nullptr) return 0;
  if (conn->quiet_mode == 0 && entry->quiet_mode != 0) return 0;
  return 1;
}

extern "C" int _veltodm_pool_reset_conn_attrs(connection_rec* conn, connection_rec* entry) {
  int result = 0;
  auto reset = [&](SQLUSMALLINT option, SQLULEN* field, SQLULEN wanted) {
    if (*field == wanted) return;
    *field = wanted;
    result |= _veltodm_SetConnectOption_init(entry, option, wanted, char_kind_narrow);
  };
  reset(SQL_ACCESS_MODE, &entry->access_mode, conn->access_mode);
  reset(SQL_AUTOCOMMIT, &entry->autocommit, conn->autocommit);
  if (conn->current_catalog != nullptr) {
    // The session takes the handle's catalog; the entry records it again
    // when it is parked.
    std::free(entry->current_catalog);
    entry->current_catalog = nullptr;
    result |= _veltodm_SetConnectOption_init(entry, SQL_CURRENT_QUALIFIER,
                                             reinterpret_cast<SQLULEN>(conn->current_catalog),
                                             conn->current_catalog_kind);
  }
  reset(SQL_QUIET_MODE, &entry->quiet_mode, conn->quiet_mode);
  reset(SQL_TXN_ISOLATION, &entry->txn_isolation, conn->txn_isolation);
  return result;
}

extern "C" void _veltodm_pool_copy_conn(connection_rec* target, connection_rec* source) {
  // A handle that still holds a driver connection of its own (left by an
  // earlier connect) gives it back rather than lose it.
  end_session(target);
  target->driver_hdbc = source->driver_hdbc;
  target->driver_env = source->driver_env;
  target->state = source->state;
  replace_text(&target->cp_probe, source->cp_probe);
  target->cursor_commit_behavior = source->cursor_commit_behavior;
  target->cursor_rollback_behavior = source->cursor_rollback_behavior;
  target->cursor_behavior_pending = source->cursor_behavior_pending;
  source->driver_hdbc = nullptr;
  source->driver_env = nullptr;
  source->state = conn_allocated;
  source->cp_probe = nullptr;
}

extern "C" int _veltodm_pool_conn_dead(connection_rec* entry) {
  if (entry->driver_env == nullptr || !conn_is_connected(entry)) return 1;
  bool dead = false;
  if (driver_says_dead(entry, &dead)) return dead ? 1 : 0;
  if (entry->cp_probe != nullptr && entry->cp_probe[0] != '\0')
    return rc_succeeded(_veltodm_pool_exec_cpprobe(entry, entry->cp_probe)) ? 0 : 1;
  return 0;
}

extern "C" SQLRETURN _veltodm_pool_exec_cpprobe(connection_rec* entry, const char* probe) {
  return _veltodm_conn_run_probe(entry, probe);
}

extern "C" int _veltodm_pool_get_conn(connection_rec* conn, const char* dsn, const char* uid, const char* pwd,
                                      const char* connstr) {
  for (;;) {
    connection_rec* expired = nullptr;
    const int64_t now = _veltodm_pool_now();
    connection_rec* entry = find_match(conn, dsn, uid, pwd, connstr, now, &expired);
    if (expired == nullptr) return entry != nullptr ? take(conn, entry, now) : -1;
    // Disconnecting the expired releases the mutex, during which the pool may
    // change under the walk's hands: walk again afterwards.
    dispose_all(expired);
  }
}

extern "C" int _veltodm_pool_put_conn(connection_rec* conn) {
  if (conn_is_connected(conn)) return park(conn) ? 0 : -1;
  if (connection_rec* entry = conn->cp_pool_entry) {
    entry->cp_retry_wait = conn->cp_retry_wait;
    entry->cp_in_use = 0;
  }
  conn->cp_retry_wait = 0;
  conn->cp_pool_entry = nullptr;
  return 0;
}

extern "C" void _veltodm_pool_set_retry_wait(connection_rec* conn) {
  std::string wait = profile_value("ODBC Connection Pooling", "Retry Wait", "odbcinst.ini");
  conn->cp_retry_wait = _veltodm_pool_now() + (wait.empty() ? 0 : std::atoi(wait.c_str()));
}

extern "C" void _veltodm_pool_drop_conn(connection_rec* entry, connection_rec* previous) {
  if (entry->cp_in_use) return;
  unlink_entry(entry, previous);
  dispose(entry);
}

void pool_set_keys(connection_rec* conn, char* dsn, char* uid, char* pwd, char* connstr) {
  replace_text(&conn->cp_dsn, dsn);
  replace_text(&conn->cp_uid, uid);
  replace_text(&conn->cp_pwd, pwd);
  replace_text(&conn->cp_connstr, connstr);
}

bool pool_takes(const connection_rec* conn) {
  if (!conn_is_connected(conn) || (conn->cp_dsn == nullptr && conn->cp_connstr == nullptr)) return false;
  return conn->cp_pool_entry != nullptr || (conn->env->connection_pooling != 0 && conn->cp_timeout >= 1);
}
