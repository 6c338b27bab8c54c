// A statement on a connection to one of the test drivers, through the
// manager's own entry points, with the driver's control at hand.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

#include "diag_records.h"
#include "sandbox.h"
#include "stmt/statement.h"
#include "testdrv_client.h"

namespace velto_test {

// The SQLSTATE of a handle's diagnostic record `rec`, as the application
// reads it; "none" when there is no such record.
inline std::string diag_state(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec = 1) {
  diag_record r;
  return read_record(type, handle, rec, &r) ? r.state : "none";
}

struct Connected {
  Connected(const std::string& driver_path, int app_version) : driver(driver_path) {
    setlocale(LC_ALL, "C.UTF-8");
    sandbox.write("odbc.ini", "[ds]\nDriver=" + driver_path + "\n");
    EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    if (app_version == 3) {
      EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)"ds", SQL_NTS, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
    EXPECT_EQ(SQLAllocStmt(dbc, &hstmt), SQL_SUCCESS);
    driver.command("clear-log");
  }
  ~Connected() {
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    setlocale(LC_ALL, "C");
  }
  statement_rec* stmt() const { return static_cast<statement_rec*>(hstmt); }

  // Scripts a result set and executes a statement that opens it.
  void open_result(const std::string& script) {
    driver.command(script);
    ASSERT_EQ(SQLExecDirect(hstmt, (SQLCHAR*)"SELECT", SQL_NTS), SQL_SUCCESS);
  }

  // The SQLSTATE of the statement's first diagnostic record, as the
  // application reads it.
  std::string state(SQLSMALLINT rec = 1) { return diag_state(SQL_HANDLE_STMT, hstmt, rec); }

  ConfigSandbox sandbox;
  TestDriver driver;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT hstmt = nullptr;
};

// The SQLSTATE of a descriptor's first diagnostic record, as the application
// reads it.
inline std::string desc_state(SQLHDESC desc) { return diag_state(SQL_HANDLE_DESC, desc); }

// Puts the statement in a state as the road to it would have left it, and
// back at rest at the end of the scope, so that the disconnect can drop it.
[[nodiscard]] inline auto put_in(Connected& c, int32_t state, int32_t prepared, int32_t async_fn = 0,
                                 int32_t need_data_fn = 0) {
  statement_rec* s = c.stmt();
  s->state = state;
  s->prepared = prepared;
  s->async_fn = async_fn;
  s->need_data_fn = need_data_fn;
  struct at_rest {
    statement_rec* s;
    ~at_rest() { s->state = st_allocated, s->async_fn = 0, s->need_data_fn = 0; }
  };
  return at_rest{s};
}

}  // namespace velto_test
