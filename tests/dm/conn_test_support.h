// What the connection tests share: an environment and a connection made
// through the public entry points, and the diagnostics of a handle as the
// application reads them.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dm/connection.h"
#include "dm/env.h"
#include "diag_records.h"
#include "sandbox.h"

namespace conn_test {

// Every record of a handle as SQLGetDiagRec reads it, and the SQLSTATEs of
// the manager's own records, oldest first.
inline std::vector<velto_test::diag_record> diags(SQLSMALLINT type, SQLHANDLE handle) {
  return velto_test::diag_records(type, handle, false);
}

inline std::vector<std::string> states(SQLSMALLINT type, SQLHANDLE handle) {
  return velto_test::manager_states(type, handle);
}

// The first record SQLGetDiagRec reads of a handle (the manager's own, or the
// driver's) as "SQLSTATE message"; empty when there is none.
inline std::string first_diag(SQLSMALLINT type, SQLHANDLE handle) {
  velto_test::diag_record r;
  return velto_test::read_record(type, handle, 1, &r) ? r.state + " " + r.message : "";
}

inline SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }
inline SQLWCHAR* wtext(const wchar_t* s) { return const_cast<SQLWCHAR*>(s); }

// One environment of the given ODBC version and one connection on it.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, SQLPOINTER(intptr_t(odbc_version())), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (hdbc_ != nullptr) {
      if (conn()->state != conn_allocated) SQLDisconnect(hdbc_);
      EXPECT_EQ(SQLFreeConnect(hdbc_), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLFreeEnv(henv_), SQL_SUCCESS);
  }
  virtual int odbc_version() const { return 3; }

  app_env_rec* env() { return static_cast<app_env_rec*>(henv_); }
  connection_rec* conn() { return static_cast<connection_rec*>(hdbc_); }
  SQLRETURN connect(const char* dsn, const char* uid = "user", const char* pwd = "secret") {
    return SQLConnect(hdbc_, text(dsn), SQL_NTS, text(uid), SQL_NTS, text(pwd), SQL_NTS);
  }

  velto_test::ConfigSandbox sandbox_;
  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
};

}  // namespace conn_test
