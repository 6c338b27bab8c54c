// The connect dialog as a test sees it: no window, a scripted answer, and a
// record of what it was called with.
#include <cstring>

#include "dm/dialog.h"
#include "veltoadm_control.h"

using velto_test::DialogCall;

// Both exported dialog entries feed one template, which records its arguments in a shared record,
// runs an optional hook, then writes the scripted results back. Script and record are globals
// without a lock, so a test sets the script before connecting and reads the record afterwards.
#define VELTOADM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct script {
  int answer = 0;
  int sqlstate = 0;
  bool edit = false;
  char edited[8192] = "";
  void (*hook)() = nullptr;
};

script next;
DialogCall seen;

template <class C>
SQLSMALLINT dialog(const char* entry, SQLHWND window, C* connstr, SQLSMALLINT size, int* sqlstate,
                   SQLUSMALLINT completion, UWORD* config_mode) {
  seen.calls++;
  std::strncpy(seen.entry, entry, sizeof seen.entry - 1);
  seen.window = window;
  seen.size = size;
  seen.completion = completion;
  seen.sqlstate_in = *sqlstate;
  seen.config_mode = *config_mode;
  size_t n = 0;
  // Stops one short of the record's buffer to leave room for the terminator; units from 0x80 up
  // become '?', so narrow and wide calls compare alike.
  for (; n + 1 < sizeof seen.text && n < size_t(size) && connstr[n] != 0; n++)
    seen.text[n] = connstr[n] < 0x80 ? char(connstr[n]) : '?';
  seen.text[n] = '\0';
  // Stays 0 until the hook returns, so a hook that blocks leaves it 0.
  seen.lock_free = 0;
  if (next.hook != nullptr) {
    next.hook();
    seen.lock_free = 1;
  }
  if (next.answer == 0 && next.edit) {
    size_t i = 0;
    // The edit is cut to the caller's size: with size 4, "abcdef" becomes "abc" and a terminator.
    for (; i + 1 < size_t(size) && next.edited[i] != '\0'; i++) connstr[i] = C(next.edited[i]);
    connstr[i] = 0;
  }
  *sqlstate = next.sqlstate;
  return SQLSMALLINT(next.answer);
}

}  // namespace

VELTOADM_EXPORT SQLSMALLINT veltodm_drvconn_dialbox(SQLHWND window, SQLCHAR* connstr, SQLSMALLINT size,
                                                    int* sqlstate, SQLUSMALLINT completion, UWORD* config_mode) {
  return dialog("veltodm_drvconn_dialbox", window, connstr, size, sqlstate, completion, config_mode);
}

#ifndef VELTOADM_NARROW_ONLY
VELTOADM_EXPORT SQLSMALLINT veltodm_drvconn_dialboxw(SQLHWND window, SQLWCHAR* connstr, SQLSMALLINT size,
                                                     int* sqlstate, SQLUSMALLINT completion, UWORD* config_mode) {
  return dialog("veltodm_drvconn_dialboxw", window, connstr, size, sqlstate, completion, config_mode);
}
#endif

VELTOADM_EXPORT void veltoadm_script(int answer, int sqlstate, const char* edited) {
  next.answer = answer;
  next.sqlstate = sqlstate;
  next.edit = edited != nullptr;
  // The last byte is never written and stays zero, which keeps a cut text terminated.
  std::strncpy(next.edited, edited != nullptr ? edited : "", sizeof next.edited - 1);
}

// The hook outlasts later scripts; null removes it.
VELTOADM_EXPORT void veltoadm_hook(void (*fn)()) { next.hook = fn; }

VELTOADM_EXPORT const DialogCall* veltoadm_last() { return &seen; }
