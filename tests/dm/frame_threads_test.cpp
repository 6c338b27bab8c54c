// A second call on a handle whose call is still running, from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "fake_records.h"

using namespace velto_test;

namespace {

fake_owner owner;

// Runs a released-class call on `stmt` in a thread whose worker queues a
// warning, then waits until the test lets it finish.
class running_call {
 public:
  explicit running_call(fake_stmt& stmt)
      : thread_([this, &stmt] {
          rc_ = dm_released_frame<fake_stmt>(
              &stmt, [](int, SQLRETURN) {},
              [this](fake_stmt* s) {
                dm_push_diag(&s->head, ss_01004);
                inside_.count_down();
                release_.wait();
                return SQL_SUCCESS_WITH_INFO;
              });
        }) {
    inside_.wait();
  }
  SQLRETURN finish() {
    release_.count_down();
    thread_.join();
    return rc_;
  }

 private:
  std::latch inside_{1};
  std::latch release_{1};
  SQLRETURN rc_ = 99;
  std::thread thread_;
};

fake_stmt live_statement() {
  fake_stmt stmt{};
  stmt.head.handle_type = SQL_HANDLE_STMT;
  stmt.conn = &owner;
  return stmt;
}

TEST(FrameThreads, SecondCallIsRefusedOnTopOfTheRunningCallsDiagnostics) {
  fake_stmt stmt = live_statement();
  running_call first(stmt);
  int second_worker_runs = 0;
  SQLRETURN rc = dm_released_frame<fake_stmt>(
      &stmt, [](int, SQLRETURN) {},
      [&](fake_stmt*) {
        ++second_worker_runs;
        return SQL_SUCCESS;
      });
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(second_worker_runs, 0);
  EXPECT_EQ(first.finish(), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(queued_states(stmt.head), (std::vector<std::string>{"S1010", "01004"}));
  // The owner cleared its mark; the refused call never touched it.
  EXPECT_EQ(stmt.call_in_progress, 0);
}

TEST(FrameThreads, CancelRunsBesideTheRunningCallAndSeesItBusy) {
  fake_stmt stmt = live_statement();
  running_call first(stmt);
  long busy_seen = -1;
  SQLRETURN rc = dm_cancel_frame<fake_stmt>(
      &stmt, [](int, SQLRETURN) {},
      [&](fake_stmt*, long busy) {
        busy_seen = busy;
        return SQL_SUCCESS;
      });
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(busy_seen, 1);
  EXPECT_EQ(first.finish(), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(stmt.call_in_progress, 0);
}

// SQLCancel clears the statement's last driver result while the call it
// cancels may be storing one with the mutex released, as every driver call
// of a released worker does.
TEST(FrameThreads, CancelClearsTheLastResultBesideARunningDriverCall) {
  fake_stmt stmt = live_statement();
  std::latch inside{1};
  std::atomic<bool> cancelled{false};  // relaxed: it orders nothing between the threads
  std::thread running([&] {
    dm_released_frame<fake_stmt>(
        &stmt, [](int, SQLRETURN) {},
        [&](fake_stmt* s) {
          inside.count_down();
          do {
            __atomic_store_n(&s->head.last_rc, SQLRETURN{SQL_STILL_EXECUTING}, __ATOMIC_RELAXED);
          } while (!cancelled.load(std::memory_order_relaxed));
          return SQL_SUCCESS;
        });
  });
  inside.wait();
  SQLRETURN rc = dm_cancel_frame<fake_stmt>(
      &stmt, [](int, SQLRETURN) {}, [](fake_stmt*, long) { return SQL_SUCCESS; });
  cancelled.store(true, std::memory_order_relaxed);
  running.join();
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(stmt.call_in_progress, 0);
}

// A call may claim its handle without the mutex, but never while another
// thread holds it: whatever a holder sees idle stays idle until it lets go,
// as when every claim was made under the mutex.
TEST(FrameThreads, NoHandleIsClaimedWhileTheMutexIsHeld) {
  constexpr int callers = 6;
  std::vector<fake_stmt> stmts(callers, live_statement());
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i) {
    threads.emplace_back([&, i] {
      while (!stop.load(std::memory_order_relaxed)) {
        dm_released_frame<fake_stmt>(&stmts[i], [](int, SQLRETURN) {}, [&](fake_stmt*) {
          calls.fetch_add(1, std::memory_order_relaxed);
          return SQL_SUCCESS;
        });
      }
    });
  }
  while (calls.load(std::memory_order_relaxed) < callers) std::this_thread::yield();
  int claimed_under_the_holder = 0;
  const long calls_before = calls.load(std::memory_order_relaxed);
  // At least 2000 turns, and on a loaded machine as many more as the callers
  // need to get a call in between them (within ten seconds), so that the
  // check above is never made against callers that did not run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int round = 0; round < 2000 || (calls.load(std::memory_order_relaxed) == calls_before &&
                                       std::chrono::steady_clock::now() < give_up);
       ++round) {
    {
      global_lock_guard lock;
      std::vector<int> idle;
      for (int i = 0; i < callers; ++i)
        if (dm_busy(&stmts[i]) == 0) idle.push_back(i);
      for (int look = 0; look < 50; ++look)
        for (int i : idle) claimed_under_the_holder += dm_busy(&stmts[i]) != 0;
    }
    std::this_thread::yield();  // the callers go on between the holder's turns
  }
  const long calls_during = calls.load(std::memory_order_relaxed) - calls_before;
  stop.store(true, std::memory_order_relaxed);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(claimed_under_the_holder, 0);
  EXPECT_GT(calls_during, 0);
  for (const fake_stmt& s : stmts) EXPECT_EQ(s.call_in_progress, 0);
}

}  // namespace
