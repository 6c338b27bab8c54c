// Profile reads for callers inside the system, which choose the mode of each
// read themselves.
#pragma once

extern "C" {

// What SQLSetConfigMode(mode) followed at once by SQLGetPrivateProfileString
// gives, as one step: no other thread's installer call can come between the
// two and change the mode the read uses. Like that pair it puts the
// process-wide mode at rest.
int _veltodm_profile_get(unsigned short mode, const char* section, const char* key, const char* dflt,
                         char* buffer, int size, const char* file);

// SQLGetPrivateProfileString in the given mode, leaving the process-wide mode
// alone: for a call that has already taken it.
int _veltodm_profile_get_in_mode(unsigned short mode, const char* section, const char* key, const char* dflt,
                                 char* buffer, int size, const char* file);

}  // extern "C"
