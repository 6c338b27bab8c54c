// Connection pooling over the test drivers: parking at SQLDisconnect, reuse by
// SQLConnect and SQLDriverConnect, the keys and settings a request must match,
// expiry, the dead test and the probe, the retry wait, what a parked session
// must not carry from one user to the next, and SQLFreeEnv emptying the pool.
// The pool runs on this program's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "conn_test_support.h"
#include "dm/pool.h"
#include "testdrv_client.h"

using namespace conn_test;
using velto_test::TestDriver;

namespace {

// 0: the system clock.
int64_t test_clock = 0;

}  // namespace

int64_t _veltodm_pool_now() { return test_clock != 0 ? test_clock : static_cast<int64_t>(std::time(nullptr)); }

namespace {

bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The SQLSTATE of the first record SQLGetDiagRec reads of a connection.
std::string first_state(SQLHDBC hdbc) { return first_diag(SQL_HANDLE_DBC, hdbc).substr(0, 5); }

class PoolTest : public ConnectionTest {
 protected:
  void SetUp() override {
    test_clock = 1000000;
    ConnectionTest::SetUp();
    env()->connection_pooling = SQL_CP_ONE_PER_HENV;
    write_config("");
    // Opening a test driver forgets what an earlier test scripted.
    for (const char* path : {TESTDRV3_PATH, TESTDRVW_PATH, TESTDRV2_PATH}) TestDriver{path};
  }
  void TearDown() override {
    for (SQLHDBC h : extra_) {
      if (static_cast<connection_rec*>(h)->state != conn_allocated) SQLDisconnect(h);
      EXPECT_EQ(SQLFreeConnect(h), SQL_SUCCESS);
    }
    ConnectionTest::TearDown();
    test_clock = 0;
  }

  // pooled: the 8-bit driver; wide: the Unicode one, which answers
  // SQL_ATTR_CONNECTION_DEAD; odbc2: an ODBC 2 driver. driver_keys go into
  // every driver's section, pooling into "ODBC Connection Pooling".
  void write_config(const std::string& driver_keys, const std::string& pooling = "Retry Wait=10\n",
                    const std::string& timeout = "30") {
    sandbox_.write("odbc.ini", "[pooled]\nDriver=TestDriver3\n\n[wide]\nDriver=TestDriverW\n\n[odbc2]\nDriver=TestDriver2\n");
    std::string ini;
    for (auto [name, path] : {std::pair{"TestDriver3", TESTDRV3_PATH}, std::pair{"TestDriverW", TESTDRVW_PATH},
                              std::pair{"TestDriver2", TESTDRV2_PATH}}) {
      ini += std::string("[") + name + "]\nDriver=" + path + "\nCPTimeout=" + timeout + "\n" + driver_keys + "\n";
    }
    sandbox_.write("odbcinst.ini", ini + "[ODBC Connection Pooling]\n" + pooling);
  }

  SQLHDBC another() {
    SQLHDBC h = nullptr;
    EXPECT_EQ(SQLAllocConnect(henv_, &h), SQL_SUCCESS);
    extra_.push_back(h);
    return h;
  }
  static connection_rec* rec(SQLHDBC h) { return static_cast<connection_rec*>(h); }
  static SQLRETURN connect_on(SQLHDBC h, const char* dsn, const char* uid = "user", const char* pwd = "secret") {
    return SQLConnect(h, text(dsn), SQL_NTS, text(uid), SQL_NTS, text(pwd), SQL_NTS);
  }
  static SQLRETURN driver_connect_on(SQLHDBC h, const char* in) {
    return SQLDriverConnect(h, nullptr, text(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  }
  // The parked entries of the environment.
  int parked() {
    int n = 0;
    for (connection_rec* e = env()->pool; e != nullptr; e = e->next) n++;
    return n;
  }
  // Connects a connection of its own, disconnects it into the pool.
  void park_one(const char* dsn = "pooled", const char* uid = "user", const char* pwd = "secret") {
    SQLHDBC h = another();
    ASSERT_EQ(connect_on(h, dsn, uid, pwd), SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(h), SQL_SUCCESS);
  }

  std::vector<SQLHDBC> extra_;
};

TEST_F(PoolTest, ADisconnectParksAndAConnectWithTheSameKeysTakesItOver) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("pooled"), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_FALSE(drv.called("SQLDisconnect")) << "the driver's connection lives on in the pool";
  EXPECT_EQ(parked(), 1);
  EXPECT_EQ(conn()->driver_hdbc, nullptr) << "the handle no longer holds the session";

  SQLHDBC second = another();
  ASSERT_EQ(connect_on(second, "pooled"), SQL_SUCCESS);
  EXPECT_EQ(drv.count("SQLConnect"), 1);
  EXPECT_EQ(rec(second)->state, conn_connected);
  // The session serves statements on its new handle.
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(second, &stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(stmt, text("select 1"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(second), SQL_SUCCESS);
  EXPECT_EQ(parked(), 1) << "parked again in the entry it came from";
  EXPECT_EQ(drv.live("dbc"), 1);
}

// A request takes an entry only when every key is the same, byte for byte,
// and the connect function is the same: SQLConnect parks under data source,
// user and password, SQLDriverConnect under the whole string.
TEST_F(PoolTest, KeysMatchExactlyAndPerConnectFunction) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("pooled"), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  SQLHDBC by_string = another();
  ASSERT_EQ(driver_connect_on(by_string, "DSN=pooled;UID=user;PWD=secret"), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(by_string), SQL_SUCCESS);
  ASSERT_EQ(parked(), 2);

  struct request {
    const char* dsn;  // null: SQLDriverConnect with `in`
    const char* uid;
    const char* pwd;
    const char* in;
    bool reuses;
  };
  const request requests[] = {
      {"pooled", "user", "secret", nullptr, true},
      {"pooled", "User", "secret", nullptr, false},
      {"pooled", "user", "secreT", nullptr, false},
      {"pooled", "user", "", nullptr, false},
      {nullptr, nullptr, nullptr, "DSN=pooled;UID=user;PWD=secret", true},
      {nullptr, nullptr, nullptr, "DSN=pooled;UID=user;PWD=secret;", false},
      {nullptr, nullptr, nullptr, "dsn=pooled;UID=user;PWD=secret", false},
  };
  for (const request& r : requests) {
    SCOPED_TRACE(r.dsn ? std::string(r.dsn) + "/" + r.uid + "/" + r.pwd : r.in);
    drv.command("clear-log");
    SQLHDBC h = another();
    ASSERT_EQ(r.dsn ? connect_on(h, r.dsn, r.uid, r.pwd) : driver_connect_on(h, r.in), SQL_SUCCESS);
    EXPECT_EQ(drv.called(r.dsn ? "SQLConnect" : "SQLDriverConnect"), !r.reuses);
    ASSERT_EQ(SQLDisconnect(h), SQL_SUCCESS);
  }
}

TEST_F(PoolTest, TwoEnvironmentsKeepTwoPools) {
  TestDriver drv(TESTDRV3_PATH);
  park_one();
  SQLHENV other_env = nullptr;
  ASSERT_EQ(SQLAllocEnv(&other_env), SQL_SUCCESS);
  static_cast<app_env_rec*>(other_env)->connection_pooling = SQL_CP_ONE_PER_HENV;
  SQLHDBC other = nullptr;
  ASSERT_EQ(SQLAllocConnect(other_env, &other), SQL_SUCCESS);
  ASSERT_EQ(connect_on(other, "pooled"), SQL_SUCCESS);
  EXPECT_EQ(drv.count("SQLConnect"), 2) << "the other environment's pool is empty";
  ASSERT_EQ(SQLDisconnect(other), SQL_SUCCESS);
  EXPECT_EQ(static_cast<app_env_rec*>(other_env)->pool != nullptr, true);
  EXPECT_EQ(parked(), 1);
  ASSERT_EQ(SQLFreeConnect(other), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeEnv(other_env), SQL_SUCCESS);
  EXPECT_EQ(drv.count("SQLDisconnect"), 1) << "freeing an environment disconnects its own parked connections";
  EXPECT_EQ(parked(), 1);
}

TEST_F(PoolTest, FreeingTheEnvironmentDisconnectsAndFreesWhatIsParked) {
  TestDriver drv(TESTDRV3_PATH);
  park_one("pooled", "a", "1");
  park_one("pooled", "b", "2");
  for (SQLHDBC h : extra_) ASSERT_EQ(SQLFreeConnect(h), SQL_SUCCESS);
  extra_.clear();
  ASSERT_EQ(SQLFreeConnect(hdbc_), SQL_SUCCESS);
  hdbc_ = nullptr;
  EXPECT_EQ(drv.live("dbc"), 2);
  ASSERT_EQ(SQLFreeEnv(henv_), SQL_SUCCESS);
  henv_ = nullptr;
  EXPECT_EQ(drv.count("SQLDisconnect"), 2);
  EXPECT_EQ(drv.live("dbc"), 0);
  EXPECT_EQ(drv.live("env"), 0) << "the driver record went with the last parked connection";
  ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);  // for the fixture's teardown
}

// The settings a reset cannot change: packet size (strict matching only), the
// cursor library, a catalog the request does not ask for, quiet mode.
TEST_F(PoolTest, SettingsThatCannotBeResetMustMatch) {
  struct setting_case {
    const char* what;
    SQLUSMALLINT parked_option;
    SQLULEN parked_value;
    SQLUSMALLINT request_option;
    SQLULEN request_value;
    SQLUINTEGER match;
    bool reuses;
  };
  static char catalog[] = "other";
  const SQLULEN catalog_value = reinterpret_cast<SQLULEN>(catalog);
  const setting_case cases[] = {
      {"same packet size", SQL_PACKET_SIZE, 4096, SQL_PACKET_SIZE, 4096, SQL_CP_STRICT_MATCH, true},
      {"packet size, strict", SQL_PACKET_SIZE, 4096, SQL_PACKET_SIZE, 8192, SQL_CP_STRICT_MATCH, false},
      {"packet size, relaxed", SQL_PACKET_SIZE, 4096, SQL_PACKET_SIZE, 8192, SQL_CP_RELAXED_MATCH, true},
      {"cursor library", SQL_ODBC_CURSORS, SQL_CUR_USE_ODBC, 0, 0, SQL_CP_RELAXED_MATCH, false},
      {"parked catalog, none asked", SQL_CURRENT_QUALIFIER, catalog_value, 0, 0, SQL_CP_RELAXED_MATCH, false},
      {"catalog asked, none parked", 0, 0, SQL_CURRENT_QUALIFIER, catalog_value, SQL_CP_RELAXED_MATCH, true},
      {"parked quiet mode, none asked", SQL_QUIET_MODE, 1, 0, 0, SQL_CP_RELAXED_MATCH, false},
  };
  TestDriver drv(TESTDRV3_PATH);
  for (const setting_case& c : cases) {
    SCOPED_TRACE(c.what);
    env()->cp_match = c.match;
    SQLHDBC first = another();
    if (c.parked_option != 0) {
      ASSERT_EQ(SQLSetConnectOption(first, c.parked_option, c.parked_value), SQL_SUCCESS);
    }
    ASSERT_TRUE(succeeded(connect_on(first, "pooled")));
    ASSERT_EQ(SQLDisconnect(first), SQL_SUCCESS);
    drv.command("clear-log");
    SQLHDBC second = another();
    if (c.request_option != 0) {
      ASSERT_EQ(SQLSetConnectOption(second, c.request_option, c.request_value), SQL_SUCCESS);
    }
    ASSERT_TRUE(succeeded(connect_on(second, "pooled")));
    EXPECT_EQ(drv.called("SQLConnect"), !c.reuses);
    if (c.reuses && c.request_option == SQL_CURRENT_QUALIFIER) {
      EXPECT_EQ(drv.arg("SQLSetConnectOption", "value"), "\"other\"") << "the session takes the request's catalog";
    }
    ASSERT_EQ(SQLDisconnect(second), SQL_SUCCESS);
    // The next case's first lookup drops what this one parked.
    test_clock += 100;
  }
}

// Settings that differ are sent to the session; one the driver refuses makes
// the connect a warning with nothing of the manager's queued.
TEST_F(PoolTest, SettingsThatDifferAreResetAndAFailedResetWarns) {
  TestDriver drv(TESTDRV3_PATH);
  park_one();
  drv.command("clear-log");
  ASSERT_EQ(SQLSetConnectOption(hdbc_, SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS);
  ASSERT_EQ(connect("pooled"), SQL_SUCCESS);
  EXPECT_EQ(drv.arg("SQLSetConnectOption", "option"), std::to_string(SQL_TXN_ISOLATION));
  EXPECT_EQ(drv.arg("SQLSetConnectOption", "value"), std::to_string(SQL_TXN_SERIALIZABLE));
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);

  drv.command("clear-log\nrc SQLSetConnectOption SQL_ERROR");
  ASSERT_EQ(SQLSetConnectOption(hdbc_, SQL_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_SUCCESS);
  EXPECT_EQ(connect("pooled"), SQL_SUCCESS_WITH_INFO);
  EXPECT_FALSE(drv.called("SQLConnect"));
  EXPECT_TRUE(states(SQL_HANDLE_DBC, hdbc_).empty());
}

TEST_F(PoolTest, AnEntryExpiresAtItsTimeOut) {
  TestDriver drv(TESTDRV3_PATH);
  park_one();
  test_clock += 29;
  SQLHDBC h = another();
  ASSERT_EQ(connect_on(h, "pooled"), SQL_SUCCESS);
  EXPECT_EQ(drv.count("SQLConnect"), 1) << "one second before its time-out";
  ASSERT_EQ(SQLDisconnect(h), SQL_SUCCESS);
  test_clock += 30;  // parked again 30 seconds ago: expires exactly now
  ASSERT_EQ(connect_on(h, "pooled"), SQL_SUCCESS);
  EXPECT_EQ(drv.count("SQLConnect"), 2);
  EXPECT_EQ(drv.count("SQLDisconnect"), 1) << "the expired entry was disconnected";
  EXPECT_EQ(drv.live("dbc"), 1);
}

// Time-outs at the edges: 0 never parks; a year parks, and the session is
// disconnected when the environment goes. Negative or absent never parks.
TEST_F(PoolTest, TimeOutsOfZeroAndOfAYear) {
  TestDriver drv(TESTDRV3_PATH);
  for (const char* timeout : {"0", "-5", "", "31536000"}) {
    SCOPED_TRACE(timeout);
    write_config("", "", timeout);
    drv.command("clear-log");
    SQLHDBC h = another();
    ASSERT_EQ(connect_on(h, "pooled"), SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(h), SQL_SUCCESS);
    const bool pools = std::string(timeout) == "31536000";
    EXPECT_EQ(drv.called("SQLDisconnect"), !pools);
    EXPECT_EQ(parked(), pools ? 1 : 0);
  }
  test_clock += 31535999;
  SQLHDBC h = another();
  drv.command("clear-log");
  ASSERT_EQ(connect_on(h, "pooled"), SQL_SUCCESS);
  EXPECT_FALSE(drv.called("SQLConnect"));
}

// A driver that says the session is dead: it is disconnected and a new one
// made, and the application sees a plain success.
TEST_F(PoolTest, ADeadSessionIsReplacedByAFreshConnect) {
  TestDriver drv(TESTDRVW_PATH);
  park_one("wide");
  drv.command("kill\nclear-log");
  ASSERT_EQ(connect("wide"), SQL_SUCCESS);
  EXPECT_TRUE(drv.called("SQLGetConnectAttrW"));
  EXPECT_EQ(drv.count("SQLDisconnect"), 1);
  EXPECT_EQ(drv.count("SQLConnectW"), 1);
  EXPECT_EQ(drv.live("dbc"), 1);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_EQ(parked(), 1) << "the new session fills the entry";
  drv.command("clear-log");
  ASSERT_EQ(connect("wide"), SQL_SUCCESS);
  EXPECT_FALSE(drv.called("SQLConnectW"));
}

// A driver without the W attribute functions is tested with the probe, which
// is fetched to its end; one that fails marks the session dead.
TEST_F(PoolTest, TheProbeDecidesForADriverThatCannotTell) {
  write_config("CPProbe=select 1 from probe\n");
  TestDriver drv(TESTDRV3_PATH);
  park_one();
  drv.command("clear-log\ncolumns n:INTEGER\nrow 1\nrow 2");
  ASSERT_EQ(connect("pooled"), SQL_SUCCESS);
  EXPECT_EQ(drv.arg("SQLExecDirect", "text"), "\"select 1 from probe\"");
  EXPECT_EQ(drv.count("SQLFetch"), 3) << "two rows and the end";
  EXPECT_FALSE(drv.called("SQLConnect"));
  EXPECT_EQ(drv.live("stmt"), 0) << "the probe's statement is freed";
  EXPECT_EQ(conn()->statements, nullptr) << "and gone from the connection";
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);

  // A probe with a syntax error, and one on a server that went away.
  for (const char* failure : {"rc SQLExecDirect SQL_ERROR\ndiag SQLExecDirect 42601 7 syntax error", "kill"}) {
    SCOPED_TRACE(failure);
    drv.command(std::string("clear-log\n") + failure);
    ASSERT_EQ(connect("pooled"), SQL_SUCCESS);
    EXPECT_TRUE(first_state(hdbc_).empty()) << first_state(hdbc_);
    EXPECT_EQ(drv.count("SQLConnect"), 1) << "a fresh session";
    EXPECT_EQ(drv.count("SQLDisconnect"), 1) << "the one that failed its probe";
    EXPECT_EQ(drv.live("dbc"), 1);
    EXPECT_EQ(drv.live("stmt"), 0);
    ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  }
}

// A fresh connect after a dead session that fails keeps its own diagnostics
// and sends every matching request away with 08004 until its retry time is
// over, each refusal starting the time again.
TEST_F(PoolTest, AFailedReconnectWaitsOutTheRetryTime) {
  write_config("", "Retry Wait=10\n", "300");
  TestDriver drv(TESTDRVW_PATH);
  park_one("wide");
  drv.command("kill\nclear-log\nrc SQLConnect SQL_ERROR\ndiag SQLConnect 08001 3 server gone");
  EXPECT_EQ(connect("wide"), SQL_ERROR);
  EXPECT_EQ(first_state(hdbc_), "08001") << "the driver's own diagnostic stays readable";
  EXPECT_EQ(conn()->cp_pool_entry, nullptr);

  drv.command("clear-log");
  for (int64_t later : {5, 9, 9}) {
    test_clock += later;
    SCOPED_TRACE(test_clock);
    EXPECT_EQ(connect("wide"), SQL_ERROR);
    EXPECT_EQ(first_state(hdbc_), "08004");
    EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"08004"});
  }
  EXPECT_FALSE(drv.called("SQLConnectW"));
  test_clock += 10;
  EXPECT_EQ(connect("wide"), SQL_SUCCESS) << "tested again, found dead, connected afresh";
  EXPECT_EQ(drv.count("SQLConnectW"), 1);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_EQ(parked(), 1);
}

// Nothing of one application's work passes to the next user of a session:
// its statements and explicit descriptors are freed at the driver, and an
// open transaction is rolled back.
TEST_F(PoolTest, ParkingFreesTheStatementsAndRollsBack) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(connect("pooled"), SQL_SUCCESS);
  SQLHSTMT open_cursor = nullptr, idle = nullptr;
  SQLHDESC desc = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &open_cursor), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(hdbc_, &idle), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, hdbc_, &desc), SQL_SUCCESS);
  drv.command("columns n:INTEGER\nrow 1");
  ASSERT_EQ(SQLExecDirect(open_cursor, text("select n"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectOption(hdbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  drv.command("clear-log");
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_EQ(drv.arg("SQLEndTran", "completion"), std::to_string(SQL_ROLLBACK));
  EXPECT_EQ(drv.live("stmt"), 0);
  EXPECT_EQ(drv.live("desc"), 0) << "the explicit descriptor's and the statements' own";
  EXPECT_FALSE(drv.called("SQLDisconnect"));
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS) << "explicit descriptors stay for the application";

  // The next user, with autocommit on, gets it switched back on.
  SQLHDBC next = another();
  drv.command("clear-log");
  ASSERT_EQ(connect_on(next, "pooled"), SQL_SUCCESS);
  EXPECT_EQ(drv.arg("SQLSetConnectOption", "option"), std::to_string(SQL_AUTOCOMMIT));
  EXPECT_EQ(drv.arg("SQLSetConnectOption", "value"), std::to_string(SQL_AUTOCOMMIT_ON));
}

// A session whose transaction will not roll back is not handed on: it is
// disconnected for real. (A session that never had a statement did no work
// and needs no rollback.)
TEST_F(PoolTest, ASessionThatCannotRollBackIsDisconnected) {
  TestDriver drv(TESTDRV3_PATH);
  ASSERT_EQ(SQLSetConnectOption(hdbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  ASSERT_EQ(connect("pooled"), SQL_SUCCESS);
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &stmt), SQL_SUCCESS);  // work was done
  drv.command("clear-log\nrc SQLEndTran SQL_ERROR");
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_TRUE(drv.called("SQLDisconnect"));
  EXPECT_EQ(parked(), 0);
}

// An ODBC 2 driver rolls back through SQLTransact.
TEST_F(PoolTest, AnOdbc2DriverRollsBackThroughSQLTransact) {
  TestDriver drv(TESTDRV2_PATH);
  ASSERT_EQ(SQLSetConnectOption(hdbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  ASSERT_EQ(connect("odbc2"), SQL_SUCCESS);
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &stmt), SQL_SUCCESS);
  drv.command("clear-log");
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_EQ(drv.arg("SQLTransact", "completion"), std::to_string(SQL_ROLLBACK));
  EXPECT_EQ(parked(), 1);
}

// A browse connect carries no keys a request could match, and a string
// connect that saves a file data source is never parked.
TEST_F(PoolTest, BrowseAndSaveFileConnectionsAreNotParked) {
  TestDriver drv(TESTDRV3_PATH);
  SQLCHAR out[256];
  SQLSMALLINT out_len = 0;
  ASSERT_EQ(SQLBrowseConnect(hdbc_, text("DSN=pooled"), SQL_NTS, out, sizeof out, &out_len), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_TRUE(drv.called("SQLDisconnect"));
  drv.command("clear-log");
  ASSERT_EQ(driver_connect_on(hdbc_, ("DSN=pooled;SAVEFILE=" + sandbox_.path("saved")).c_str()), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_TRUE(drv.called("SQLDisconnect"));
  EXPECT_EQ(parked(), 0);
}

// A wide string connect takes an entry over by its UTF-8 key and answers with
// the input string, its length in bytes.
TEST_F(PoolTest, AWideStringConnectTakesItsEntryOver) {
  TestDriver drv(TESTDRV3_PATH);
  SQLWCHAR in[] = L"DSN=pooled;UID=\u00e9";
  SQLWCHAR out[64];
  SQLSMALLINT out_len = 0;
  ASSERT_EQ(SQLDriverConnectW(hdbc_, nullptr, in, SQL_NTS, out, 64, &out_len, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_STREQ(env()->pool->cp_connstr, "DSN=pooled;UID=\xc3\xa9");
  drv.command("clear-log");
  SQLHDBC next = another();
  std::fill(std::begin(out), std::end(out), L'#');
  ASSERT_EQ(SQLDriverConnectW(next, nullptr, in, SQL_NTS, out, 64, &out_len, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
  EXPECT_FALSE(drv.called("SQLDriverConnect"));
  EXPECT_EQ(std::wstring(out), std::wstring(in));
  EXPECT_EQ(out_len, SQLSMALLINT(wcslen(in) * sizeof(SQLWCHAR)));
  // A null string is the empty one: no data source, and no entry it could take.
  EXPECT_EQ(SQLDriverConnect(another(), nullptr, nullptr, 0, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_ERROR);
}

}  // namespace
