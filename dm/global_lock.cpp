#include "global_lock.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

// The checked form reports a second lock by the same thread (EDEADLK) and an
// unlock by a thread that does not hold it (EPERM) instead of hanging or
// corrupting the mutex; the shipped form is the plain default mutex.
#ifdef VELTO_CHECKED_GLOBAL_LOCK
pthread_mutex_t veltodm_global_lock = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
#else
pthread_mutex_t veltodm_global_lock = PTHREAD_MUTEX_INITIALIZER;
#endif

namespace {

thread_local bool held_by_this_thread = false;

[[noreturn]] void lock_misuse(const char* what, int rc) {
  std::fprintf(stderr, "veltodm_global_lock: %s (error %d)\n", what, rc);
  std::abort();
}

}  // namespace

void dm_global_lock() {
  assert(!held_by_this_thread && "veltodm_global_lock taken twice by one thread");
  int rc = pthread_mutex_lock(&veltodm_global_lock);
  if (rc != 0) lock_misuse("lock failed", rc);
  held_by_this_thread = true;
}

void dm_global_unlock() {
  assert(held_by_this_thread && "veltodm_global_lock released by a thread that does not hold it");
  held_by_this_thread = false;
  int rc = pthread_mutex_unlock(&veltodm_global_lock);
  if (rc != 0) lock_misuse("unlock failed", rc);
}

bool dm_global_lock_held() { return held_by_this_thread; }
