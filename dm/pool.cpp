#include "pool.h"

#include <cassert>

#include "connection.h"
#include "env.h"

// Nothing parks a connection yet, so a pool entry has no driver connection
// and no memory of its own to give back: dropping it is unlinking it.
void _veltodm_pool_drop_conn(connection_rec* entry, connection_rec* previous) {
  assert(!entry->cp_in_use);
  if (previous != nullptr) {
    previous->next = entry->next;
  } else {
    entry->env->pool = entry->next;
  }
  entry->next = nullptr;
}

// Nothing is parked yet: weak, so that a test can link a scripted pool of its
// own in their place.
__attribute__((weak)) int _veltodm_pool_get_conn(connection_rec*, const char*, const char*, const char*,
                                                 const char*) {
  return -1;
}
__attribute__((weak)) int _veltodm_pool_put_conn(connection_rec*) { return -1; }
__attribute__((weak)) void _veltodm_pool_set_retry_wait(connection_rec*) {}
