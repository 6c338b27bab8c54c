#include "config_mode.h"

#include <odbcinst.h>

#include "config_location.h"
#include "installer_error.h"

extern "C" {

unsigned short configMode = ODBC_BOTH_DSN;
short wSystemDSN = 0;

void _veltodm_inst_end_profile_call(void) {
  configMode = ODBC_BOTH_DSN;
  wSystemDSN = 0;
}

BOOL SQL_API SQLSetConfigMode(UWORD wConfigMode) {
  _veltodm_inst_clear_errors();
  switch (wConfigMode) {
    case ODBC_BOTH_DSN:
    case ODBC_USER_DSN:
    case ODBC_SYSTEM_DSN:
      configMode = wConfigMode;
      return TRUE;
    default:
      _veltodm_inst_push_error(ODBC_ERROR_INVALID_PARAM_SEQUENCE);
      return FALSE;
  }
}

BOOL SQL_API SQLGetConfigMode(UWORD* pwConfigMode) {
  _veltodm_inst_clear_errors();
  if (pwConfigMode == nullptr) {
    _veltodm_inst_push_error(ODBC_ERROR_OUT_OF_MEM);
    return FALSE;
  }
  *pwConfigMode = configMode;
  return TRUE;
}

}  // extern "C"
