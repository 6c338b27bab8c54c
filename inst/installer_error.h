// The installer's error stack: process-wide, unlocked, and exported so that
// callers can inspect it. Only the public profile, mode and file-data-source
// entry points clear it; cores, W wrappers and the keyword shortcuts add to
// whatever an earlier step of the same call left there.
#pragma once

extern "C" {

constexpr int INSTALLER_ERROR_SLOTS = 8;

extern int ierror[INSTALLER_ERROR_SLOTS];         // codes, oldest first
extern char* errormsg[INSTALLER_ERROR_SLOTS];     // always NULL: no messages are kept
extern short numerrors;                           // index of the newest entry; -1 when empty

void _veltodm_inst_clear_errors(void);
// Stores code as the newest entry; a push onto a full stack is dropped.
void _veltodm_inst_push_error(int code);

}  // extern "C"
