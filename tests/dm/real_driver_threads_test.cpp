// Many threads connecting at once through the real drivers, each to a data
// source whose driver is named in odbcinst.ini. The drivers read their own
// keys through the installer inside their SQLConnect, which runs with the
// global mutex released, so these reads overlap with each other and with the
// manager's own configuration reads of the other threads' connects.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "real_drivers.h"
#include "sandbox.h"

namespace {

using velto_test::first_diagnostic;
using velto_test::postgres_driver;
using velto_test::sqlite_driver;

SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

struct session {
  const char* dsn;
  const char* uid;
  const char* pwd;
  const char* query;  // answers one row whose first column is "1"
};

// Connects, runs the query, reads its row and disconnects; empty when every
// step succeeded, else what failed.
std::string one_session(SQLHENV henv, const session& s) {
  SQLHDBC hdbc = nullptr;
  if (SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc) != SQL_SUCCESS) return "SQLAllocHandle(DBC)";
  std::string failure;
  if (!SQL_SUCCEEDED(SQLConnect(hdbc, text(s.dsn), SQL_NTS, text(s.uid), SQL_NTS, text(s.pwd), SQL_NTS))) {
    failure = "SQLConnect: " + first_diagnostic(SQL_HANDLE_DBC, hdbc);
  } else {
    SQLHSTMT hstmt = nullptr;
    char value[16] = {};
    SQLLEN indicator = 0;
    if (SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt) != SQL_SUCCESS) {
      failure = "SQLAllocHandle(STMT)";
    } else {
      if (!SQL_SUCCEEDED(SQLExecDirect(hstmt, text(s.query), SQL_NTS)))
        failure = "SQLExecDirect: " + first_diagnostic(SQL_HANDLE_STMT, hstmt);
      else if (!SQL_SUCCEEDED(SQLFetch(hstmt)))
        failure = "SQLFetch: " + first_diagnostic(SQL_HANDLE_STMT, hstmt);
      else if (!SQL_SUCCEEDED(SQLGetData(hstmt, 1, SQL_C_CHAR, value, sizeof value, &indicator)))
        failure = "SQLGetData: " + first_diagnostic(SQL_HANDLE_STMT, hstmt);
      else if (std::string(value) != "1")
        failure = std::string("wrong value ") + value;
      SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
    }
    if (SQLDisconnect(hdbc) != SQL_SUCCESS && failure.empty()) failure = "SQLDisconnect";
  }
  SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
  return failure;
}

// Runs `rounds` sessions on each of `threads` threads over one environment;
// returns every failure.
std::vector<std::string> run_concurrently(const session& s, int threads, int rounds) {
  SQLHENV henv = nullptr;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv), SQL_SUCCESS);
  EXPECT_EQ(SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  std::mutex failures_lock;
  std::vector<std::string> failures;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int r = 0; r < rounds; ++r) {
        std::string failure = one_session(henv, s);
        if (failure.empty()) continue;
        std::lock_guard<std::mutex> hold(failures_lock);
        failures.push_back(failure);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, henv), SQL_SUCCESS);
  return failures;
}

std::string summary(const std::vector<std::string>& failures) {
  std::string text;
  for (size_t i = 0; i < failures.size() && i < 5; ++i) text += "\n  " + failures[i];
  return text;
}

// The user's files name the driver and the data source; the system files
// exist but know neither, so a read that strays into the system scope finds
// nothing.
void write_configuration(const velto_test::ConfigSandbox& sandbox, const std::string& driver_name,
                         const char* driver_path, const std::string& dsn_section) {
  sandbox.write("odbcinst.ini", "[" + driver_name + "]\nDriver=" + driver_path + "\n");
  sandbox.write("sys-odbc.ini", "");
  sandbox.write("sys-odbcinst.ini", "");
  sandbox.write("odbc.ini", "[ODBC Data Sources]\n" + dsn_section.substr(1, dsn_section.find(']') - 1) + "=" +
                                driver_name + "\n\n" + dsn_section);
}

TEST(RealDriverThreads, SqliteConnectsFromManyThreadsAtOnce) {
  VELTO_SKIP_UNLESS_LOADABLE(sqlite_driver);
  velto_test::ConfigSandbox sandbox;
  write_configuration(sandbox, "SQLite3", sqlite_driver,
                      "[lite]\nDriver=SQLite3\nDatabase=" + sandbox.path("threads.db") + "\n");
  const std::vector<std::string> failures = run_concurrently({"lite", "", "", "SELECT 1"}, 16, 15);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of 240 sessions failed:" << summary(failures);
}

TEST(RealDriverThreads, PostgresConnectsFromManyThreadsAtOnce) {
  VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
  velto_test::ConfigSandbox sandbox;
  // Without PGCLIENTENCODING psqlODBC takes the client encoding from
  // setlocale(LC_CTYPE, "") inside its connect and reads the name that call
  // returns, which the same call on another thread frees: a race in the
  // driver, kept out of this test of the manager by naming the encoding.
  sandbox.set("PGCLIENTENCODING", "UTF8");
  write_configuration(sandbox, "PostgreSQL", postgres_driver, velto_test::postgres_data_source("PostgreSQL"));
  const std::string user = velto_test::env_value("VELTO_PG_USER");
  const std::string password = velto_test::env_value("VELTO_PG_PASSWORD");
  const std::vector<std::string> failures =
      run_concurrently({"pg", user.c_str(), password.c_str(), "SELECT 1"}, 8, 6);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of 48 sessions failed:" << summary(failures);
}

}  // namespace
