// The process's one trace stream and its switch.
//
// The engine has no lock of its own: every function here and every read of
// the state below runs with veltodm_global_lock held, so no record is being
// written while the stream or the name is replaced.
#pragma once

#include <cstdio>
#include <sys/time.h>

extern "C" {

// 1 while a trace stream is open and every entry point writes its records.
// Written under veltodm_global_lock, and atomically, since entry points ask
// for it without the mutex.
extern int ODBCSharedTraceFlag;

// The open trace stream (a file, or standard error), or null.
extern FILE* trace_fp;

// Time of day of the last trace_start; record heads count elapsed time from it.
extern struct timeval starttime;

// Name printed in every record head; null prints "Application".
extern char* trace_appname;

// Keeps a copy of a non-null template (null keeps the kept one) and expands it
// into the name the next trace_start opens. The open stream is not touched.
void trace_set_filename(const char* name_template);

// A malloc'd copy of the expanded name for the caller to free; null when none.
char* trace_get_filename(void);

// Stops a running trace, then opens the named file (or standard error for
// "stderr") and writes the header. Whether tracing is on afterwards shows in
// ODBCSharedTraceFlag; nothing else reports a failure.
void trace_start(void);

// Writes the footer to an open stream, closes what trace_start opened and
// switches tracing off.
void trace_stop(void);

void trace_set_appname(const char* name);

// Called by the record head before it writes anything: when the file has grown
// past the limit, ends it and continues in a freshly expanded one. Returns 1
// after a rollover (the head then writes no time or call line), else 0.
int trace_rollover_if_full(void);

}  // extern "C"

// Bytes a trace file may hold before the next record starts a new one.
inline constexpr long trace_file_size_limit = 1000000000L;

// The rollover decision for a stream position; -1 (no position, as for a
// terminal or pipe) never rolls over.
constexpr bool trace_file_past_limit(long position) { return position > trace_file_size_limit; }
