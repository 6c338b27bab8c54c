#include "dialog.h"

#include <cassert>

#include "connection.h"
#include "diag.h"
#include "global_lock.h"
#include "library.h"

namespace {

constexpr const char dialog_library[] = "libveltoadm.so.2";
constexpr SQLSMALLINT dialog_cancelled = 100;

template <class C>
SQLSMALLINT show(void* entry, SQLHWND window, void* buffer, int* sqlstate, SQLUSMALLINT completion,
                 UWORD* config_mode) {
  constexpr SQLSMALLINT size = dialog_buffer_bytes / sizeof(C);
  C* text = static_cast<C*>(buffer);
  SQLSMALLINT answer;
  {
    // The user may take any time over the dialog; other threads go on.
    global_unlock_scope unlocked;
    if constexpr (sizeof(C) == 1) {
      answer = reinterpret_cast<decltype(&veltodm_drvconn_dialbox)>(entry)(window, text, size, sqlstate,
                                                                          completion, config_mode);
    } else {
      answer = reinterpret_cast<decltype(&veltodm_drvconn_dialboxw)>(entry)(window, text, size, sqlstate,
                                                                           completion, config_mode);
    }
  }
  // Whatever the dialog did to the buffer, the string read from it ends there.
  text[size - 1] = 0;
  return answer;
}

}  // namespace

dialog_outcome _veltodm_drvconn_dialog(connection_rec* conn, SQLHWND window, void* buffer, char_kind kind,
                                       SQLUSMALLINT completion, UWORD* config_mode) {
  assert(dm_global_lock_held());
  void* library = _veltodm_dllopen(dialog_library);
  if (library == nullptr) return dialog_outcome::absent;
  bool wide = kind == char_kind_wide;
  void* entry = _veltodm_dllproc(library, wide ? "veltodm_drvconn_dialboxw" : "veltodm_drvconn_dialbox");
  if (entry == nullptr) {
    dm_push_diag(&conn->head, ss_IM008);
    return dialog_outcome::failed;
  }
  // A dialog that fails without naming a diagnostic still reports one.
  int sqlstate = ss_IM008;
  SQLSMALLINT answer = wide ? show<SQLWCHAR>(entry, window, buffer, &sqlstate, completion, config_mode)
                            : show<SQLCHAR>(entry, window, buffer, &sqlstate, completion, config_mode);
  if (answer == 0) return dialog_outcome::edited;
  if (answer == dialog_cancelled) return dialog_outcome::cancelled;
  // The code comes from outside: one that is no row of the table is replaced.
  if (sqlstate <= ss_00000 || sqlstate >= ss_end) sqlstate = ss_IM008;
  dm_push_diag(&conn->head, static_cast<sqlstate_id>(sqlstate));
  return dialog_outcome::failed;
}
