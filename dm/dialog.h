// The connect dialog of SQLDriverConnect: an outside library, libveltoadm.so.2,
// that shows the connection string to the user for completion. It is opened
// through the driver library list (so the loader's search path decides which
// one is found) and never closed.
#pragma once

#include <sqltypes.h>

#include <cstddef>

#include "handle.h"

struct connection_rec;

extern "C" {

// The dialog library's two entries, for an 8-bit and a wide caller. connstr
// holds the current connection string, terminated, in a buffer of size
// characters; the dialog leaves the edited string there. On failure it stores
// a sqlstate_id in *sqlstate. completion is the caller's completion mode;
// config_mode the configuration mode SQLDriverConnect saved at its entry.
// Answers: 0 edited, 100 cancelled, anything else failed.
SQLSMALLINT veltodm_drvconn_dialbox(SQLHWND window, SQLCHAR* connstr, SQLSMALLINT size, int* sqlstate,
                                    SQLUSMALLINT completion, UWORD* config_mode);
SQLSMALLINT veltodm_drvconn_dialboxw(SQLHWND window, SQLWCHAR* connstr, SQLSMALLINT size, int* sqlstate,
                                     SQLUSMALLINT completion, UWORD* config_mode);

}  // extern "C"

// Bytes of the buffer the dialog edits, whatever the caller's kind.
inline constexpr size_t dialog_buffer_bytes = 8192;

enum class dialog_outcome {
  edited,     // the buffer holds the edited string, terminated
  absent,     // no dialog library: go on with the string as it was
  cancelled,  // the user cancelled; nothing queued
  failed,     // a diagnostic was queued on the connection
};

// Shows the dialog for the caller's kind on buffer (dialog_buffer_bytes bytes,
// holding a terminated string of that kind). Called with veltodm_global_lock
// held; releases it only around the dialog's own call.
dialog_outcome _veltodm_drvconn_dialog(connection_rec* conn, SQLHWND window, void* buffer, char_kind kind,
                                       SQLUSMALLINT completion, UWORD* config_mode);
