// Connections used from several threads: the busy mark of a connection whose
// call waits in the driver, the global mutex released around the driver's
// connect, and the driver mutex of a ThreadManager data source.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "conn_test_support.h"
#include "dm/driver_load.h"
#include "dm/global_lock.h"
#include "stmt/statement.h"
#include "testdrv_client.h"

using namespace conn_test;
using velto_test::TestDriver;

namespace {

class ConnectionThreads : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    sandbox_.write("odbc.ini", std::string("[plain]\nDriver=") + TESTDRV3_PATH + "\n\n[managed]\nDriver=" +
                                   TESTDRV3_PATH + "\nThreadManager=On\n\n[nooptions]\nDriver=" +
                                   CONN_DRV_NOOPTIONS_PATH + "\n");
    ASSERT_EQ(SQLAllocConnect(henv_, &second_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (static_cast<connection_rec*>(second_)->state != conn_allocated) SQLDisconnect(second_);
    EXPECT_EQ(SQLFreeConnect(second_), SQL_SUCCESS);
    ConnectionTest::TearDown();
  }
  connection_rec* other() { return static_cast<connection_rec*>(second_); }
  SQLRETURN connect_other(const char* dsn) {
    return SQLConnect(second_, text(dsn), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS);
  }
  // Waits until a call owns the connection; the wait is for the other thread
  // to get there, not a time the test depends on.
  static void await_busy(connection_rec* c) {
    for (;;) {
      {
        global_lock_guard lock;
        if (c->call_in_progress) return;
      }
      std::this_thread::yield();
    }
  }

  SQLHDBC second_ = nullptr;
};

TEST_F(ConnectionThreads, ASecondCallOnABusyConnectionIsS1010OnTopOfTheRunningCalls) {
  TestDriver drv(CONN_DRV_NOOPTIONS_PATH);
  conn()->login_timeout = 5;  // its replay leaves IM004 on the queue before the driver's connect
  drv.block("SQLConnect");
  std::atomic<SQLRETURN> connected{SQL_ERROR};
  std::thread running([&] { connected = connect("nooptions"); });
  drv.wait_blocked("SQLConnect");

  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), (std::vector<std::string>{"IM004", "S1010"}));
  // The global mutex is free while the driver connects: other connections go on.
  SQLHDBC third = nullptr;
  EXPECT_EQ(SQLAllocConnect(henv_, &third), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(third), SQL_SUCCESS);

  drv.release("SQLConnect");
  running.join();
  EXPECT_EQ(connected.load(), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(conn()->call_in_progress, 0) << "the running call cleared its own mark";
  EXPECT_EQ(conn()->state, conn_connected);
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
}

// Without ThreadManager two connections' disconnects are inside the driver at
// once; the second one completes while the first waits there.
TEST_F(ConnectionThreads, WithoutThreadManagerCallsOverlapInTheDriver) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("plain"), SQL_SUCCESS);
  ASSERT_EQ(connect_other("plain"), SQL_SUCCESS);
  drv.command("reset");
  drv.block("SQLDisconnect");
  std::thread first([&] { EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS); });
  drv.wait_blocked("SQLDisconnect");
  EXPECT_EQ(SQLDisconnect(second_), SQL_SUCCESS);
  EXPECT_EQ(drv.gauge(), 2);
  drv.release("SQLDisconnect");
  first.join();
}

TEST_F(ConnectionThreads, ThreadManagerKeepsTwoConnectionsOutOfTheDriverAtOnce) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("managed"), SQL_SUCCESS);
  ASSERT_EQ(conn()->driver_env->thread_safe, 0);
  ASSERT_EQ(connect_other("plain"), SQL_SUCCESS);
  ASSERT_EQ(other()->driver_env, conn()->driver_env) << "the first connection decided for the record";
  drv.command("reset");
  drv.block("SQLDisconnect");
  std::thread first([&] { EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS); });
  drv.wait_blocked("SQLDisconnect");
  std::atomic<bool> second_done{false};
  std::thread second([&] {
    EXPECT_EQ(SQLDisconnect(second_), SQL_SUCCESS);
    second_done = true;
  });
  await_busy(other());
  EXPECT_FALSE(second_done.load());
  drv.release("SQLDisconnect");
  first.join();
  second.join();
  EXPECT_EQ(drv.gauge(), 1);
  EXPECT_EQ(drv.count("SQLDisconnect"), 2);
}

}  // namespace

// The disconnect releases the global mutex while the driver disconnects; a
// call begun meanwhile on one of the connection's statements must be refused,
// not run on a record the disconnect frees when the driver returns.
TEST_F(ConnectionThreads, ADisconnectClaimsItsStatementsWhileTheDriverDisconnects) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("plain"), SQL_SUCCESS);
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &stmt), SQL_SUCCESS);

  drv.block("SQLDisconnect");
  std::atomic<SQLRETURN> disconnected{SQL_ERROR};
  std::thread running([&] { disconnected = SQLDisconnect(hdbc_); });
  drv.wait_blocked("SQLDisconnect");
  EXPECT_EQ(SQLExecDirect(stmt, text("select 1"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{});
  EXPECT_EQ(states(SQL_HANDLE_STMT, stmt), std::vector<std::string>{"S1010"});
  EXPECT_FALSE(drv.called("SQLExecDirect"));
  drv.release("SQLDisconnect");
  running.join();
  EXPECT_EQ(disconnected.load(), SQL_SUCCESS);
  EXPECT_EQ(conn()->statements, nullptr) << "the disconnect dropped the statement it claimed";
}

// SQLAllocHandle takes no busy mark of the connection, so a statement can be
// asked for while the driver disconnects; that disconnect drops every
// statement of the connection when the driver returns, so it is refused.
TEST_F(ConnectionThreads, NoStatementIsMadeWhileTheDriverDisconnects) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("plain"), SQL_SUCCESS);
  drv.command("clear-log");
  drv.block("SQLDisconnect");
  std::atomic<SQLRETURN> disconnected{SQL_ERROR};
  std::thread running([&] { disconnected = SQLDisconnect(hdbc_); });
  drv.wait_blocked("SQLDisconnect");
  SQLHSTMT stmt = reinterpret_cast<SQLHSTMT>(&drv);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, hdbc_, &stmt), SQL_ERROR);
  EXPECT_EQ(stmt, nullptr);
  SQLCHAR state[6] = {};
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, hdbc_, 1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "S1010");
  EXPECT_FALSE(drv.called("SQLAllocHandle")) << "the driver is not asked for a statement it is disconnecting";
  drv.release("SQLDisconnect");
  running.join();
  EXPECT_EQ(disconnected.load(), SQL_SUCCESS);

  // Connected again, the connection makes statements as before.
  ASSERT_EQ(connect("plain"), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, hdbc_, &stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
}

// A driver that refuses to disconnect leaves the statements as they were.
TEST_F(ConnectionThreads, AFailedDisconnectGivesItsStatementsBack) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("plain"), SQL_SUCCESS);
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &stmt), SQL_SUCCESS);
  drv.command("rc SQLDisconnect -1");
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_ERROR);
  EXPECT_EQ(static_cast<statement_rec*>(stmt)->call_in_progress, 0);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
}
