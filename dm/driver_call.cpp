/*
 * Turns function numbers into driver addresses, looking a name up only while its slot in the
 * driver record is empty, and chooses between the ODBC 2 and ODBC 3 forms of an operation.
 */
#include "driver_call.h"

#include "env.h"
#include "library.h"

extern "C" driver_fn _veltodm_getproc(connection_rec* conn, int func) {
  if (conn == nullptr) return nullptr;
  return bind_driver_entry(conn->driver_env, func);
}

driver_fn bind_driver_entry(driver_env_rec* drv, int func) {
  // bound_entry indexes the slots unchecked, so the range and null tests must come first.
  if (func <= dmf_UNKNOWN_FUNCTION || func >= dmf_end || drv == nullptr) return nullptr;
  return bound_entry(drv, static_cast<dm_func_index>(func)).fn;
}

driver_fn bind_driver_entry_by_name(driver_env_rec* drv, int func) {
  driver_fn fn = reinterpret_cast<driver_fn>(_veltodm_dllproc(drv->library, odbcapi_symtab[func]));
  // A failed lookup stores nothing, so the next request searches again; the release store pairs
  // with the acquire load in bound_entry.
  if (fn != nullptr) __atomic_store_n(&drv->entry_points[func], fn, __ATOMIC_RELEASE);
  return fn;
}

odbc_form odbc_version_rule(int app_version, int driver_version, bool has_v2, bool has_v3) {
  // An ODBC 2 application keeps the ODBC 2 form whenever the driver offers
  // it; an ODBC 2 driver lacking it is still served by an ODBC 3 form it has.
  if (app_version == 2 && (driver_version == 2 || driver_version == 3) && has_v2) return odbc_form::v2;
  // Application 3 on driver 2 with both forms lands here and gets v3.
  if (has_v3) return odbc_form::v3;
  if (has_v2) return odbc_form::v2;
  return odbc_form::none;
}

driver_entry driver_entry_2or3(connection_rec* conn, dm_func_index v2, dm_func_index v3) {
  driver_entry e2 = driver_entry_for(conn, v2);
  driver_entry e3 = driver_entry_for(conn, v3);
  int app = conn->env->odbc_version;
  int drv = conn->driver_env != nullptr ? conn->driver_env->driver_odbc_version : app;
  switch (odbc_version_rule(app, drv, bool(e2), bool(e3))) {
    case odbc_form::v2: return e2;
    case odbc_form::v3: return e3;
    case odbc_form::none: break;
  }
  return {};
}
