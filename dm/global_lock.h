// The one process-wide mutex and the helpers every path uses to take it.
//
// The mutex is not recursive and no path may take it twice. The helpers keep
// a per-thread note of whether the calling thread holds it, so that code which
// runs both inside and outside the held sections (the diagnostics push) can
// ask instead of guessing. Code that takes the mutex must go through these
// helpers, or the note goes wrong.
#pragma once

#include <pthread.h>

extern "C" {

// Guards the handle lists, busy marks, diagnostics queues, driver records,
// the library list and the trace switch.
extern pthread_mutex_t veltodm_global_lock;

}  // extern "C"

// Takes the mutex. Taking it twice on one thread is a bug that would deadlock:
// builds with VELTO_CHECKED_GLOBAL_LOCK (the test builds) abort instead.
void dm_global_lock();
void dm_global_unlock();

// True while the calling thread holds the mutex through dm_global_lock.
bool dm_global_lock_held();

// Holds the mutex for a scope.
class global_lock_guard {
 public:
  global_lock_guard() { dm_global_lock(); }
  ~global_lock_guard() { dm_global_unlock(); }
  global_lock_guard(const global_lock_guard&) = delete;
  global_lock_guard& operator=(const global_lock_guard&) = delete;
};

// Holds the mutex for a scope unless the calling thread already holds it:
// for code that runs both inside a held section and in a worker that runs
// with the mutex released.
class global_lock_unless_held {
 public:
  global_lock_unless_held() : take_(!dm_global_lock_held()) {
    if (take_) dm_global_lock();
  }
  ~global_lock_unless_held() {
    if (take_) dm_global_unlock();
  }
  global_lock_unless_held(const global_lock_unless_held&) = delete;
  global_lock_unless_held& operator=(const global_lock_unless_held&) = delete;

 private:
  bool take_;
};

// Releases the held mutex for a scope and takes it again at the end: around a
// worker that runs unlocked, or around a driver call that may block.
class global_unlock_scope {
 public:
  global_unlock_scope() { dm_global_unlock(); }
  ~global_unlock_scope() { dm_global_lock(); }
  global_unlock_scope(const global_unlock_scope&) = delete;
  global_unlock_scope& operator=(const global_unlock_scope&) = delete;
};
