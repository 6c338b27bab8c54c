#include "trace_config.h"

#include <strings.h>

#include <cassert>
#include <initializer_list>
#include <string>

#include "global_lock.h"
#include "inst/profile_keys.h"
#include "trace/trace_file.h"

namespace {

constexpr const char default_trace_file[] = "/tmp/odbc.log";

bool asks_for_trace(const char* value) {
  for (const char* on : {"on", "yes", "1"})
    if (strcasecmp(value, on) == 0) return true;
  return false;
}

// Both keys are read with one load of the data-source file, into one string
// so that running out of memory fails the call as for any string.
void set_tracing_from(const char* section) {
  std::string values(2 * 1024, '\0');
  char* trace_file = values.data();
  char* trace = trace_file + 1024;
  profile_key keys[] = {{section, "TraceFile", trace_file, 1024, 0}, {section, "Trace", trace, 1024, 0}};
  _veltodm_profile_read_keys(keys, 2);
  _veltodm_settracing_with(trace_file, trace);
}

}  // namespace

// The name is set even while a trace runs, so that the next start or
// rollover uses it; a value other than on, yes or 1 leaves the switch alone.
void _veltodm_settracing_with(const char* trace_file, const char* trace) {
  assert(dm_global_lock_held());
  trace_set_filename(trace_file[0] == '\0' ? default_trace_file : trace_file);
  if (asks_for_trace(trace)) trace_start();
}

void _veltodm_env_settracing(app_env_rec*) { set_tracing_from("ODBC"); }

int _veltodm_con_settracing(connection_rec*, const char* dsn, SQLSMALLINT, char_kind) {
  set_tracing_from(dsn);
  return 0;
}
