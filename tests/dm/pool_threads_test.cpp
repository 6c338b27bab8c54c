// The pool under threads: connections of one environment connecting and
// disconnecting at once while parked entries expire, are probed and dropped
// (each drop releases the global mutex around the driver's disconnect).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "conn_test_support.h"
#include "testdrv_client.h"

using namespace conn_test;
using velto_test::TestDriver;

namespace {

class PoolThreads : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    env()->connection_pooling = SQL_CP_ONE_PER_HENV;
    sandbox_.write("odbc.ini", "[pooled]\nDriver=TestDriver3\n");
    sandbox_.write("odbcinst.ini", std::string("[TestDriver3]\nDriver=") + TESTDRV3_PATH +
                                       "\nCPTimeout=1\nCPProbe=select 1\n");
  }
};

TEST_F(PoolThreads, ConnectsDisconnectsAndExpiriesAtOnce) {
  TestDriver drv(TESTDRV3_PATH);
  drv.command("columns n:INTEGER\nrow 1");
  constexpr int threads = 6;
  std::atomic<int> failures{0};
  std::vector<std::thread> running;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2200);
  for (int t = 0; t < threads; t++) {
    running.emplace_back([&, t] {
      SQLHDBC hdbc = nullptr;
      if (SQLAllocConnect(henv_, &hdbc) != SQL_SUCCESS) {
        failures++;
        return;
      }
      // Two users, so that requests also pass entries they cannot take.
      const char* user = t % 2 == 0 ? "even" : "odd";
      while (std::chrono::steady_clock::now() < until) {
        SQLRETURN rc = SQLConnect(hdbc, text("pooled"), SQL_NTS, text(user), SQL_NTS, text("pw"), SQL_NTS);
        if (rc != SQL_SUCCESS) failures++;
        SQLHSTMT stmt = nullptr;
        if (SQLAllocStmt(hdbc, &stmt) != SQL_SUCCESS) failures++;
        if (SQLDisconnect(hdbc) != SQL_SUCCESS) failures++;
      }
      if (SQLFreeConnect(hdbc) != SQL_SUCCESS) failures++;
    });
  }
  for (std::thread& t : running) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(drv.live("dbc"), threads) << "no more sessions than users at once";
  EXPECT_EQ(drv.live("stmt"), 0);
  ASSERT_EQ(SQLFreeConnect(hdbc_), SQL_SUCCESS);
  hdbc_ = nullptr;
  ASSERT_EQ(SQLFreeEnv(henv_), SQL_SUCCESS);
  EXPECT_EQ(drv.live("dbc"), 0);
  ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
}

}  // namespace
