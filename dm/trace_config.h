// Tracing switched on from the configuration: the section "ODBC" of odbc.ini
// when the first live environment of the process is made, and a data source's
// own section at every connect that names one. Neither ever stops tracing.
#pragma once

#include <sql.h>

#include "handle.h"

struct app_env_rec;
struct connection_rec;

// Sets up tracing from the section "ODBC". Under veltodm_global_lock.
void _veltodm_env_settracing(app_env_rec* env);

// Sets up tracing from the section of the data source dsn, terminated 8-bit
// text (UTF-8 for a wide caller). Under veltodm_global_lock. Always 0.
int _veltodm_con_settracing(connection_rec* conn, const char* dsn, SQLSMALLINT dsn_length, char_kind kind);

// The same set-up from a section's TraceFile and Trace values already read
// (each as the configuration read gives it, with an empty default), for a
// caller that reads them together with other keys. Under veltodm_global_lock.
void _veltodm_settracing_with(const char* trace_file, const char* trace);
