// One-file cores of the profile-string functions, shared by the public profile
// calls (which name files logically or by path) and by the file-data-source
// functions (which always name a path, so that a ".dsn" file whose name happens
// to contain "odbc.ini" is never taken for the user's data-source file).
#pragma once

#include <sqltypes.h>

extern "C" {

// Size of the path buffers of located files and file data sources.
constexpr int PROFILE_PATH_SIZE = 1024;

// How a core turns its file argument into a file.
constexpr int PROFILE_FILE_LOGICAL = 0;  // "odbc.ini"/"odbcinst.ini" by scope, anything else a path
constexpr int PROFILE_FILE_PATH = 1;     // always a path

// Reads one value, or a section or key list, of one file in the current scope
// into buffer (always terminated). Returns the count the profile read reports.
int _veltodm_profile_read(const char* section, const char* key, const char* dflt, char* buffer, int size,
                          const char* file, int naming);
// Sets a value, deletes a key (value NULL) or a section (key NULL) of one file in
// the current scope and rewrites it.
BOOL _veltodm_profile_write(const char* section, const char* key, const char* value, const char* file,
                            int naming);

}  // extern "C"
