// Turning the logical names "odbc.ini" and "odbcinst.ini" into paths for the
// current scope (user or system), and opening a configuration file by logical
// name or path as an image.
#pragma once

#include <cstddef>

#include "config.h"

extern "C" {

// File kinds.
constexpr int INI_KIND_DSN = 0;     // odbc.ini
constexpr int INI_KIND_DRIVER = 1;  // odbcinst.ini

// The scope file location uses right now on this thread: 0 user, 1 system.
// Defined with the profile-string functions, which set it around each call;
// one per thread, so that one thread's call never moves another's file.
extern constinit thread_local short wSystemDSN;

// Fills buffer with the path of the file of that kind for the current scope and
// returns buffer, or NULL when no file is found (or no candidate fits size).
char* _veltoadm_getinifile(char* buffer, int size, int kind, int create);

// The path a configuration file name stands for: a name containing
// "odbc.ini"/"ODBC.INI" or "odbcinst.ini"/"ODBCINST.INI" (NULL is "odbc.ini")
// is located with _veltoadm_getinifile into buffer (size bytes), any other name
// is its own path, which must be readable unless create is set. NULL when no
// file qualifies.
const char* _veltodm_cfg_locate(const char* name, int create, char* buffer, int size);

// Opens a configuration file: a name containing "odbc.ini"/"ODBC.INI" or
// "odbcinst.ini"/"ODBCINST.INI" is located with _veltoadm_getinifile, any other
// name is a path (which must be readable unless create is set).
int _veltodm_cfg_search_init(config_image** out, const char* name, int create);

// First element of a list of terminated strings (ended by an empty string) that
// equals pattern (match 0) or contains it (match not 0); NULL when none does.
const char* _veltodm_check_for_string(const char* list, const char* pattern, int match);

}  // extern "C"
