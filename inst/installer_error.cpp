/*
 * Keeps error codes in fixed per-thread arrays, where numerrors alone marks which entries are
 * live.
 */
#include "installer_error.h"

extern "C" {

constinit thread_local int ierror[INSTALLER_ERROR_SLOTS];
constinit thread_local char* errormsg[INSTALLER_ERROR_SLOTS];
constinit thread_local short numerrors = -1;

void _veltodm_inst_clear_errors(void) { numerrors = -1; }

void _veltodm_inst_push_error(int code) {
  // At index 7 all eight slots hold codes.
  if (numerrors >= INSTALLER_ERROR_SLOTS - 1) return;
  ++numerrors;
  ierror[numerrors] = code;
  errormsg[numerrors] = nullptr;
}

}  // extern "C"
