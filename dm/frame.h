// The frame every public ODBC entry point runs in.
//
// An entry point takes veltodm_global_lock, writes its entry trace record,
// checks the handle, turns a second concurrent call on the same handle into
// S1010, clears the handle's diagnostics of the previous call, runs its
// worker (with the mutex held or released, by class), clears the busy mark,
// writes its exit trace record and releases the mutex. That sequence lives
// once, in dm_frame below; the classes of entry points differ only in the
// frame_class they pass. No exception a worker lets out gets past the frame.
//
// A handle record works with the frame when it has:
//   - `handle_head head;` as its first member,
//   - `static constexpr int32_t tag = SQL_HANDLE_xxx;`,
//   - `diag_cursor` (every record) and `call_in_progress` (connection,
//     statement, descriptor),
//   - `conn` (statement, descriptor): a null owner fails the handle check,
//   - `calls_beside` (statement): the frame of the cancel class counts its
//     workers there, which run beside the busy mark,
//   - `async_fn` and `conv_vars_used` (statement): the frame then releases the
//     scratch buffers through `_veltodm_FreeStmtVars(rec)`, found next to the
//     record's own declaration.
//
// Writing an entry point. Inside the VELTO_* macros below the body is one
// expression that may use `velto_trace` (this entry's trace record) and, in
// text entries, `velto_kind` (the caller's character kind) and `velto_char`
// (SQLCHAR or SQLWCHAR, for the text parameters):
//
//   VELTO_ENTRY(SQLExecute, (SQLHSTMT hstmt), (hstmt),
//       dm_released_frame<statement_rec>(hstmt, velto_trace,
//           [&](statement_rec* s) { return SQLExecute_Internal(s); }))
//
//   VELTO_TEXT_ENTRIES(SQLPrepare,
//       (SQLHSTMT hstmt, velto_char* text, SQLINTEGER length), (hstmt, text, length),
//       dm_released_frame<statement_rec>(hstmt, velto_trace, [&](statement_rec* s) {
//         return SQLPrepare_Internal(s, text, length, velto_kind);
//       }))
//
// gives SQLPrepare and SQLPrepareA (narrow text, trace_SQLPrepare) and
// SQLPrepareW (wide text, trace_SQLPrepareW). Workers take text as SQLPOINTER
// so that one worker serves both kinds.
//
// The worker is told what the frame checked: `worker(rec)` for the checked
// classes, `worker(rec, busy)` for cancel, `worker()` for the unchecked class,
// whose worker checks (and clears) its handles itself. An optional `finish`
// callable runs after the exit record, still under the mutex: `finish(rec, rc)`
// only when this call owned the handle (the statement drop of SQL_DROP, the
// release of a freed connection or descriptor), `finish(rc)` always for the
// unchecked class (the release of a freed environment).
//
// Departures that are not classes: SQLAllocEnv and the environment case of
// SQLAllocHandle use dm_env_alloc_frame (env.h); SQLSetParam and SQLBindParam
// run no frame and call the public SQLBindParameter, without the mutex. The
// fetch entries widen bound wide columns inside their worker callable, which
// runs before the mutex is taken again.
#pragma once

#include <cassert>
#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>

#include "diag.h"
#include "global_lock.h"
#include "handle.h"
#include "trace/records.h"
#include "trace/trace_file.h"

// How one class of entry points departs from the full frame.
struct frame_class {
  // The entry point checks its handle and clears its diagnostics; when false
  // the worker does both, for whichever handle it works on.
  bool checks_handle;
  // An invalid handle still gets both trace records; when false it is refused
  // before any record and the entry record follows the clearing.
  bool traces_invalid;
  // call_in_progress is tested (busy: S1010) and set for the worker's length.
  bool claims_busy;
  // call_in_progress is read under the mutex and handed to the worker.
  bool hands_busy;
  // A statement's scratch buffers of converted arguments are released when no
  // asynchronous call still needs them.
  bool releases_scratch;
  // The mutex is released while the worker runs.
  bool unlocks_worker;
};

// Statement, descriptor and most connection functions: the worker runs
// unlocked and takes the mutex itself around changes others can see.
inline constexpr frame_class frame_released{true, true, true, false, true, true};
// SQLConnect, SQLDriverConnect, SQLBrowseConnect, SQLDisconnect (whose workers
// release the mutex around the driver's connect, disconnect or dialog) and
// SQLAllocStmt, SQLFreeConnect, SQLFreeHandle for a connection.
inline constexpr frame_class frame_held{true, true, true, false, true, false};
// SQLCancel: may run beside another call on the same statement.
inline constexpr frame_class frame_cancel{true, true, false, true, false, true};
// SQLSetEnvAttr, SQLGetEnvAttr, SQLDataSources, SQLDrivers: no busy mark.
inline constexpr frame_class frame_env{true, true, false, false, false, false};
// SQLAllocConnect: an invalid environment leaves no trace.
inline constexpr frame_class frame_env_untraced_invalid{true, false, false, false, false, false};
// The diagnostics functions (which clear nothing), SQLFreeEnv, SQLFreeHandle
// for an environment, SQLAllocHandle for a child, SQLTransact, SQLEndTran.
inline constexpr frame_class frame_unchecked{false, true, false, false, false, false};

// A `finish` that does nothing.
struct frame_no_finish {
  template <class... Args>
  void operator()(Args&&...) const {}
};

// Whether tracing is on at this moment. The switch changes under the mutex,
// and is read atomically so that a call can ask without it.
inline bool dm_tracing() { return __atomic_load_n(&ODBCSharedTraceFlag, __ATOMIC_ACQUIRE) != 0; }

// Writes one trace record when tracing is on at this moment; a worker may have
// switched it on or off in between.
template <class Trace>
inline void dm_trace(Trace& trace, int leave, SQLRETURN rc) {
  assert(dm_global_lock_held());
  if (dm_tracing()) trace(leave, rc);
}

// The record behind a handle when it is a live record of type R, else null.
template <class R>
inline R* dm_checked_handle(SQLHANDLE handle) {
  R* rec = static_cast<R*>(handle);
  if (rec == nullptr || rec->head.handle_type != R::tag) return nullptr;
  if constexpr (requires { rec->conn; }) {
    if (rec->conn == nullptr) return nullptr;
  }
  return rec;
}

// Forgets the last driver result of the handle's previous call. SQLCancel
// clears while the call it cancels may be storing its driver's result here
// with the mutex released; driver_invoke stores it atomically.
inline void dm_clear_last_rc(handle_head* head) {
  __atomic_store_n(&head->last_rc, SQLRETURN{SQL_SUCCESS}, __ATOMIC_RELAXED);
}

// Forgets the diagnostics of the handle's previous call. Under the mutex.
template <class R>
inline void dm_clear_diags(R* rec) {
  _veltodm_freesqlerrlist(rec->head.diag_list);
  rec->head.diag_list = nullptr;
  dm_clear_last_rc(&rec->head);
  rec->diag_cursor = 0;
}

// Whether the frame releases a statement's scratch buffers of converted
// arguments now: some were used, and no asynchronous call still needs them
// (the driver may still read those of a pending call).
template <frame_class C, class R>
inline bool dm_scratch_to_release(const R* rec) {
  if constexpr (C.releases_scratch && requires { rec->async_fn; rec->conv_vars_used; }) {
    return rec->async_fn == 0 && rec->conv_vars_used > 0;
  } else {
    return false;
  }
}

// Releases them when dm_scratch_to_release says so. Under the mutex.
template <frame_class C, class R>
inline void dm_release_scratch(R* rec) {
  if constexpr (C.releases_scratch && requires { rec->async_fn; rec->conv_vars_used; }) {
    if (dm_scratch_to_release<C>(rec)) _veltodm_FreeStmtVars(rec);
  }
}

// The released class may claim its handle without the mutex (global_lock.h):
// with tracing off, inside a window, a valid handle that is not busy is
// claimed in one atomic step. Null when that way is closed (tracing on,
// a mutex holder at work, an invalid or busy handle): the call then goes the
// whole way, under the mutex, where all of those are answered. *tidy tells
// that the handle has nothing for the frame to clear but its last result.
template <frame_class C, class R>
inline R* dm_claim_without_mutex(SQLHANDLE handle, bool* tidy) {
  if (dm_tracing()) return nullptr;
  const dm_fast_window window = dm_fast_window_open();
  if (window == nullptr) return nullptr;
  R* rec = dm_checked_handle<R>(handle);
  if (rec != nullptr && dm_try_claim(rec)) {
    *tidy = rec->head.diag_list == nullptr && rec->diag_cursor == 0 && !dm_scratch_to_release<C>(rec);
  } else {
    rec = nullptr;
  }
  dm_fast_window_close(window);
  return rec;
}

// Runs the worker so that no exception leaves the entry point: a standard
// container that runs out of memory inside a worker is reported like any
// failed allocation, on the handle the frame checked when there is one.
template <class Worker, class... Args>
inline SQLRETURN dm_run_worker(handle_head* head, Worker& worker, Args... args) {
  try {
    return worker(args...);
  } catch (const std::bad_alloc&) {
    if (head != nullptr) dm_push_diag(head, ss_HY001);
  } catch (const std::exception&) {
    if (head != nullptr) dm_push_diag(head, ss_S1000);
  }
  return SQL_ERROR;
}

// The one frame. R is the record type the entry point expects (void for the
// unchecked class).
template <frame_class C, class R, class Trace, class Worker, class Finish = frame_no_finish>
SQLRETURN dm_frame(SQLHANDLE handle, Trace&& trace, Worker&& worker, Finish&& finish = {}) {
  static_assert(!C.hands_busy || C.unlocks_worker, "cancel runs beside the call it cancels");
  // The released class without a finish: claimed without the mutex when it
  // can be, and left without it while tracing is off. What the mutex would
  // have done is done under it, in the frame's order.
  if constexpr (C.checks_handle && C.claims_busy && C.unlocks_worker && !C.hands_busy &&
                std::is_same_v<std::decay_t<Finish>, frame_no_finish>) {
    bool tidy = false;
    if (R* rec = dm_claim_without_mutex<C, R>(handle, &tidy)) {
      if (tidy) {
        dm_clear_last_rc(&rec->head);
      } else {
        global_lock_guard lock;
        dm_trace(trace, 0, SQL_SUCCESS);
        dm_clear_diags(rec);
        dm_release_scratch<C>(rec);
      }
      const SQLRETURN rc = dm_run_worker(&rec->head, worker, rec);
      if (!dm_tracing()) {
        dm_set_busy(rec, 0);
        return rc;
      }
      global_lock_guard lock;
      dm_set_busy(rec, 0);
      dm_trace(trace, 1, rc);
      return rc;
    }
  }
  global_lock_guard lock;
  if constexpr (!C.checks_handle) {
    dm_trace(trace, 0, SQL_SUCCESS);
    SQLRETURN rc = dm_run_worker(nullptr, worker);
    dm_trace(trace, 1, rc);
    finish(rc);
    return rc;
  } else {
    if constexpr (C.traces_invalid) dm_trace(trace, 0, SQL_SUCCESS);
    R* rec = dm_checked_handle<R>(handle);
    if (rec == nullptr) {
      if constexpr (C.traces_invalid) dm_trace(trace, 1, SQL_INVALID_HANDLE);
      return SQL_INVALID_HANDLE;
    }
    if constexpr (C.claims_busy) {
      // No claim can be made while the mutex is held, but a call that claimed
      // its handle without it may leave at any time.
      if (!dm_try_claim(rec)) {
        // The running call keeps its diagnostics; ours goes on top of them.
        dm_push_diag(&rec->head, ss_S1010);
        dm_trace(trace, 1, SQL_ERROR);
        return SQL_ERROR;
      }
    }
    if constexpr (C.hands_busy) {
      // A call running beside this one keeps the diagnostics it queued.
      if (!dm_busy(rec)) dm_clear_diags(rec);
    } else {
      dm_clear_diags(rec);
    }
    dm_release_scratch<C>(rec);
    if constexpr (!C.traces_invalid) dm_trace(trace, 0, SQL_SUCCESS);
    SQLRETURN rc;
    if constexpr (C.hands_busy) {
      auto busy = dm_busy(rec);  // read while the mutex keeps new claims off
      // Counted so that a free of the record waits for this worker (it
      // claims no busy mark that would keep the free out).
      constexpr bool counted = requires { rec->calls_beside; };
      if constexpr (counted) ++rec->calls_beside;
      {
        global_unlock_scope unlocked;
        rc = dm_run_worker(&rec->head, worker, rec, busy);
      }
      if constexpr (counted) --rec->calls_beside;
    } else if constexpr (C.unlocks_worker) {
      global_unlock_scope unlocked;
      rc = dm_run_worker(&rec->head, worker, rec);
    } else {
      rc = dm_run_worker(&rec->head, worker, rec);
    }
    if constexpr (C.claims_busy) dm_set_busy(rec, 0);
    dm_trace(trace, 1, rc);
    finish(rec, rc);
    return rc;
  }
}

template <class R, class... Args>
inline SQLRETURN dm_released_frame(SQLHANDLE handle, Args&&... args) {
  return dm_frame<frame_released, R>(handle, static_cast<Args&&>(args)...);
}

template <class R, class... Args>
inline SQLRETURN dm_held_frame(SQLHANDLE handle, Args&&... args) {
  return dm_frame<frame_held, R>(handle, static_cast<Args&&>(args)...);
}

template <class R, class... Args>
inline SQLRETURN dm_cancel_frame(SQLHANDLE handle, Args&&... args) {
  return dm_frame<frame_cancel, R>(handle, static_cast<Args&&>(args)...);
}

template <class R, class... Args>
inline SQLRETURN dm_env_frame(SQLHANDLE handle, Args&&... args) {
  return dm_frame<frame_env, R>(handle, static_cast<Args&&>(args)...);
}

template <class R, class... Args>
inline SQLRETURN dm_env_untraced_invalid_frame(SQLHANDLE handle, Args&&... args) {
  return dm_frame<frame_env_untraced_invalid, R>(handle, static_cast<Args&&>(args)...);
}

template <class... Args>
inline SQLRETURN dm_unchecked_frame(Args&&... args) {
  return dm_frame<frame_unchecked, void>(nullptr, static_cast<Args&&>(args)...);
}

// Entry-point generators. The text entries are defined inside the namespaces
// velto_narrow_text and velto_wide_text (handle.h), where `velto_char` and
// `velto_kind` name the right kind.

// One entry point `name` traced by `record`; `args` names the parameters in
// API order for the trace record.
#define VELTO_TRACED_ENTRY(name, record, params, args, ...)                 \
  extern "C" SQLRETURN SQL_API name params {                                \
    auto velto_trace = [&](int velto_leave, SQLRETURN velto_rc) {           \
      record(velto_leave, velto_rc, VELTO_UNPAREN args);                    \
    };                                                                      \
    return __VA_ARGS__;                                                     \
  }

// A function without text: one entry point under its own name.
#define VELTO_ENTRY(name, params, args, ...) VELTO_TRACED_ENTRY(name, trace_##name, params, args, __VA_ARGS__)

// The plain and A entry points of a function, both narrow and both traced by
// the narrow record; the A entry is the plain one under a second name.
#define VELTO_NARROW_ENTRIES(name, params, args, ...)                       \
  namespace velto_narrow_text {                                             \
  VELTO_TRACED_ENTRY(name, trace_##name, params, args, __VA_ARGS__)         \
  extern "C" SQLRETURN SQL_API name##A params { return name args; }         \
  }

// The plain, A and W entry points of a text function over one body.
#define VELTO_TEXT_ENTRIES(name, params, args, ...)                         \
  VELTO_NARROW_ENTRIES(name, params, args, __VA_ARGS__)                     \
  namespace velto_wide_text {                                               \
  VELTO_TRACED_ENTRY(name##W, trace_##name##W, params, args, __VA_ARGS__)   \
  }
