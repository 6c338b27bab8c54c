// A connection to one of the test drivers made through the public entry
// points, with the driver's control at hand and the manager's queued
// diagnostics readable as SQLSTATE texts.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <clocale>
#include <string>
#include <vector>

#include "dm/connection.h"
#include "dm/env.h"
#include "diag_records.h"
#include "sandbox.h"
#include "stmt/statement.h"
#include "testdrv_client.h"

namespace info_test {

// The SQLSTATEs of the manager's own records of a handle as the application
// reads them, oldest first, and the first of them ("none" without one; only
// the first record is read, so that the driver is not asked for its own).
inline std::vector<std::string> queued(SQLSMALLINT type, SQLHANDLE handle) {
  return velto_test::manager_states(type, handle);
}

inline std::string first_queued(SQLSMALLINT type, SQLHANDLE handle) {
  velto_test::diag_record r;
  return velto_test::read_record(type, handle, 1, &r) && velto_test::from_manager(r) ? r.state : "none";
}

inline SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }
inline SQLWCHAR* wtext(const wchar_t* s) { return reinterpret_cast<SQLWCHAR*>(const_cast<wchar_t*>(s)); }

struct Session {
  // Connects when connect is true; app_version is the environment's ODBC version.
  Session(const std::string& driver_path, int app_version, bool connect = true) : driver(driver_path) {
    setlocale(LC_ALL, "C.UTF-8");
    sandbox.write("odbc.ini", "[ds]\nDriver=" + driver_path + "\n");
    EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQLPOINTER(intptr_t(app_version)), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    if (connect) this->connect();
  }
  ~Session() {
    if (conn()->state != conn_allocated) SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    setlocale(LC_ALL, "C");
  }
  void connect() {
    SQLRETURN rc = SQLConnect(dbc, text("ds"), SQL_NTS, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc;
    driver.command("clear-log");
  }
  SQLHSTMT statement() {
    SQLHSTMT h = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
    return h;
  }
  connection_rec* conn() const { return static_cast<connection_rec*>(dbc); }

  velto_test::ConfigSandbox sandbox;
  velto_test::TestDriver driver;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
};

}  // namespace info_test
