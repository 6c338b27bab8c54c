// The one process-wide mutex and the helpers every path uses to take it.
//
// The mutex is not recursive and no path may take it twice. The helpers keep
// a per-thread note of whether the calling thread holds it, so that code which
// runs both inside and outside the held sections (the diagnostics push) can
// ask instead of guessing. Code that takes the mutex must go through these
// helpers, or the note goes wrong.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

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

// A window in which a call may claim its handle without taking the mutex:
// while any window is open no thread holds the mutex, and a thread that takes
// it waits for the open windows to close first. So whatever the mutex holder
// sees idle stays unclaimed until it lets go, as if every claim were made
// under the mutex. A window lasts a few loads and one atomic claim: inside it
// nothing may block, allocate or take the mutex. Open fails (and opens
// nothing) while a thread holds or is taking the mutex; the caller then takes
// the mutex instead. Open answers the window it opened (null when it failed),
// which close takes back, so that the thread's slot is looked up once.
namespace global_lock_detail {
struct window_slot;
}
using dm_fast_window = global_lock_detail::window_slot*;
dm_fast_window dm_fast_window_open();
void dm_fast_window_close(dm_fast_window window);

// What the two above work with, inline since every call asks.
namespace global_lock_detail {

// The open windows, counted in slots of their own cache lines so that threads
// opening and closing windows do not contend; a thread keeps to one slot.
struct alignas(64) window_slot {
  std::atomic<uint32_t> open{0};
};
extern constinit thread_local window_slot* own_slot;
window_slot& assign_slot();
// Set while a thread holds the mutex (from just after it took it).
extern std::atomic<bool> holder_inside;

inline window_slot& slot_of_this_thread() { return own_slot != nullptr ? *own_slot : assign_slot(); }

}  // namespace global_lock_detail

// The caller's half of the handshake with a thread taking the mutex: the
// window is counted before the holder's mark is looked at, and the holder
// sets its mark before it looks at the windows (both in the one order of
// sequentially consistent operations), so one of them always sees the other.
inline dm_fast_window dm_fast_window_open() {
  global_lock_detail::window_slot& slot = global_lock_detail::slot_of_this_thread();
  slot.open.fetch_add(1, std::memory_order_seq_cst);
  if (!global_lock_detail::holder_inside.load(std::memory_order_seq_cst)) return &slot;
  slot.open.fetch_sub(1, std::memory_order_release);
  return nullptr;
}

inline void dm_fast_window_close(dm_fast_window window) { window->open.fetch_sub(1, std::memory_order_release); }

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
