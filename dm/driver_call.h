// The one road into a driver. A call site names the manager's function (its
// plain number, or two plain numbers for an operation with an ODBC 2 and an
// ODBC 3 form); the helpers pick the entry the driver offers, bind it lazily,
// run it under the driver's mutex when its data source asked for that, store
// the result in the calling handle's last_rc and report a missing entry the
// way the call site asks.
#pragma once

#include <sql.h>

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

// A chosen driver entry: the index it was bound under and its address.
struct driver_entry {
  dm_func_index index = dmf_UNKNOWN_FUNCTION;
  driver_fn fn = nullptr;
  explicit operator bool() const { return fn != nullptr; }
};

// Variant choice. A function that takes or returns text is called by its W
// name on a Unicode driver (no fallback: a Unicode driver would misread 8-bit
// text), else by its plain name, else by its A name. Other functions by their
// plain name whatever the driver's kind.
driver_entry driver_entry_for(connection_rec* conn, dm_func_index plain);

// The W and A numbers of a plain function that takes or returns text;
// dmf_UNKNOWN_FUNCTION for a function without text.
dm_func_index wide_form_of(dm_func_index plain);
dm_func_index narrow_form_of(dm_func_index plain);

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
