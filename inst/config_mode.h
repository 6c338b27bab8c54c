// The configuration mode chooses the scope of the next profile read or write:
// ODBC_BOTH_DSN (user file, then system file), ODBC_USER_DSN or ODBC_SYSTEM_DSN.
// It is process-wide: a mode set on any thread is the one the next profile
// call of any thread uses, and that call puts it back at rest. A call takes
// the mode once, when it starts, and in the same step puts it at rest, so a
// mode set by another thread while the call runs is left for the next call.
// wSystemDSN (config_location.h) is the scope file location uses while a call
// runs, on that call's thread.
#pragma once

#include <odbcinst.h>

#include "config_location.h"
#include "installer_error.h"

extern "C" {

// Read and written only atomically.
extern unsigned short configMode;

// The mode for the profile call that is starting; the process-wide mode is at
// rest (both scopes) from this moment.
unsigned short _veltodm_inst_take_mode(void);

// Puts the mode (taking it) and this thread's scope back at rest: for a
// profile call that ends before it took the mode, and for tests.
void _veltodm_inst_end_profile_call(void);

}  // extern "C"

// Runs one profile read or write in the scopes `mode` chooses: `both` for
// ODBC_BOTH_DSN, `one(scope)` for a single scope (0 user, 1 system). Any other
// mode fails with the general error. The thread's scope is at rest afterwards.
template <typename Result, typename Both, typename One>
Result _veltodm_in_scopes_of(unsigned short mode, Result failure, Both both, One one) {
  Result result = failure;
  switch (mode) {
    case ODBC_BOTH_DSN: result = both(); break;
    case ODBC_USER_DSN: result = one(short{0}); break;
    case ODBC_SYSTEM_DSN: result = one(short{1}); break;
    default: _veltodm_inst_push_error(ODBC_ERROR_GENERAL_ERR); break;
  }
  wSystemDSN = 0;
  return result;
}
