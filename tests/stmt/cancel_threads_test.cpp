// SQLCancel from a second thread while a call runs on the statement, the
// record's life while a cancel runs beside a drop or a disconnect, and
// descriptors used from two threads.
#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "connected.h"
#include "dm/global_lock.h"

namespace {

using velto_test::Connected;
using velto_test::desc_state;

// The call under way is cancelled, not refused, and keeps its diagnostics; the
// cancel moves no state under it; a third call meanwhile is refused.
TEST(CancelThreads, CancelReachesTheDriverBesideARunningExecute) {
  Connected c(TESTDRV3_PATH, 3);
  ASSERT_EQ(SQLPrepare(c.hstmt, (SQLCHAR*)"SELECT slowly", SQL_NTS), SQL_SUCCESS);
  c.driver.block("SQLExecute");
  std::atomic<SQLRETURN> executed{SQL_SUCCESS};
  std::thread running([&] { executed = SQLExecute(c.hstmt); });
  c.driver.wait_blocked("SQLExecute");
  {
    global_lock_guard lock;
    dm_push_diag(&c.stmt()->head, ss_01000, "queued by the running call");
  }
  SQLLEN count = 0;
  EXPECT_EQ(SQLRowCount(c.hstmt, &count), SQL_ERROR);  // the third call: S1010 on top
  EXPECT_EQ(SQLCancel(c.hstmt), SQL_SUCCESS);
  running.join();
  EXPECT_EQ(executed.load(), SQL_ERROR);
  // The execute's own records: what it queued, the third call's refusal and
  // the driver's cancel diagnostic.
  std::set<std::string> states;
  for (int rec = 1; rec <= 4; ++rec) states.insert(c.state(rec));
  EXPECT_EQ(states, (std::set<std::string>{"01000", "S1010", "HY008", "none"}));
  EXPECT_EQ(c.stmt()->state, st_prepared);
  EXPECT_EQ(c.stmt()->call_in_progress, 0);
  // The statement goes on.
  EXPECT_EQ(SQLExecute(c.hstmt), SQL_SUCCESS);
}

// A drop while a cancel is in the driver waits for nothing and frees nothing
// under it: it is refused; so is a disconnect.
TEST(CancelThreads, DropAndDisconnectAreRefusedWhileACancelRuns) {
  Connected c(TESTDRV3_PATH, 3);
  c.driver.block("SQLCancel");
  std::atomic<SQLRETURN> cancelled{SQL_ERROR};
  std::thread cancelling([&] { cancelled = SQLCancel(c.hstmt); });
  c.driver.wait_blocked("SQLCancel");
  EXPECT_EQ(SQLFreeStmt(c.hstmt, SQL_DROP), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_ERROR);
  c.driver.release("SQLCancel");
  cancelling.join();
  EXPECT_EQ(cancelled.load(), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(c.hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(static_cast<connection_rec*>(c.dbc)->statements, nullptr);
}

// A cancel that arrives while the drop's driver free runs: the drop returns,
// and the record goes when the cancel leaves it.
TEST(CancelThreads, ADropThatMeetsACancelLeavesTheReleaseToIt) {
  Connected c(TESTDRV3_PATH, 3);
  auto* conn = static_cast<connection_rec*>(c.dbc);
  c.driver.block("SQLFreeHandle");
  std::atomic<SQLRETURN> dropped{SQL_ERROR};
  std::thread dropping([&] { dropped = SQLFreeStmt(c.hstmt, SQL_DROP); });
  c.driver.wait_blocked("SQLFreeHandle");
  c.driver.block("SQLCancel");
  std::atomic<SQLRETURN> cancelled{SQL_SUCCESS};
  std::thread cancelling([&] { cancelled = SQLCancel(c.hstmt); });
  c.driver.wait_blocked("SQLCancel");
  c.driver.release("SQLFreeHandle");
  dropping.join();
  EXPECT_EQ(dropped.load(), SQL_SUCCESS);
  {
    global_lock_guard lock;
    EXPECT_EQ(conn->statements, c.stmt());  // still there for the cancel
  }
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_ERROR);
  c.driver.release("SQLCancel");
  cancelling.join();
  // The driver had freed its statement: the cancel found nothing to cancel.
  EXPECT_EQ(cancelled.load(), SQL_INVALID_HANDLE);
  global_lock_guard lock;
  EXPECT_EQ(conn->statements, nullptr);
}

TEST(DescriptorThreads, ASecondCallOnABusyDescriptorIsRefused) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHDESC ard = c.stmt()->implicit_desc[desc_ard];
  c.driver.block("SQLGetDescField");
  std::atomic<SQLRETURN> first{SQL_ERROR};
  std::thread running([&] {
    SQLLEN count = 0;
    first = SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr);
  });
  c.driver.wait_blocked("SQLGetDescField");
  SQLLEN count = 0;
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(desc_state(ard), "S1010");
  EXPECT_EQ(static_cast<descriptor_rec*>(ard)->call_in_progress, 1);
  c.driver.release("SQLGetDescField");
  running.join();
  EXPECT_EQ(first.load(), SQL_SUCCESS);
  EXPECT_EQ(static_cast<descriptor_rec*>(ard)->call_in_progress, 0);
}

// While a statement installs a descriptor, the descriptor cannot be freed
// under it; once the install is done the free empties the slot.
TEST(DescriptorThreads, AnInstallAndAFreeOfOneDescriptorDoNotCross) {
  Connected c(TESTDRV3_PATH, 3);
  SQLHDESC mine = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &mine), SQL_SUCCESS);
  c.driver.block("SQLSetStmtAttr");
  std::atomic<SQLRETURN> installed{SQL_ERROR};
  std::thread installing([&] { installed = SQLSetStmtAttr(c.hstmt, SQL_ATTR_APP_ROW_DESC, mine, 0); });
  c.driver.wait_blocked("SQLSetStmtAttr");
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_ERROR);
  EXPECT_EQ(desc_state(mine), "S1010");
  c.driver.release("SQLSetStmtAttr");
  installing.join();
  EXPECT_EQ(installed.load(), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->explicit_desc[desc_ard], mine);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->explicit_desc[desc_ard], nullptr);
}

}  // namespace
