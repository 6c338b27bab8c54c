#include "driver_load.h"

#include <odbcinst.h>
#include <sqlext.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "connection.h"
#include "diag.h"
#include "driver_call.h"
#include "env.h"
#include "inst/profile_keys.h"
#include "inst/profile_read.h"
#include "library.h"

// The manager's own entry, which a driver's dependencies may also reach.
extern "C" SQLRETURN SQL_API SQLConnectW(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                         SQLSMALLINT);

namespace {

using alloc_handle_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using alloc_env_fn = SQLRETURN(SQLHENV*);
using alloc_connect_fn = SQLRETURN(SQLHENV, SQLHDBC*);
using set_env_attr_fn = SQLRETURN(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using free_handle_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE);
using free_one_fn = SQLRETURN(SQLHANDLE);

// Where the driver value leads: the library path and the pool settings of the
// driver's section.
struct driver_location {
  std::string path;
  int64_t cp_timeout = 0;
  std::string cp_probe;
};

// The driver's section of odbcinst.ini: its pool settings and, when
// library_path is given, the path of its library, all with one load of each
// scope's file.
void read_driver_section(const std::string& section, driver_location* where, std::string* library_path) {
  if (section.empty()) return;  // an empty section would answer the list of section names
  constexpr int value_size = 1024;
  std::string values(3 * value_size, '\0');
  const char* const names[] = {"Driver", "CPTimeout", "CPProbe"};
  const int first = library_path != nullptr ? 0 : 1;
  profile_key keys[3];
  for (int i = first; i < 3; ++i) keys[i] = {section.c_str(), names[i], values.data() + i * value_size, value_size, 0};
  _veltodm_profile_read_keys_from("odbcinst.ini", keys + first, 3 - first);
  if (library_path != nullptr) *library_path = keys[0].buffer;
  if (keys[1].buffer[0] != '\0') where->cp_timeout = std::atoi(keys[1].buffer);
  where->cp_probe = keys[2].buffer;
}

// listed: the data source's entry in "ODBC Data Sources" when the caller has
// read it already, else NULL.
driver_location locate_driver(const char* dsn, const char* driver, const char* listed) {
  driver_location where;
  if (driver[0] == '/' || driver[0] == '.') {
    where.path = driver;
    if (dsn != nullptr && dsn[0] != '\0') {
      std::string section = listed != nullptr ? listed : profile_value("ODBC Data Sources", dsn, "odbc.ini");
      read_driver_section(section, &where, nullptr);
    }
    return where;
  }
  std::string name = driver;
  if (name[0] == '{') {
    name.erase(0, 1);
    if (!name.empty() && name.back() == '}') name.pop_back();
  }
  read_driver_section(name, &where, &where.path);
  if (where.path.empty()) where.path = driver;
  return where;
}

driver_entry plain_entry(driver_env_rec* drv, dm_func_index f) { return {f, bind_driver_entry(drv, f)}; }

// The driver's own SQLConnectW marks a Unicode driver. The lookup can also
// reach the manager's SQLConnectW through the driver's dependencies; that one
// is not the driver's, and a call through its slot would re-enter the manager
// with the global mutex held, so the slot is left empty.
int16_t detect_unicode(driver_env_rec* drv) {
  driver_fn wide = bind_driver_entry(drv, dmf_SQLConnectW);
  if (wide == nullptr) return 0;
  if (wide == reinterpret_cast<driver_fn>(&SQLConnectW)) {
    __atomic_store_n(&drv->entry_points[dmf_SQLConnectW], nullptr, __ATOMIC_RELEASE);
    return 0;
  }
  return 1;
}

// The driver's environment and its ODBC version, results in the environment's
// last_rc. False when the driver has no environment function or it failed;
// only a success or a warning counts as success.
bool make_driver_env(app_env_rec* env, driver_env_rec* drv) {
  SQLSMALLINT* rc_out = &env->head.last_rc;
  if (driver_entry alloc = plain_entry(drv, dmf_SQLAllocHandle)) {
    SQLHANDLE henv = nullptr;
    if (!rc_succeeded(driver_invoke<alloc_handle_fn>(drv, rc_out, alloc, SQL_HANDLE_ENV, nullptr, &henv)))
      return false;
    drv->driver_henv = henv;
    drv->driver_odbc_version = 2;
    if (driver_entry set = plain_entry(drv, dmf_SQLSetEnvAttr)) {
      SQLPOINTER version = reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(env->odbc_version));
      if (driver_invoke<set_env_attr_fn>(drv, rc_out, set, henv, SQL_ATTR_ODBC_VERSION, version, 0) == SQL_SUCCESS)
        drv->driver_odbc_version = 3;
    }
    return true;
  }
  if (driver_entry alloc = plain_entry(drv, dmf_SQLAllocEnv)) {
    SQLHENV henv = nullptr;
    if (!rc_succeeded(driver_invoke<alloc_env_fn>(drv, rc_out, alloc, &henv))) return false;
    drv->driver_henv = henv;
    drv->driver_odbc_version = 2;
    return true;
  }
  return false;
}

// Gives a driver handle back: under mode 3 SQLFreeHandle is preferred when
// the driver has both forms; otherwise the ODBC 2 free, else SQLFreeHandle.
void free_driver_handle(driver_env_rec* drv, int mode, SQLSMALLINT type, SQLHANDLE handle,
                        dm_func_index free_v2, SQLSMALLINT* rc_out) {
  driver_entry by_handle = plain_entry(drv, dmf_SQLFreeHandle);
  driver_entry by_v2 = plain_entry(drv, free_v2);
  if (mode == 3 && by_handle && by_v2)
    driver_invoke<free_handle_fn>(drv, rc_out, by_handle, type, handle);
  else if (by_v2)
    driver_invoke<free_one_fn>(drv, rc_out, by_v2, handle);
  else if (by_handle)
    driver_invoke<free_handle_fn>(drv, rc_out, by_handle, type, handle);
}

void unlink_record(app_env_rec* env, driver_env_rec* drv) {
  for (driver_env_rec** link = &env->driver_envs; *link != nullptr; link = &(*link)->next) {
    if (*link == drv) {
      *link = drv->next;
      return;
    }
  }
}

void destroy_record(driver_env_rec* drv) {
  if (drv->thread_safe == 0) pthread_mutex_destroy(&drv->driver_lock);
  delete drv;
}

// The driver's environment goes back, the library count with it, and the
// record leaves the environment.
void release_record(app_env_rec* env, driver_env_rec* drv, int mode) {
  free_driver_handle(drv, mode, SQL_HANDLE_ENV, drv->driver_henv, dmf_SQLFreeEnv, &env->head.last_rc);
  _veltodm_dllclose(drv->library);
  unlink_record(env, drv);
  destroy_record(drv);
}

void release_text(char** text) {
  std::free(*text);
  *text = nullptr;
}

driver_env_rec* find_record(app_env_rec* env, void* library) {
  for (driver_env_rec* drv = env->driver_envs; drv != nullptr; drv = drv->next)
    if (drv->library == library) return drv;
  return nullptr;
}

// Makes the environment's record for a freshly opened library; queues the
// failure and gives the library count back when it cannot.
driver_env_rec* make_record(connection_rec* conn, void* library, int16_t thread_safe) {
  auto* drv = new (std::nothrow) driver_env_rec{};
  if (drv == nullptr) {
    _veltodm_dllclose(library);
    dm_push_diag(&conn->head, ss_S1001);
    return nullptr;
  }
  drv->library = library;
  drv->thread_safe = thread_safe;
  if (thread_safe == 0) pthread_mutex_init(&drv->driver_lock, nullptr);
  drv->unicode_driver = detect_unicode(drv);
  if (!make_driver_env(conn->env, drv)) {
    _veltodm_dllclose(library);
    destroy_record(drv);
    dm_push_diag(&conn->head, ss_IM004);
    return nullptr;
  }
  drv->next = conn->env->driver_envs;
  conn->env->driver_envs = drv;
  return drv;
}

// The connection's own driver handle, made through the shared record.
bool attach_connection(connection_rec* conn, driver_env_rec* drv) {
  SQLSMALLINT* rc_out = &conn->env->head.last_rc;
  SQLHANDLE hdbc = nullptr;
  SQLRETURN rc = SQL_ERROR;
  if (driver_entry alloc = plain_entry(drv, dmf_SQLAllocHandle))
    rc = driver_invoke<alloc_handle_fn>(drv, rc_out, alloc, SQL_HANDLE_DBC, drv->driver_henv, &hdbc);
  else if (driver_entry alloc2 = plain_entry(drv, dmf_SQLAllocConnect))
    rc = driver_invoke<alloc_connect_fn>(drv, rc_out, alloc2, drv->driver_henv, &hdbc);
  // A driver answer other than success or a warning is a failure, whatever it is.
  if (!rc_succeeded(rc) || hdbc == nullptr) {
    dm_push_diag(&conn->head, ss_IM005);
    return false;
  }
  conn->driver_env = drv;
  conn->driver_hdbc = hdbc;
  drv->refcount++;
  return true;
}

// The options set before connecting. False when the driver refused the login
// time-out (IM006 queued); the stored driver options never fail.
bool replay_options(connection_rec* conn, char_kind kind) {
  if (conn->login_timeout != 0 &&
      _veltodm_SetConnectOption_init(conn, SQL_LOGIN_TIMEOUT, conn->login_timeout, kind) == SQL_ERROR) {
    dm_push_diag(&conn->head, ss_IM006);
    return false;
  }
  for (drvopt_rec* opt = conn->drvopt_list; opt != nullptr; opt = opt->next) {
    if (_veltodm_SetConnectOption_init(conn, opt->option, opt->value, opt->char_kind) == SQL_ERROR) {
      dm_push_diag(&conn->head, ss_IM006);
      return false;
    }
  }
  return true;
}

}  // namespace

void release_driver_connection(connection_rec* conn, int mode) {
  driver_env_rec* drv = conn->driver_env;
  free_driver_handle(drv, mode, SQL_HANDLE_DBC, conn->driver_hdbc, dmf_SQLFreeConnect, &conn->head.last_rc);
  conn->driver_hdbc = nullptr;
  conn->driver_env = nullptr;
  if (--drv->refcount == 0) release_record(conn->env, drv, mode);
}

std::string profile_value(const char* section, const char* key, const char* file, int buffer_size) {
  if (section == nullptr || section[0] == '\0' || key == nullptr || key[0] == '\0') return {};
  std::string value(static_cast<size_t>(buffer_size), '\0');
  _veltodm_profile_get(ODBC_BOTH_DSN, section, key, "", value.data(), buffer_size, file);
  value.resize(std::strlen(value.c_str()));
  return value;
}

SQLRETURN driverload_with_listing(const char* dsn, const char* listed, const char* driver, connection_rec* conn,
                                  int16_t thread_safe, int16_t unload_safe, char char_kind) {
  if (driver == nullptr || driver[0] == '\0') {
    if (conn != nullptr && conn->head.handle_type == SQL_HANDLE_DBC) dm_push_diag(&conn->head, ss_IM002);
    return SQL_ERROR;
  }
  if (conn == nullptr || conn->head.handle_type != SQL_HANDLE_DBC || conn->env == nullptr)
    return SQL_INVALID_HANDLE;
  // Every diagnostic this load queues is a warning the connect must report.
  const diag_rec* queued_before = conn->head.diag_list;

  driver_location where = locate_driver(dsn, driver, listed);
  void* library = _veltodm_dllopen(where.path.c_str());
  if (library == nullptr) {
    dm_push_diag(&conn->head, ss_00000, _veltodm_dllerror());
    dm_push_diag(&conn->head, ss_IM003);
    return SQL_ERROR;
  }
  if (unload_safe == 1) _veltodm_safe_unload(library);

  bool reconnect = conn->driver_env != nullptr && conn->driver_env->library == library;
  if (reconnect) {
    _veltodm_dllclose(library);
  } else {
    if (conn->driver_env != nullptr) release_driver_connection(conn, 3);
    driver_env_rec* drv = find_record(conn->env, library);
    if (drv != nullptr) {
      _veltodm_dllclose(library);
    } else {
      drv = make_record(conn, library, thread_safe);
      if (drv == nullptr) return SQL_ERROR;
    }
    if (!attach_connection(conn, drv)) return SQL_ERROR;
  }

  if (!replay_options(conn, char_kind)) return SQL_SUCCESS_WITH_INFO;

  char* probe = strdup(where.cp_probe.c_str());
  if (probe == nullptr) {
    dm_push_diag(&conn->head, ss_S1001);
    return SQL_ERROR;
  }
  conn->cp_timeout = where.cp_timeout;
  std::free(conn->cp_probe);
  conn->cp_probe = probe;
  return conn->head.diag_list != queued_before ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

extern "C" SQLRETURN _veltodm_driverload(const char* dsn, const char* driver, connection_rec* conn,
                                         int16_t thread_safe, int16_t unload_safe, char char_kind) {
  return driverload_with_listing(dsn, nullptr, driver, conn, thread_safe, unload_safe, char_kind);
}

extern "C" SQLRETURN _veltodm_driverunload(connection_rec* conn, int mode) {
  if (conn == nullptr || conn->head.handle_type != SQL_HANDLE_DBC) return SQL_INVALID_HANDLE;
  driver_env_rec* drv = conn->driver_env;
  if (drv == nullptr || drv->library == nullptr || conn->driver_hdbc == nullptr) return SQL_SUCCESS;
  release_driver_connection(conn, mode);

  conn->statements = nullptr;
  conn->state = conn_allocated;
  conn->odbc_cursors = 2;
  conn->packet_size = 0;
  conn->quiet_mode = 0;
  conn->txn_isolation = 1;
  release_text(&conn->cp_probe);
  release_text(&conn->cp_dsn);
  release_text(&conn->cp_uid);
  release_text(&conn->cp_pwd);
  release_text(&conn->cp_connstr);
  std::free(conn->current_catalog);
  conn->current_catalog = nullptr;
  return SQL_SUCCESS;
}

void release_unused_driver_records(app_env_rec* env) {
  while (driver_env_rec* drv = env->driver_envs) {
    assert(drv->refcount == 0);
    release_record(env, drv, 3);
  }
}
