// Connection pooling, SQLNativeSql and SQLBrowseConnect through Debian's
// PostgreSQL and SQLite ODBC drivers: a thousand pooled cycles on one server
// session, a session killed while parked, two environments' pools, and the
// native text of both drivers for 8-bit and wide callers.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>

#include "conn_test_support.h"
#include "real_drivers.h"

namespace {

using conn_test::first_diag;
using conn_test::text;
using velto_test::postgres_driver;
using velto_test::sqlite_driver;

bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// One integer a query answers, or -1.
long query_number(SQLHDBC hdbc, const std::string& sql) {
  SQLHSTMT stmt = nullptr;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &stmt))) return -1;
  long value = -1;
  SQLINTEGER number = 0;
  SQLLEN indicator = 0;
  if (succeeded(SQLExecDirect(stmt, text(sql.c_str()), SQL_NTS)) && succeeded(SQLFetch(stmt)) &&
      succeeded(SQLGetData(stmt, 1, SQL_C_SLONG, &number, sizeof number, &indicator)))
    value = number;
  else
    ADD_FAILURE() << sql << ": " << first_diag(SQL_HANDLE_STMT, stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return value;
}

bool run(SQLHDBC hdbc, const std::string& sql) {
  SQLHSTMT stmt = nullptr;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &stmt))) return false;
  bool ran = succeeded(SQLExecDirect(stmt, text(sql.c_str()), SQL_NTS));
  if (!ran) ADD_FAILURE() << sql << ": " << first_diag(SQL_HANDLE_STMT, stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return ran;
}

// Environments of a pooling process: the pooling value is the process's and
// reaches only environments made after it is set.
SQLHENV pooling_env() {
  SQLSetEnvAttr(nullptr, SQL_ATTR_CONNECTION_POOLING, reinterpret_cast<SQLPOINTER>(SQL_CP_ONE_PER_HENV), 0);
  SQLHENV henv = nullptr;
  EXPECT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  SQLSetEnvAttr(nullptr, SQL_ATTR_CONNECTION_POOLING, reinterpret_cast<SQLPOINTER>(SQL_CP_OFF), 0);
  SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  return henv;
}

class PooledPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
    write_config("select 1");
    // A name of this run's own, to count its sessions among the server's.
    app_name_ = "velto_pool_" + std::to_string(getpid());
    connstr_ = "DSN=pg;UID=" + velto_test::env_value("VELTO_PG_USER") +
               ";PWD=" + velto_test::env_value("VELTO_PG_PASSWORD") + ";ConnSettings=SET application_name TO '" +
               app_name_ + "'";
    henv_ = pooling_env();
    // The observer's own connection comes from an environment that does not pool.
    ASSERT_EQ(SQLAllocEnv(&observer_env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(observer_env_, &observer_), SQL_SUCCESS);
    std::string observer_string = "DSN=pg;UID=" + velto_test::env_value("VELTO_PG_USER") +
                                  ";PWD=" + velto_test::env_value("VELTO_PG_PASSWORD");
    ASSERT_TRUE(succeeded(SQLDriverConnect(observer_, nullptr, text(observer_string.c_str()), SQL_NTS, nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT)))
        << first_diag(SQL_HANDLE_DBC, observer_);
  }
  void TearDown() override {
    if (observer_ != nullptr) {
      SQLDisconnect(observer_);
      EXPECT_EQ(SQLFreeConnect(observer_), SQL_SUCCESS);
    }
    for (SQLHENV env : {observer_env_, henv_}) {
      if (env != nullptr) {
        EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
      }
    }
  }

  void write_config(const std::string& probe) {
    sandbox_.write("odbcinst.ini", std::string("[PostgreSQL]\nDriver=") + postgres_driver +
                                       "\nCPTimeout=600\nCPProbe=" + probe + "\n");
    sandbox_.write("odbc.ini", velto_test::postgres_data_source("PostgreSQL"));
  }

  SQLRETURN connect(SQLHDBC hdbc) {
    return SQLDriverConnect(hdbc, nullptr, text(connstr_.c_str()), SQL_NTS, nullptr, 0, nullptr,
                            SQL_DRIVER_NOPROMPT);
  }
  // This run's sessions as the server lists them.
  long sessions() {
    return query_number(observer_, "select count(*) from pg_stat_activity where application_name = '" + app_name_ +
                                       "'");
  }
  // Waits until the server no longer lists the session.
  void await_gone(long pid) {
    for (int i = 0; i < 500; i++) {
      if (query_number(observer_, "select count(*) from pg_stat_activity where pid = " + std::to_string(pid)) == 0)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "session " << pid << " still listed";
  }

  velto_test::ConfigSandbox sandbox_;
  std::string app_name_, connstr_;
  SQLHENV henv_ = nullptr, observer_env_ = nullptr;
  SQLHDBC observer_ = nullptr;
};

TEST_F(PooledPostgres, AThousandCyclesUseOneServerSession) {
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv_, &hdbc), SQL_SUCCESS);
  ASSERT_TRUE(succeeded(connect(hdbc))) << first_diag(SQL_HANDLE_DBC, hdbc);
  const long pid = query_number(hdbc, "select pg_backend_pid()");
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  for (int i = 1; i < 1000; i++) {
    ASSERT_TRUE(succeeded(connect(hdbc))) << i << " " << first_diag(SQL_HANDLE_DBC, hdbc);
    ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  }
  EXPECT_EQ(sessions(), 1);
  ASSERT_TRUE(succeeded(connect(hdbc)));
  EXPECT_EQ(query_number(hdbc, "select pg_backend_pid()"), pid);
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeEnv(henv_), SQL_SUCCESS);
  henv_ = nullptr;
  await_gone(pid);
  EXPECT_EQ(sessions(), 0) << "freeing the environment ends the parked session";
}

// The server ends a parked session: the probe fails, a new session is made,
// and the application sees a plain success.
TEST_F(PooledPostgres, ASessionKilledWhileParkedIsReplaced) {
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv_, &hdbc), SQL_SUCCESS);
  ASSERT_TRUE(succeeded(connect(hdbc))) << first_diag(SQL_HANDLE_DBC, hdbc);
  const long pid = query_number(hdbc, "select pg_backend_pid()");
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(query_number(observer_, "select count(*) from pg_stat_activity where pid = " + std::to_string(pid)), 1);
  ASSERT_EQ(query_number(observer_, "select pg_terminate_backend(" + std::to_string(pid) + ")::int"), 1);
  await_gone(pid);

  EXPECT_EQ(connect(hdbc), SQL_SUCCESS) << first_diag(SQL_HANDLE_DBC, hdbc);
  const long replaced = query_number(hdbc, "select pg_backend_pid()");
  EXPECT_NE(replaced, pid);
  EXPECT_GT(replaced, 0);
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(sessions(), 1);
  ASSERT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
}

// A probe that fails with a syntax error marks every parked session dead:
// each connect makes a new one, ends the old, and leaves no session behind.
TEST_F(PooledPostgres, AProbeWithASyntaxErrorReplacesEverySession) {
  write_config("selec 1");
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv_, &hdbc), SQL_SUCCESS);
  long last = -1;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(connect(hdbc), SQL_SUCCESS) << first_diag(SQL_HANDLE_DBC, hdbc);
    long pid = query_number(hdbc, "select pg_backend_pid()");
    EXPECT_NE(pid, last);
    ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
    if (last != -1) await_gone(last);
    last = pid;
  }
  EXPECT_EQ(sessions(), 1);
  ASSERT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
}

TEST_F(PooledPostgres, TwoEnvironmentsKeepTwoPools) {
  SQLHENV second_env = pooling_env();
  SQLHDBC first = nullptr, second = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv_, &first), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(second_env, &second), SQL_SUCCESS);
  ASSERT_TRUE(succeeded(connect(first)));
  const long first_pid = query_number(first, "select pg_backend_pid()");
  ASSERT_EQ(SQLDisconnect(first), SQL_SUCCESS);
  ASSERT_TRUE(succeeded(connect(second)));
  const long second_pid = query_number(second, "select pg_backend_pid()");
  EXPECT_NE(second_pid, first_pid) << "the first environment's session is not the second's to take";
  ASSERT_EQ(SQLDisconnect(second), SQL_SUCCESS);
  EXPECT_EQ(sessions(), 2);
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(succeeded(connect(first)));
    EXPECT_EQ(query_number(first, "select pg_backend_pid()"), first_pid);
    ASSERT_EQ(SQLDisconnect(first), SQL_SUCCESS);
    ASSERT_TRUE(succeeded(connect(second)));
    EXPECT_EQ(query_number(second, "select pg_backend_pid()"), second_pid);
    ASSERT_EQ(SQLDisconnect(second), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLFreeConnect(first), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeConnect(second), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeEnv(second_env), SQL_SUCCESS);
  await_gone(second_pid);
  EXPECT_EQ(sessions(), 1);
}

// An open transaction is rolled back before its session is parked: the next
// user never sees, let alone commits, the last one's work.
TEST_F(PooledPostgres, AParkedSessionCarriesNoOpenTransaction) {
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv_, &hdbc), SQL_SUCCESS);
  const std::string table = "velto_pool_txn_" + std::to_string(getpid());
  ASSERT_TRUE(succeeded(connect(hdbc)));
  ASSERT_TRUE(run(hdbc, "create table " + table + " (n int)"));
  ASSERT_EQ(SQLSetConnectOption(hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  ASSERT_TRUE(run(hdbc, "insert into " + table + " values (7)"));
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);

  ASSERT_EQ(SQLSetConnectOption(hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
  ASSERT_TRUE(succeeded(connect(hdbc)));
  EXPECT_EQ(query_number(hdbc, "select count(*) from " + table), 0);
  EXPECT_TRUE(run(hdbc, "drop table " + table));
  ASSERT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
}

// SQLNativeSql through both drivers, for an 8-bit and a wide caller: the
// driver's text comes back whole in the caller's kind.
class RealTextFunctions : public conn_test::ConnectionTest {
 protected:
  void SetUp() override {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    ConnectionTest::SetUp();
  }
  void TearDown() override {
    ConnectionTest::TearDown();
    setlocale(LC_ALL, "C");
  }
  // The text the driver makes of sql (UTF-8), asked in either kind; both
  // answers must agree.
  std::string native_both(const std::string& sql) {
    SQLCHAR narrow[256] = {};
    SQLINTEGER narrow_len = -1;
    EXPECT_EQ(SQLNativeSqlA(hdbc_, text(sql.c_str()), SQL_NTS, narrow, sizeof narrow, &narrow_len), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_DBC, hdbc_);
    std::wstring wide_sql(sql.size() + 1, L'\0');
    wide_sql.resize(mbstowcs(wide_sql.data(), sql.c_str(), wide_sql.size()));
    SQLWCHAR wide[256] = {};
    SQLINTEGER wide_len = -1;
    EXPECT_EQ(SQLNativeSqlW(hdbc_, wide_sql.data(), SQL_NTS, wide, 256, &wide_len), SQL_SUCCESS);
    std::string from_narrow(reinterpret_cast<char*>(narrow));
    std::string from_wide(std::wcslen(wide) * 4 + 1, '\0');
    from_wide.resize(wcstombs(from_wide.data(), wide, from_wide.size()));
    EXPECT_EQ(from_wide, from_narrow);
    EXPECT_EQ(narrow_len, SQLINTEGER(from_narrow.size()));
    EXPECT_EQ(wide_len, SQLINTEGER(std::wcslen(wide))) << "the wide text's characters";
    return from_narrow;
  }
};

// Neither driver rewrites escapes here; the text comes back whole either way.
const std::string native_text = "select {fn ucase('\xc3\xa9t\xc3\xa9')}, {d '2024-01-02'}";

TEST_F(RealTextFunctions, Sqlite) {
  VELTO_SKIP_UNLESS_LOADABLE(sqlite_driver);
  std::string in = "DRIVER=" + std::string(sqlite_driver) + ";Database=" + sandbox_.path("native.db");
  ASSERT_TRUE(succeeded(
      SQLDriverConnect(hdbc_, nullptr, text(in.c_str()), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  EXPECT_EQ(native_both(native_text), native_text);
}

TEST_F(RealTextFunctions, Postgres) {
  VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
  sandbox_.write("odbc.ini", velto_test::postgres_data_source());
  ASSERT_TRUE(succeeded(connect("pg", velto_test::env_value("VELTO_PG_USER").c_str(),
                                velto_test::env_value("VELTO_PG_PASSWORD").c_str())));
  EXPECT_EQ(native_both(native_text), native_text);
}

// Neither real driver browses: its refusal leaves the connection allocated
// with the driver's diagnostic readable, and the driver stays loaded.
TEST_F(RealTextFunctions, BothDriversRefuseToBrowse) {
  sandbox_.write("odbc.ini", velto_test::postgres_data_source());
  for (const char* driver : {sqlite_driver, postgres_driver}) {
    SCOPED_TRACE(driver);
    if (!velto_test::real_driver_skip_reason(driver).empty()) continue;
    std::string in = driver == std::string(sqlite_driver)
                         ? "DRIVER=" + std::string(sqlite_driver) + ";Database=" + sandbox_.path("browse.db")
                         : std::string("DSN=pg");
    SQLCHAR out[256];
    SQLSMALLINT out_len = 0;
    EXPECT_EQ(SQLBrowseConnect(hdbc_, text(in.c_str()), SQL_NTS, out, sizeof out, &out_len), SQL_ERROR);
    EXPECT_EQ(conn()->state, conn_allocated);
    EXPECT_NE(conn()->driver_env, nullptr);
    EXPECT_FALSE(first_diag(SQL_HANDLE_DBC, hdbc_).empty());
  }
}

}  // namespace
