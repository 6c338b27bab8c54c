// The configuration mode chooses the scope of the next profile read or write:
// ODBC_BOTH_DSN (user file, then system file), ODBC_USER_DSN or ODBC_SYSTEM_DSN.
// It lasts for exactly one such call; wSystemDSN (config_location.h) is the scope
// file location uses while that call runs.
#pragma once

#include <odbcinst.h>

#include "installer_error.h"

extern "C" {

extern unsigned short configMode;

// Puts mode and scope back to their rest values (both scopes, user scope). Every
// profile read and write ends with it, on every exit.
void _veltodm_inst_end_profile_call(void);

}  // extern "C"

// Runs one profile read or write in the scopes the mode chooses: `both` for
// ODBC_BOTH_DSN, `one(scope)` for a single scope (0 user, 1 system). Any other
// mode fails with the general error. The call ends with the mode at rest.
template <typename Result, typename Both, typename One>
Result _veltodm_in_configured_scopes(Result failure, Both both, One one) {
  Result result = failure;
  switch (configMode) {
    case ODBC_BOTH_DSN: result = both(); break;
    case ODBC_USER_DSN: result = one(short{0}); break;
    case ODBC_SYSTEM_DSN: result = one(short{1}); break;
    default: _veltodm_inst_push_error(ODBC_ERROR_GENERAL_ERR); break;
  }
  _veltodm_inst_end_profile_call();
  return result;
}
