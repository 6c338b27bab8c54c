#include "trace_config.h"

#include <strings.h>

#include <cassert>
#include <string>

#include "driver_load.h"
#include "global_lock.h"
#include "trace_file.h"

namespace {

constexpr const char default_trace_file[] = "/tmp/odbc.log";

bool asks_for_trace(const std::string& value) {
  for (const char* on : {"on", "yes", "1"})
    if (strcasecmp(value.c_str(), on) == 0) return true;
  return false;
}

// The name is set even while a trace runs, so that the next start or
// rollover uses it; a value other than on, yes or 1 leaves the switch alone.
void set_tracing_from(const char* section) {
  assert(dm_global_lock_held());
  std::string name = profile_value(section, "TraceFile", "odbc.ini");
  trace_set_filename(name.empty() ? default_trace_file : name.c_str());
  if (asks_for_trace(profile_value(section, "Trace", "odbc.ini"))) trace_start();
}

}  // namespace

void _veltodm_env_settracing(app_env_rec*) { set_tracing_from("ODBC"); }

int _veltodm_con_settracing(connection_rec*, const char* dsn, SQLSMALLINT, char_kind) {
  set_tracing_from(dsn);
  return 0;
}
