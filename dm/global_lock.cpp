#include "global_lock.h"

#include <sched.h>

#include <atomic>
#include <cassert>
#include <cstdint>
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

constexpr int window_slots = 16;
global_lock_detail::window_slot slots[window_slots];
std::atomic<unsigned> slots_handed_out{0};

// The holder's half of the handshake (dm_fast_window_open).
void wait_for_open_windows() {
  global_lock_detail::holder_inside.store(true, std::memory_order_seq_cst);
  for (global_lock_detail::window_slot& slot : slots) {
    for (int spins = 0; slot.open.load(std::memory_order_seq_cst) != 0; ++spins) {
      // A window holder that lost its processor needs it back to close.
      if (spins > 64) sched_yield();
    }
  }
}

[[noreturn]] void lock_misuse(const char* what, int rc) {
  std::fprintf(stderr, "veltodm_global_lock: %s (error %d)\n", what, rc);
  std::abort();
}

}  // namespace

void dm_global_lock() {
  assert(!held_by_this_thread && "veltodm_global_lock taken twice by one thread");
  int rc = pthread_mutex_lock(&veltodm_global_lock);
  if (rc != 0) lock_misuse("lock failed", rc);
  wait_for_open_windows();
  held_by_this_thread = true;
}

void dm_global_unlock() {
  assert(held_by_this_thread && "veltodm_global_lock released by a thread that does not hold it");
  held_by_this_thread = false;
  global_lock_detail::holder_inside.store(false, std::memory_order_release);
  int rc = pthread_mutex_unlock(&veltodm_global_lock);
  if (rc != 0) lock_misuse("unlock failed", rc);
}

bool dm_global_lock_held() { return held_by_this_thread; }

namespace global_lock_detail {

constinit thread_local window_slot* own_slot = nullptr;
alignas(64) std::atomic<bool> holder_inside{false};

window_slot& assign_slot() {
  own_slot = &slots[slots_handed_out.fetch_add(1, std::memory_order_relaxed) % window_slots];
  return *own_slot;
}

}  // namespace global_lock_detail
