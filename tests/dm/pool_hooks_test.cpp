// SQLConnect and SQLDisconnect with pooling on, over a scripted pool: this
// program links its own definitions of the pool's hooks in place of the
// library's, so each case decides what the pool answers.
#include <gtest/gtest.h>

#include "conn_test_support.h"
#include "dm/connect.h"
#include "testdrv_client.h"

using namespace conn_test;
using velto_test::TestDriver;

namespace {

// What the scripted pool does and saw.
struct scripted_pool {
  int get_answer = -1;
  conn_state state_handed_over = conn_allocated;  // the record a taken entry fills in
  connection_rec* entry_to_attach = nullptr;
  int put_answer = -1;
  int gets = 0, puts = 0, retry_waits = 0;
  std::string dsn, uid, pwd;
} pool;

}  // namespace

int _veltodm_pool_get_conn(connection_rec* conn, const char* dsn, const char* uid, const char* pwd, const char*) {
  pool.gets++;
  pool.dsn = dsn ? dsn : "";
  pool.uid = uid ? uid : "";
  pool.pwd = pwd ? pwd : "";
  conn->cp_pool_entry = pool.entry_to_attach;
  if (pool.get_answer >= 0) conn->state = pool.state_handed_over;
  return pool.get_answer;
}

int _veltodm_pool_put_conn(connection_rec* conn) {
  pool.puts++;
  if (pool.put_answer == 0) conn->cp_pool_entry = nullptr;
  return pool.put_answer;
}

void _veltodm_pool_set_retry_wait(connection_rec*) { pool.retry_waits++; }

namespace {

class PooledConnect : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    env()->connection_pooling = 1;
    pool = scripted_pool{};
    sandbox_.write("odbc.ini", std::string("[pooled]\nDriver=TestDriver3\n\n[other]\nDriver=") + TESTDRV2_PATH + "\n");
    sandbox_.write("odbcinst.ini", std::string("[TestDriver3]\nDriver=") + TESTDRV3_PATH + "\nCPTimeout=30\n");
  }
  void TearDown() override {
    conn()->cp_pool_entry = nullptr;
    ConnectionTest::TearDown();
  }
};

TEST_F(PooledConnect, NewKeysAreKeptAndAParkedDisconnectSkipsTheDriver) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(SQLConnect(hdbc_, text("pooledXYZ"), 6, text("userXYZ"), 4, text("pw"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(pool.dsn, "pooled");
  EXPECT_EQ(pool.uid, "user") << "a narrow key with a length is cut to it";
  EXPECT_STREQ(conn()->cp_dsn, "pooled");
  EXPECT_STREQ(conn()->cp_uid, "user");
  EXPECT_STREQ(conn()->cp_pwd, "pw");
  EXPECT_EQ(conn()->cp_timeout, 30);

  pool.put_answer = 0;
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_EQ(pool.puts, 1);
  EXPECT_FALSE(drv.called("SQLDisconnect")) << "the driver connection lives on in the pool";
  EXPECT_EQ(conn()->state, conn_allocated);
}

// The keys are made before the driver is loaded; moving to another library
// must not wipe them, or the connection is parked under no keys at all.
TEST_F(PooledConnect, KeysSurviveAMoveToAnotherLibrary) {
  ASSERT_EQ(connect("pooled"), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  ASSERT_EQ(SQLConnect(hdbc_, text("other"), SQL_NTS, text("u2"), SQL_NTS, text("p2"), SQL_NTS), SQL_SUCCESS);
  EXPECT_STREQ(conn()->cp_dsn, "other");
  EXPECT_STREQ(conn()->cp_uid, "u2");
  EXPECT_STREQ(conn()->cp_pwd, "p2");
}

TEST_F(PooledConnect, AParkedLiveConnectionIsTakenOverWithoutTheDriver) {
  TestDriver drv(TESTDRV3_PATH);
  pool.put_answer = 0;
  ASSERT_EQ(connect("pooled"), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);  // parked: the driver stays connected
  drv.command("clear-log");
  pool.get_answer = 0;
  pool.state_handed_over = conn_connected;
  EXPECT_EQ(connect("pooled"), SQL_SUCCESS);
  EXPECT_EQ(conn()->state, conn_connected);
  EXPECT_FALSE(drv.called("SQLConnect"));
}

// A failed connect parked with its retry time fills the record with a
// connection that was never made: it must not pass for a live one.
TEST_F(PooledConnect, AParkedFailedConnectIsConnectedAfresh) {
  TestDriver drv(TESTDRV3_PATH);
  pool.get_answer = 0;
  pool.state_handed_over = conn_allocated;
  EXPECT_EQ(connect("pooled"), SQL_SUCCESS);
  EXPECT_TRUE(drv.called("SQLConnect"));
  EXPECT_EQ(conn()->state, conn_connected);
}

TEST_F(PooledConnect, AnEntryWaitingOutItsRetryTimeIs08004) {
  TestDriver drv(TESTDRV3_PATH);
  connection_rec entry{};
  entry.cp_retry_wait = 1;
  pool.entry_to_attach = &entry;
  EXPECT_EQ(connect("pooled"), SQL_ERROR);
  EXPECT_EQ(states(conn()->head), std::vector<std::string>{"08004"});
  EXPECT_EQ(pool.retry_waits, 1);
  EXPECT_EQ(pool.puts, 1) << "the refused record goes back into its entry";
  EXPECT_FALSE(drv.called("SQLConnect"));
}

TEST_F(PooledConnect, AFailedConnectRefillsTheEntryItHolds) {
  TestDriver drv(TESTDRV3_PATH);
  connection_rec entry{};
  pool.entry_to_attach = &entry;  // found dead: connected afresh
  drv.command("rc SQLConnect SQL_ERROR 1");
  EXPECT_EQ(connect("pooled"), SQL_ERROR);
  EXPECT_EQ(pool.retry_waits, 1);
  EXPECT_EQ(pool.puts, 1);
}

}  // namespace
