// The pool of parked connections of an environment.
#pragma once

struct connection_rec;

// Removes one parked entry for good: unlinks it from its environment's pool
// (after previous, or from the head when previous is null). Under
// veltodm_global_lock; the entry must not be in use.
void _veltodm_pool_drop_conn(connection_rec* entry, connection_rec* previous);
