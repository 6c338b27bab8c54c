// The one road into a driver. A call site names the manager's function (its
// plain number, or two plain numbers for an operation with an ODBC 2 and an
// ODBC 3 form); the helpers pick the entry the driver offers, bind it lazily,
// run it under the driver's mutex when its data source asked for that, store
// the result in the calling handle's last_rc and report a missing entry the
// way the call site asks.
#pragma once

#include <sql.h>

#include <array>
#include <string_view>
#include <utility>

#include "connection.h"
#include "diag.h"
#include "driver_load.h"
#include "functions.h"
#include "handle.h"

extern "C" {

// The driver's function for index func (1..153) of the connection's driver
// record, bound on first use; null when func is out of range, the connection
// has no driver record or the driver lacks the function.
driver_fn _veltodm_getproc(connection_rec* conn, int func);

}  // extern "C"

// The binding behind _veltodm_getproc, for the driver load, which binds the
// environment functions before any connection refers to the record.
driver_fn bind_driver_entry(driver_env_rec* drv, int func);
// The lookup by name behind it, for an entry not bound yet (func in range).
driver_fn bind_driver_entry_by_name(driver_env_rec* drv, int func);

// A chosen driver entry: the index it was bound under and its address.
struct driver_entry {
  dm_func_index index = dmf_UNKNOWN_FUNCTION;
  driver_fn fn = nullptr;
  explicit operator bool() const { return fn != nullptr; }
};

namespace driver_call_tables {

inline constexpr std::array<std::string_view, dmf_end> function_names = {
    "UNKNOWN FUNCTION",
#define X(name, index) #name,
#include "functions.def"
#undef X
};

// For each plain number, the number of its W form (0 for a function without
// text), found by name so that it follows the table.
inline constexpr std::array<dm_func_index, dmf_end> wide_forms = [] {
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
inline constexpr int narrow_after_wide = dmf_SQLConnectA - dmf_SQLConnectW;
constexpr bool narrow_forms_follow_wide() {
  for (int wide = dmf_SQLConnectW; wide < dmf_SQLSetStmtOptionA; wide++) {
    std::string_view w = function_names[wide], a = function_names[wide + narrow_after_wide];
    if (w.substr(0, w.size() - 1) != a.substr(0, a.size() - 1) || a.back() != 'A') return false;
  }
  return true;
}
static_assert(narrow_forms_follow_wide(), "each A form sits a fixed distance after its W form");

constexpr bool is_plain(dm_func_index f) { return f > dmf_UNKNOWN_FUNCTION && f < dmf_SQLConnectW; }

}  // namespace driver_call_tables

// The W and A numbers of a plain function that takes or returns text;
// dmf_UNKNOWN_FUNCTION for a function without text.
constexpr dm_func_index wide_form_of(dm_func_index plain) {
  return driver_call_tables::is_plain(plain) ? driver_call_tables::wide_forms[plain] : dmf_UNKNOWN_FUNCTION;
}
constexpr dm_func_index narrow_form_of(dm_func_index plain) {
  const dm_func_index wide = wide_form_of(plain);
  return wide == dmf_UNKNOWN_FUNCTION ? dmf_UNKNOWN_FUNCTION
                                      : static_cast<dm_func_index>(wide + driver_call_tables::narrow_after_wide);
}

// Entry f of the record (f in range), bound on first use. Asked on every
// driver call, so a bound entry costs one load.
inline driver_entry bound_entry(driver_env_rec* drv, dm_func_index f) {
  driver_fn fn = __atomic_load_n(&drv->entry_points[f], __ATOMIC_ACQUIRE);
  return {f, fn != nullptr ? fn : bind_driver_entry_by_name(drv, f)};
}

// Variant choice. A function that takes or returns text is called by its W
// name on a Unicode driver (no fallback: a Unicode driver would misread 8-bit
// text), else by its plain name, else by its A name. Other functions by their
// plain name whatever the driver's kind.
inline driver_entry driver_entry_for(connection_rec* conn, dm_func_index plain) {
  if (conn == nullptr || conn->driver_env == nullptr || !driver_call_tables::is_plain(plain)) return {};
  driver_env_rec* drv = conn->driver_env;
  const dm_func_index wide = wide_form_of(plain);
  if (wide == dmf_UNKNOWN_FUNCTION) return bound_entry(drv, plain);
  if (drv->unicode_driver == 1) return bound_entry(drv, wide);
  if (driver_entry e = bound_entry(drv, plain)) return e;
  return bound_entry(drv, narrow_form_of(plain));
}

// ODBC 2/3 rule for an operation the driver interface offers as an ODBC 2 form
// and an ODBC 3 form.
enum class odbc_form { none, v2, v3 };
odbc_form odbc_version_rule(int app_version, int driver_version, bool has_v2, bool has_v3);

// The rule applied to the connection's application and driver versions, each
// form found by the variant choice.
driver_entry driver_entry_2or3(connection_rec* conn, dm_func_index v2, dm_func_index v3);

// Holds the driver's mutex for a call when the driver record asks for it.
class driver_bracket {
 public:
  explicit driver_bracket(driver_env_rec* drv)
      : lock_(drv != nullptr && drv->thread_safe == 0 ? &drv->driver_lock : nullptr) {
    if (lock_ != nullptr) pthread_mutex_lock(lock_);
  }
  ~driver_bracket() {
    if (lock_ != nullptr) pthread_mutex_unlock(lock_);
  }
  driver_bracket(const driver_bracket&) = delete;
  driver_bracket& operator=(const driver_bracket&) = delete;

 private:
  pthread_mutex_t* lock_;
};

// Calls entry e of driver record drv as a function of type Sig under the
// bracket and stores the result in *last_rc. Released workers write last_rc
// while diagnostics calls may read it under the global mutex, hence the
// atomic store.
template <typename Sig, typename... Args>
SQLRETURN driver_invoke(driver_env_rec* drv, SQLSMALLINT* last_rc, driver_entry e, Args&&... args) {
  SQLRETURN rc;
  {
    driver_bracket bracket(drv);
    rc = reinterpret_cast<Sig*>(e.fn)(std::forward<Args>(args)...);
  }
  __atomic_store_n(last_rc, rc, __ATOMIC_RELAXED);
  return rc;
}

// What a call site answers when the driver lacks the entry it needs.
struct missing_entry {
  sqlstate_id state = ss_IM001;
  SQLRETURN rc = SQL_ERROR;
};

// The whole bracket for a call on handle `on` of connection conn: a missing
// entry queues missing.state on `on` and answers missing.rc; otherwise the
// entry runs with its result in `on`'s last_rc.
template <typename Sig, typename... Args>
SQLRETURN call_driver(connection_rec* conn, handle_head* on, driver_entry e, missing_entry missing,
                      Args&&... args) {
  if (!e) {
    dm_push_diag(on, missing.state);
    return missing.rc;
  }
  return driver_invoke<Sig>(conn->driver_env, &on->last_rc, e, std::forward<Args>(args)...);
}
