// A test's application on a real driver: its environment, connection and
// statement, made as an application makes them and freed after the test, the
// connection disconnected first, with the locale put back to "C". The data
// sources go into sandbox_'s odbc.ini.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <clocale>
#include <string>

#include "real_drivers.h"
#include "sandbox.h"

namespace velto_test {

class RealSession : public testing::Test {
 protected:
  // The environment, for an ODBC 3 application unless app_version is 2, and
  // a connection not yet connected.
  void allocate(int app_version = 3) {
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    if (app_version == 3) {
      ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
  }

  // In the C.UTF-8 locale, allocate(app_version), a connection to dsn and a
  // statement on it.
  void open(const std::string& dsn, const char* uid, const char* pwd, int app_version = 3) {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    allocate(app_version);
    if (HasFatalFailure()) return;
    const auto text = [](const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); };
    SQLRETURN rc = SQLConnect(dbc_, text(dsn), SQL_NTS, text(uid), SQL_NTS, text(pwd), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << rc << ": " << first_diagnostic(SQL_HANDLE_DBC, dbc_);
    ASSERT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
  }

  void TearDown() override {
    if (stmt_ != nullptr) SQLFreeStmt(stmt_, SQL_DROP);
    if (dbc_ != nullptr) {
      SQLDisconnect(dbc_);
      SQLFreeConnect(dbc_);
    }
    if (env_ != nullptr) SQLFreeEnv(env_);
    setlocale(LC_ALL, "C");
  }

  ConfigSandbox sandbox_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

}  // namespace velto_test
