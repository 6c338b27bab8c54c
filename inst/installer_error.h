// The installer's error stack, exported so that callers can inspect it. Each
// thread has its own: the stack a call leaves is that call's, whatever other
// threads' installer calls (a driver reading its keys inside its own connect)
// do meanwhile. Only the public profile, mode and file-data-source entry
// points clear it; cores, W wrappers and the keyword shortcuts add to whatever
// an earlier step of the same call left there.
#pragma once

extern "C" {

constexpr int INSTALLER_ERROR_SLOTS = 8;

extern constinit thread_local int ierror[INSTALLER_ERROR_SLOTS];      // codes, oldest first
extern constinit thread_local char* errormsg[INSTALLER_ERROR_SLOTS];  // always NULL: no messages are kept
extern constinit thread_local short numerrors;  // index of the newest entry; -1 when empty

void _veltodm_inst_clear_errors(void);
// Stores code as the newest entry; a push onto a full stack is dropped.
void _veltodm_inst_push_error(int code);

}  // extern "C"
