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
