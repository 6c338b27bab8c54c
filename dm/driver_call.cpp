#include "driver_call.h"

#include <array>
#include <string_view>

#include "env.h"
#include "library.h"

namespace {

constexpr std::array<std::string_view, dmf_end> function_names = {
    "UNKNOWN FUNCTION",
#define X(name, index) #name,
#include "functions.def"
#undef X
};

// For each plain number, the number of its W form (0 for a function without
// text), found by name so that it follows the table.
constexpr std::array<dm_func_index, dmf_end> wide_forms = [] {
  std::array<dm_func_index, dmf_end> forms{};
  for (int plain = 1; plain < dmf_SQLConnectW; plain++) {
    for (int wide = dmf_SQLConnectW; wide < dmf_SQLSetStmtOptionA; wide++) {
      std::string_view name = function_names[wide];
      if (name.substr(0, name.size() - 1) == function_names[plain]) {
        forms[plain] = static_cast<dm_func_index>(wide);
        break;
      }
    }
  }
  return forms;
}();

// The A number of a text function is its W number plus this distance.
constexpr int narrow_after_wide = dmf_SQLConnectA - dmf_SQLConnectW;
constexpr bool narrow_forms_follow_wide() {
  for (int wide = dmf_SQLConnectW; wide < dmf_SQLSetStmtOptionA; wide++) {
    std::string_view w = function_names[wide], a = function_names[wide + narrow_after_wide];
    if (w.substr(0, w.size() - 1) != a.substr(0, a.size() - 1) || a.back() != 'A') return false;
  }
  return true;
}
static_assert(narrow_forms_follow_wide(), "each A form sits a fixed distance after its W form");

bool is_plain(dm_func_index f) { return f > dmf_UNKNOWN_FUNCTION && f < dmf_SQLConnectW; }

}  // namespace

extern "C" driver_fn _veltodm_getproc(connection_rec* conn, int func) {
  if (conn == nullptr) return nullptr;
  return bind_driver_entry(conn->driver_env, func);
}

driver_fn bind_driver_entry(driver_env_rec* drv, int func) {
  if (func <= dmf_UNKNOWN_FUNCTION || func >= dmf_end || drv == nullptr) return nullptr;
  driver_fn fn = __atomic_load_n(&drv->entry_points[func], __ATOMIC_ACQUIRE);
  if (fn != nullptr) return fn;
  fn = reinterpret_cast<driver_fn>(_veltodm_dllproc(drv->library, odbcapi_symtab[func]));
  if (fn != nullptr) __atomic_store_n(&drv->entry_points[func], fn, __ATOMIC_RELEASE);
  return fn;
}

dm_func_index wide_form_of(dm_func_index plain) {
  return is_plain(plain) ? wide_forms[plain] : dmf_UNKNOWN_FUNCTION;
}

dm_func_index narrow_form_of(dm_func_index plain) {
  dm_func_index wide = wide_form_of(plain);
  return wide == dmf_UNKNOWN_FUNCTION ? dmf_UNKNOWN_FUNCTION
                                      : static_cast<dm_func_index>(wide + narrow_after_wide);
}

driver_entry driver_entry_for(connection_rec* conn, dm_func_index plain) {
  auto bind = [conn](dm_func_index f) { return driver_entry{f, _veltodm_getproc(conn, f)}; };
  if (conn == nullptr || conn->driver_env == nullptr || !is_plain(plain)) return {};
  dm_func_index wide = wide_form_of(plain);
  if (wide == dmf_UNKNOWN_FUNCTION) return bind(plain);
  if (conn->driver_env->unicode_driver == 1) return bind(wide);
  if (driver_entry e = bind(plain)) return e;
  return bind(narrow_form_of(plain));
}

odbc_form odbc_version_rule(int app_version, int driver_version, bool has_v2, bool has_v3) {
  // An ODBC 2 application keeps the ODBC 2 form whenever the driver offers
  // it; an ODBC 2 driver lacking it is still served by an ODBC 3 form it has.
  if (app_version == 2 && (driver_version == 2 || driver_version == 3) && has_v2) return odbc_form::v2;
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
