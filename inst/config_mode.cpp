/*
 * Holds the process-wide configuration mode and each thread's scope for file location.
 * SQLSetConfigMode stores a mode, a starting profile call collects it through an exchange that
 * leaves ODBC_BOTH_DSN behind, and SQLGetConfigMode reads it without consuming it.
 */
#include "config_mode.h"

#include <odbcinst.h>

#include <atomic>

#include "config_location.h"
#include "installer_error.h"

extern "C" {

unsigned short configMode = ODBC_BOTH_DSN;
constinit thread_local short wSystemDSN = 0;

}  // extern "C"

namespace {

std::atomic_ref<unsigned short> shared_mode() { return std::atomic_ref<unsigned short>(configMode); }

}  // namespace

extern "C" {

unsigned short _veltodm_inst_take_mode(void) {
  // With a separate load and store, a mode set between the two would be overwritten and lost.
  return shared_mode().exchange(ODBC_BOTH_DSN, std::memory_order_acq_rel);
}

void _veltodm_inst_end_profile_call(void) {
  _veltodm_inst_take_mode();
  wSystemDSN = 0;
}

BOOL SQL_API SQLSetConfigMode(UWORD wConfigMode) {
  _veltodm_inst_clear_errors();
  switch (wConfigMode) {
    case ODBC_BOTH_DSN:
    case ODBC_USER_DSN:
    case ODBC_SYSTEM_DSN:
      shared_mode().store(wConfigMode, std::memory_order_release);
      return TRUE;
    default:
      // A rejected value leaves the mode as it was.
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
  *pwConfigMode = shared_mode().load(std::memory_order_acquire);
  return TRUE;
}

}  // extern "C"
