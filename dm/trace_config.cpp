#include "trace_config.h"

// No configuration key switches tracing on yet: the first environment leaves
// the trace as it is.
void _veltodm_env_settracing(app_env_rec*) {}
