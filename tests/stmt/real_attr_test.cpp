// Statement attributes, cancel, scrolling, positioned operations and
// descriptors through Debian's SQLite and PostgreSQL ODBC drivers.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>

#include "real_drivers.h"
#include "sandbox.h"
#include "stmt/statement.h"

namespace {

using velto_test::postgres_driver;
using velto_test::sqlite_driver;

SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// One connection with one statement; more statements or connections on demand.
class RealSession : public testing::Test {
 protected:
  void open(const std::string& dsn, const char* uid = "", const char* pwd = "") {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    dsn_ = dsn;
    uid_ = uid;
    pwd_ = pwd;
    dbc_ = connect();
    stmt_ = statement(dbc_);
  }
  SQLHDBC connect() {
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(SQLAllocConnect(env_, &dbc), SQL_SUCCESS);
    SQLRETURN rc = SQLConnect(dbc, text(dsn_), SQL_NTS, text(uid_), SQL_NTS, text(pwd_), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc << ": " << diag(SQL_HANDLE_DBC, dbc);
    more_dbcs_.push_back(dbc);
    return dbc;
  }
  SQLHSTMT statement(SQLHDBC dbc) {
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    return stmt;
  }
  void TearDown() override {
    for (SQLHDBC dbc : more_dbcs_) {
      SQLDisconnect(dbc);
      SQLFreeConnect(dbc);
    }
    if (env_ != nullptr) SQLFreeEnv(env_);
    setlocale(LC_ALL, "C");
  }

  // "STATE message" lines of the handle's records.
  static std::string diag(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    std::string out;
    for (int i = 1; SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, message, 512, &len)); ++i)
      out += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message) + "\n";
    return out;
  }
  std::string diag() { return diag(SQL_HANDLE_STMT, stmt_); }
  static std::string first_state(SQLSMALLINT type, SQLHANDLE handle) { return diag(type, handle).substr(0, 5); }

  void run(SQLHSTMT stmt, const std::string& sql) {
    SQLRETURN rc = SQLExecDirect(stmt, text(sql), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << diag(SQL_HANDLE_STMT, stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }

  velto_test::ConfigSandbox sandbox_;
  std::string dsn_, uid_, pwd_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
  std::vector<SQLHDBC> more_dbcs_;
};

class Postgres : public RealSession {
 protected:
  void SetUp() override {
    VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
    sandbox_.write("odbc.ini", velto_test::postgres_data_source());
    open("pg", std::getenv("VELTO_PG_USER"), std::getenv("VELTO_PG_PASSWORD"));
  }
};

// A query that would run for half a minute is cancelled from a second thread:
// the first call comes back at once with the driver's cancel diagnostic, and
// the connection goes on.
TEST_F(Postgres, CancelFromASecondThreadEndsALongQuery) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  SQLRETURN executed = SQL_SUCCESS;
  bool done = false;
  std::thread running([&] {
    executed = SQLExecDirect(stmt_, text("SELECT pg_sleep(30)"), SQL_NTS);
    __atomic_store_n(&done, true, __ATOMIC_RELEASE);
  });
  // The cancel reaches the server only once the query runs there; until then
  // it finds nothing to cancel, so it is repeated.
  while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE) && clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(stmt_))) << diag();
  }
  running.join();
  EXPECT_LT(clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(executed, SQL_ERROR);
  EXPECT_EQ(diag().substr(0, 5), "57014") << diag();
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("SELECT 42"), SQL_NTS))) << diag();
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
  SQLINTEGER answer = 0;
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &answer, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(answer, 42);
}

}  // namespace
