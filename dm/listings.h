// SQLDataSources and SQLDrivers: the data sources of the section "ODBC Data
// Sources" and the installed drivers of the section "ODBC Drivers", one pair
// per call, sorted by name. Each listing is process-wide: SQL_FETCH_FIRST (and
// its user and system forms) builds it, SQL_FETCH_NEXT walks it.
#pragma once

#include <sql.h>

struct app_env_rec;

extern "C" {

// Buffers hold 8-bit text; sizes and lengths count bytes. Called with the
// global mutex held, which guards the listings.
SQLRETURN SQLDataSources_Internal(app_env_rec* env, SQLUSMALLINT direction, char* name, SQLSMALLINT name_max,
                                  SQLSMALLINT* name_length, char* description, SQLSMALLINT description_max,
                                  SQLSMALLINT* description_length);
SQLRETURN SQLDrivers_Internal(app_env_rec* env, SQLUSMALLINT direction, char* name, SQLSMALLINT name_max,
                              SQLSMALLINT* name_length, char* attributes, SQLSMALLINT attributes_max,
                              SQLSMALLINT* attributes_length);

// Compares the upper-case forms; a name comes before any longer name it
// begins.
int stricmp(const char* a, const char* b);
// Orders two listing pairs by name, for qsort.
int SectSorter(const void* a, const void* b);

}  // extern "C"
