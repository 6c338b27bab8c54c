// The entry-point frame, class by class, driven with small fake records.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dm/env.h"
#include "dm/functions.h"
#include "fake_records.h"

using namespace velto_test;

namespace {

using trace_line = std::pair<int, SQLRETURN>;

// What one trip through the frame left behind. Each test makes a fresh log per call, so zero runs
// or an empty trace list means the frame never got that far.
struct call_log {
  std::vector<trace_line> traces;
  int worker_runs = 0;
  int finishes = 0;
  SQLRETURN finished_rc = 99;
  bool lock_held_in_worker = false;
  // -1 is neither idle (0) nor busy (1), so it stays visible when no worker ran or the record has
  // no busy mark to read.
  long busy_in_worker = -1;
};

// One call through the frame of class C on a handle of type R; the worker
// answers `answer` and notes what it saw.
template <frame_class C, class R>
SQLRETURN call(SQLHANDLE handle, call_log& log, SQLRETURN answer = SQL_SUCCESS) {
  // The first number is 0 for an entry record and 1 for an exit record. Entry records are expected
  // with SQL_SUCCESS, whatever the call answers later.
  auto trace = [&](int leave, SQLRETURN rc) { log.traces.emplace_back(leave, rc); };
  auto worker = [&](auto... args) {
    ++log.worker_runs;
    log.lock_held_in_worker = dm_global_lock_held();
    // Two arguments mean the cancel class, which passes the record and then the busy mark it
    // found. The log takes the mark as handed over and does not read the record again.
    if constexpr (sizeof...(args) == 2) {
      log.busy_in_worker = std::get<1>(std::tuple(args...));
    } else if constexpr (sizeof...(args) == 1 && requires(R* r) { r->call_in_progress; }) {
      // Other classes pass no mark, so it is read from the record while the call runs. The
      // requires test drops this branch for types without the field, including void, so the same
      // worker compiles for every class used here.
      log.busy_in_worker = std::get<0>(std::tuple(args...))->call_in_progress;
    }
    return answer;
  };
  auto finish = [&](auto... rec_and_rc) {
    ++log.finishes;
    // The return code is the last argument, whether or not a record comes before it: index 1 for
    // (rec, rc), index 0 for (rc) alone.
    log.finished_rc = std::get<sizeof...(rec_and_rc) - 1>(std::tuple(rec_and_rc...));
    // The finish step is expected under the mutex for every class, also for those whose worker ran
    // with it released.
    EXPECT_TRUE(dm_global_lock_held());
    // With tracing off the list stays empty, so the order of exit record and finish step can only
    // be checked when it is on. The ASSERT leaves the lambda before back() would be called on an
    // empty list.
    if (ODBCSharedTraceFlag) {
      // The exit record is already written.
      ASSERT_FALSE(log.traces.empty());
      EXPECT_EQ(log.traces.back().first, 1);
    }
  };
  return dm_frame<C, R>(handle, trace, worker, finish);
}

using call_fn = SQLRETURN (*)(SQLHANDLE, call_log&, SQLRETURN);

// Only its address matters: a record whose conn points here counts as having a connection, and one
// with a null conn does not.
fake_owner owner;

// Each class gets each kind of bad handle. The call must end before the worker and the finish
// step, and must leave the record as it was, since a bad handle has no queue to write to.
TEST(Frame, InvalidHandlesAreRefusedWithNothingQueued) {
  trace_switch tracing(1);
  struct entry_case {
    const char* what;
    call_fn run;
    bool traced;
    int32_t owned_tag;  // statements and descriptors also need their connection
  };
  const entry_case entries[] = {
      {"released statement", call<frame_released, fake_stmt>, true, SQL_HANDLE_STMT},
      {"released descriptor", call<frame_released, fake_desc>, true, SQL_HANDLE_DESC},
      {"released connection", call<frame_released, fake_conn>, true, 0},
      {"held connection", call<frame_held, fake_conn>, true, 0},
      {"cancel statement", call<frame_cancel, fake_stmt>, true, SQL_HANDLE_STMT},
      {"environment", call<frame_env, app_env_rec>, true, 0},
      {"environment, untraced when invalid", call<frame_env_untraced_invalid, app_env_rec>, false, 0},
  };
  for (const entry_case& entry : entries) {
    // A statement-shaped record stands for every bad handle: only its head and
    // its owner are read. -1 is a null handle.
    std::vector<std::pair<int32_t, bool>> bad = {{-1, true}, {0, true}, {99, true}};
    // The tag is right here and only the owner is missing, so this row fails on the null conn
    // alone. Classes with owned_tag 0 have no such rule and skip it.
    if (entry.owned_tag) bad.emplace_back(entry.owned_tag, false);
    for (auto [tag, owned] : bad) {
      SCOPED_TRACE(std::string(entry.what) + ", tag " + std::to_string(tag) + (owned ? "" : " without owner"));
      fake_stmt record{};
      record.head.handle_type = tag;
      record.conn = owned ? &owner : nullptr;
      call_log log;
      EXPECT_EQ(entry.run(tag < 0 ? nullptr : &record, log, SQL_SUCCESS), SQL_INVALID_HANDLE);
      EXPECT_EQ(log.worker_runs, 0);
      EXPECT_EQ(log.finishes, 0);
      EXPECT_EQ(record.head.diag_list, nullptr);
      EXPECT_EQ(record.call_in_progress, 0);
      std::vector<trace_line> expected;
      // The entry record comes before the handle check, so a refused call still leaves a pair: {0,
      // SQL_SUCCESS}, then {1, SQL_INVALID_HANDLE}. The untraced class must leave neither.
      if (entry.traced) expected = {{0, SQL_SUCCESS}, {1, SQL_INVALID_HANDLE}};
      EXPECT_EQ(log.traces, expected);
    }
  }
}

// A valid record of each checked class, left with the previous call's
// diagnostics, last driver result and read position.
template <frame_class C, class R>
void expect_previous_call_forgotten(R& rec) {
  // All three leftovers are set to values the frame must change, so a reset that is skipped shows
  // up as a failed check below.
  leave_diags(rec.head, {ss_HY010, ss_IM001});
  rec.head.last_rc = SQL_ERROR;
  rec.diag_cursor = 3;
  call_log log;
  // The extra parentheses keep the comma in call<C, R> from splitting the macro's arguments. The
  // answer must come back unchanged even though the queue is empty.
  EXPECT_EQ((call<C, R>(&rec, log, SQL_SUCCESS_WITH_INFO)), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(rec.head.diag_list, nullptr);
  // last_rc is reset to SQL_SUCCESS and does not take the worker's SQL_SUCCESS_WITH_INFO, so the
  // frame itself does not store the answer there.
  EXPECT_EQ(rec.head.last_rc, SQL_SUCCESS);
  EXPECT_EQ(rec.diag_cursor, 0);
}

// Connection and statement are used for more than one class. That works because the helper puts
// the leftovers back before each call.
TEST(Frame, EveryCheckedClassClearsTheDiagnostics) {
  fake_conn conn{};
  conn.head.handle_type = SQL_HANDLE_DBC;
  fake_stmt stmt{};
  stmt.head.handle_type = SQL_HANDLE_STMT;
  stmt.conn = &owner;
  fake_desc desc{};
  desc.head.handle_type = SQL_HANDLE_DESC;
  desc.conn = &owner;
  app_env_rec env{};
  env.head.handle_type = SQL_HANDLE_ENV;
  expect_previous_call_forgotten<frame_released>(stmt);
  expect_previous_call_forgotten<frame_released>(desc);
  expect_previous_call_forgotten<frame_released>(conn);
  expect_previous_call_forgotten<frame_held>(conn);
  expect_previous_call_forgotten<frame_cancel>(stmt);
  expect_previous_call_forgotten<frame_env>(env);
  expect_previous_call_forgotten<frame_env_untraced_invalid>(env);
}

TEST(Frame, UncheckedClassLeavesDiagnosticsToItsWorker) {
  trace_switch tracing(1);
  fake_conn conn{};
  conn.head.handle_type = SQL_HANDLE_DBC;
  leave_diags(conn.head, {ss_HY010});
  conn.diag_cursor = 2;
  call_log log;
  // A null handle is no error for this class: the worker runs and its answer is returned, where
  // the checked classes would stop with SQL_INVALID_HANDLE.
  EXPECT_EQ((call<frame_unchecked, void>(nullptr, log, SQL_NO_DATA)), SQL_NO_DATA);
  EXPECT_TRUE(log.lock_held_in_worker);
  EXPECT_EQ(queued_states(conn.head), std::vector<std::string>{"HY010"});
  EXPECT_EQ(conn.diag_cursor, 2);
  EXPECT_EQ(log.traces, (std::vector<trace_line>{{0, SQL_SUCCESS}, {1, SQL_NO_DATA}}));
  EXPECT_EQ(log.finishes, 1);
  EXPECT_EQ(log.finished_rc, SQL_NO_DATA);
}

TEST(Frame, BusyHandleGetsS1010OnTopAndKeepsItsMark) {
  trace_switch tracing(1);
  struct busy_case {
    const char* what;
    call_fn run;
  };
  const busy_case cases[] = {
      {"released", call<frame_released, fake_conn>},
      {"held", call<frame_held, fake_conn>},
  };
  for (const busy_case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_conn conn{};
    conn.head.handle_type = SQL_HANDLE_DBC;
    conn.call_in_progress = 1;  // another thread's call owns it
    // A value other than SQL_SUCCESS, so that a reset by the refused call would be noticed.
    conn.head.last_rc = SQL_SUCCESS_WITH_INFO;
    leave_diags(conn.head, {ss_HY010});
    call_log log;
    EXPECT_EQ(c.run(&conn, log, SQL_SUCCESS), SQL_ERROR);
    EXPECT_EQ(log.worker_runs, 0);
    EXPECT_EQ(log.finishes, 0);
    // Newest first: the refusal adds S1010 in front and keeps HY010, because the queue still
    // belongs to the call in progress.
    EXPECT_EQ(queued_states(conn.head), (std::vector<std::string>{"S1010", "HY010"}));
    EXPECT_EQ(conn.head.last_rc, SQL_SUCCESS_WITH_INFO);
    // The mark belongs to the running call. If the refused one cleared it, a third call could
    // enter beside the first.
    EXPECT_EQ(conn.call_in_progress, 1);
    EXPECT_EQ(log.traces, (std::vector<trace_line>{{0, SQL_SUCCESS}, {1, SQL_ERROR}}));
  }
}

// Both classes set the mark before the worker and clear it after. They differ in the mutex: the
// released class lets go of it around the worker, the held class keeps it.
TEST(Frame, OwnedCallMarksBusyAndRunsLockedOrUnlockedByClass) {
  trace_switch tracing(1);
  struct owned_case {
    const char* what;
    call_fn run;
    bool lock_held_in_worker;
  };
  const owned_case cases[] = {
      {"released", call<frame_released, fake_conn>, false},
      {"held", call<frame_held, fake_conn>, true},
  };
  for (const owned_case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_conn conn{};
    conn.head.handle_type = SQL_HANDLE_DBC;
    call_log log;
    EXPECT_EQ(c.run(&conn, log, SQL_NEED_DATA), SQL_NEED_DATA);
    EXPECT_EQ(log.busy_in_worker, 1);
    EXPECT_EQ(log.lock_held_in_worker, c.lock_held_in_worker);
    EXPECT_EQ(conn.call_in_progress, 0);
    EXPECT_EQ(log.finishes, 1);
    EXPECT_EQ(log.finished_rc, SQL_NEED_DATA);
    // Checked for both classes, since a mutex left locked after the call would block the next
    // caller from another thread.
    EXPECT_FALSE(dm_global_lock_held());
  }
}

TEST(Frame, CancelIsHandedTheBusyMarkAndNeverRefused) {
  for (int32_t busy : {0, 1}) {
    SCOPED_TRACE(busy);
    fake_stmt stmt{};
    stmt.head.handle_type = SQL_HANDLE_STMT;
    stmt.conn = &owner;
    stmt.call_in_progress = busy;
    // With busy 0 this entry must be gone after the call; with busy 1 it must still be queued.
    leave_diags(stmt.head, {ss_HY010});
    call_log log;
    EXPECT_EQ((call<frame_cancel, fake_stmt>(&stmt, log)), SQL_SUCCESS);
    EXPECT_EQ(log.busy_in_worker, busy);
    EXPECT_FALSE(log.lock_held_in_worker);
    // Cancel neither sets nor clears the mark: 0 stays 0 and 1 stays 1.
    EXPECT_EQ(stmt.call_in_progress, busy);
    // The call running beside it keeps its diagnostics.
    EXPECT_EQ(stmt.head.diag_list == nullptr, busy == 0);
  }
}

// Releases are counted by the fake _veltodm_FreeStmtVars. One is expected only if the class is not
// cancel, async_fn is 0 and conv_vars_used is not 0.
TEST(Frame, ScratchBuffersGoOnlyWhenNoAsynchronousCallNeedsThem) {
  struct scratch_case {
    const char* what;
    call_fn run;
    int32_t async_fn;
    int32_t conv_vars_used;
    // Counts calls, not variables: conv_vars_used of 2 still gives one release.
    int releases;
  };
  const scratch_case cases[] = {
      {"released, used", call<frame_released, fake_stmt>, 0, 2, 1},
      {"released, unused", call<frame_released, fake_stmt>, 0, 0, 0},
      {"released, asynchronous call pending", call<frame_released, fake_stmt>, dmf_SQLExecute, 2, 0},
      {"held, used", call<frame_held, fake_stmt>, 0, 1, 1},
      {"cancel keeps them", call<frame_cancel, fake_stmt>, 0, 2, 0},
  };
  for (const scratch_case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_stmt stmt{};
    stmt.head.handle_type = SQL_HANDLE_STMT;
    stmt.conn = &owner;
    stmt.async_fn = c.async_fn;
    stmt.conv_vars_used = c.conv_vars_used;
    call_log log;
    c.run(&stmt, log, SQL_SUCCESS);
    EXPECT_EQ(stmt.scratch_releases, c.releases);
  }
}

// A worker that runs out of memory in a standard container fails its call
// like any failed allocation: nothing is thrown through the entry point, the
// mark is cleared and the mutex is left as the frame found it.
template <frame_class C>
SQLRETURN call_throwing(SQLHANDLE handle, std::vector<trace_line>& traces, std::exception_ptr thrown) {
  using R = std::conditional_t<C.checks_handle, fake_conn, void>;
  // No finish step is passed. The worker names its return type because its body only throws, and a
  // deduced type would be void.
  return dm_frame<C, R>(
      handle, [&](int leave, SQLRETURN rc) { traces.emplace_back(leave, rc); },
      [&](auto...) -> SQLRETURN { std::rethrow_exception(thrown); });
}

// std::bad_alloc becomes HY001 and another exception S1000. The unchecked class has no record to
// queue on, so it only returns SQL_ERROR.
TEST(Frame, WorkerExceptionsBecomeDiagnostics) {
  trace_switch tracing(1);
  struct throw_case {
    const char* what;
    SQLRETURN (*run)(SQLHANDLE, std::vector<trace_line>&, std::exception_ptr);
    // An exception_ptr lets one table hold exceptions of different types, and the worker rethrows
    // each with its own type.
    std::exception_ptr thrown;
    std::vector<std::string> queued;
  };
  const throw_case cases[] = {
      {"released, out of memory", call_throwing<frame_released>, std::make_exception_ptr(std::bad_alloc()), {"HY001"}},
      {"held, out of memory", call_throwing<frame_held>, std::make_exception_ptr(std::bad_alloc()), {"HY001"}},
      {"cancel, out of memory", call_throwing<frame_cancel>, std::make_exception_ptr(std::bad_alloc()), {"HY001"}},
      {"released, other failure", call_throwing<frame_released>, std::make_exception_ptr(std::length_error("x")),
       {"S1000"}},
      {"unchecked: no handle to tell", call_throwing<frame_unchecked>, std::make_exception_ptr(std::bad_alloc()), {}},
  };
  for (const throw_case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_conn conn{};
    conn.head.handle_type = SQL_HANDLE_DBC;
    std::vector<trace_line> traces;
    SQLRETURN rc = SQL_SUCCESS;
    EXPECT_NO_THROW(rc = c.run(&conn, traces, c.thrown));
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(queued_states(conn.head), c.queued);
    EXPECT_EQ(conn.call_in_progress, 0);
    EXPECT_FALSE(dm_global_lock_held());
    EXPECT_EQ(traces, (std::vector<trace_line>{{0, SQL_SUCCESS}, {1, SQL_ERROR}}));
  }
}

// The switch is read at each trace point, so a worker that turns tracing on
// leaves an exit record only and one that turns it off an entry record only.
TEST(Frame, TraceSwitchIsReadAtEachTracePoint) {
  for (int before : {0, 1}) {
    SCOPED_TRACE(before);
    // Also restores the flag after the worker below has flipped it, so the next round and later
    // tests start from the saved value.
    trace_switch tracing(before);
    fake_conn conn{};
    conn.head.handle_type = SQL_HANDLE_DBC;
    std::vector<trace_line> traces;
    SQLRETURN rc = dm_held_frame<fake_conn>(
        &conn, [&](int leave, SQLRETURN r) { traces.emplace_back(leave, r); },
        [&](fake_conn*) {
          ODBCSharedTraceFlag = !before;
          return SQL_SUCCESS;
        });
    EXPECT_EQ(rc, SQL_SUCCESS);
    // Starting at 1, the entry is traced and the exit is not, giving {0, SQL_SUCCESS}. Starting at
    // 0, only the exit is, giving {1, SQL_SUCCESS}.
    std::vector<trace_line> expected{{before ? 0 : 1, SQL_SUCCESS}};
    EXPECT_EQ(traces, expected);
  }
}

// What a text entry point was called with, and which record traced it.
struct probe_seen {
  // 0 is neither 'A' nor 'W', so a worker that never ran cannot match a row.
  char_kind kind = 0;
  const void* text = nullptr;
  std::vector<std::string> records;
} probe;

SQLRETURN probe_worker(velto_test::fake_conn*, SQLPOINTER text, char_kind kind) {
  probe.kind = kind;
  probe.text = text;
  return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

// The narrow entries, with and without the A suffix, both trace here; the wide one uses the
// function below. The different strings tell which was chosen.
void trace_FrameProbe(int leave, int, SQLHDBC, SQLCHAR*) { probe.records.push_back(leave ? "exit" : "entry"); }
void trace_FrameProbeW(int leave, int, SQLHDBC, SQLWCHAR*) {
  probe.records.push_back(leave ? "exit W" : "entry W");
}

// One body serves all three entry points. velto_char, velto_trace and velto_kind take the
// character type, trace function and kind letter of the entry being defined.
VELTO_TEXT_ENTRIES(FrameProbe, (SQLHDBC hdbc, velto_char* text), (hdbc, text),
                   dm_held_frame<velto_test::fake_conn>(hdbc, velto_trace, [&](velto_test::fake_conn* c) {
                     return probe_worker(c, text, velto_kind);
                   }))

namespace {

TEST(Frame, TextEntriesShareOneWorkerAndTraceByKind) {
  trace_switch tracing(1);
  fake_conn conn{};
  conn.head.handle_type = SQL_HANDLE_DBC;
  SQLCHAR narrow[] = "x";
  SQLWCHAR wide[] = L"x";
  struct entry_case {
    const char* symbol;
    // Wrapped in std::function because the narrow and wide entries take different pointer types
    // and could not share one function pointer type.
    std::function<SQLRETURN()> call;
    const void* text;
    char_kind kind;
    std::vector<std::string> records;
  };
  const entry_case cases[] = {
      {"FrameProbe", [&] { return velto_narrow_text::FrameProbe(&conn, narrow); }, narrow, 'A', {"entry", "exit"}},
      {"FrameProbeA", [&] { return velto_narrow_text::FrameProbeA(&conn, narrow); }, narrow, 'A', {"entry", "exit"}},
      {"FrameProbeW", [&] { return velto_wide_text::FrameProbeW(&conn, wide); }, wide, 'W', {"entry W", "exit W"}},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.symbol);
    // The trace functions append to this global, so without the reset a row would also see the
    // records of the rows before it.
    probe = {};
    EXPECT_EQ(c.call(), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(probe.kind, c.kind);
    // Compares addresses, not characters: the worker must get the caller's own buffer, not a
    // converted copy.
    EXPECT_EQ(probe.text, c.text);
    EXPECT_EQ(probe.records, c.records);
    // Exported under the plain C name, as drivers and the dialog look it up.
    EXPECT_NE(dlsym(RTLD_DEFAULT, c.symbol), nullptr);
  }
}

}  // namespace
