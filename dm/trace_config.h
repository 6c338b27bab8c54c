// Tracing switched on from the configuration.
#pragma once

struct app_env_rec;

// Sets up tracing from the configuration when the first live environment of
// the process is made. Under veltodm_global_lock.
void _veltodm_env_settracing(app_env_rec* env);
