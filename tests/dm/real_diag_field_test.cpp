// SQLGetDiagField through Debian's SQLite and PostgreSQL drivers: a driver's
// error read field by field, by 8-bit and wide callers, matches what
// SQLGetDiagRec reads of the same records, the manager's own record first.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "real_drivers.h"
#include "sandbox.h"

namespace {

using velto_test::postgres_driver;
using velto_test::sqlite_driver;

SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

std::string narrow(const SQLWCHAR* w) {
  std::wstring s(reinterpret_cast<const wchar_t*>(w));
  return std::string(s.begin(), s.end());
}

struct record {
  std::string state;
  SQLINTEGER native = 0;
  std::string message;
};

record by_rec(SQLHSTMT stmt, SQLSMALLINT n, bool wide) {
  record r;
  SQLSMALLINT len = 0;
  if (wide) {
    SQLWCHAR state[6] = {}, message[1024] = {};
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, n, state, &r.native, message, 1024, &len), SQL_SUCCESS);
    r.state = narrow(state);
    r.message = narrow(message);
  } else {
    SQLCHAR state[6] = {}, message[1024] = {};
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, n, state, &r.native, message, sizeof message, &len), SQL_SUCCESS);
    r.state = reinterpret_cast<char*>(state);
    r.message = reinterpret_cast<char*>(message);
  }
  return r;
}

std::string field_text(SQLHSTMT stmt, SQLSMALLINT n, SQLSMALLINT id, bool wide) {
  SQLSMALLINT len = -1;
  if (wide) {
    SQLWCHAR buf[1024] = {};
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, n, id, buf, 1024, &len), SQL_SUCCESS) << id;
    std::string out = narrow(buf);
    EXPECT_EQ(size_t(len), out.size()) << id;
    return out;
  }
  SQLCHAR buf[1024] = {};
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, n, id, buf, sizeof buf, &len), SQL_SUCCESS) << id;
  std::string out = reinterpret_cast<char*>(buf);
  EXPECT_EQ(size_t(len), out.size()) << id;
  return out;
}

record by_field(SQLHSTMT stmt, SQLSMALLINT n, bool wide) {
  record r;
  r.state = field_text(stmt, n, SQL_DIAG_SQLSTATE, wide);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, n, SQL_DIAG_NATIVE, &r.native, SQL_IS_INTEGER, nullptr),
            SQL_SUCCESS);
  // Last: the SQLite driver hands out a message once.
  r.message = field_text(stmt, n, SQL_DIAG_MESSAGE_TEXT, wide);
  return r;
}

SQLINTEGER record_count(SQLHSTMT stmt) {
  SQLINTEGER n = -1;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &n, SQL_IS_INTEGER, nullptr), SQL_SUCCESS);
  return n;
}

class RealDiagField : public testing::Test {
 protected:
  void TearDown() override {
    if (dbc_ != nullptr) {
      SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    setlocale(LC_ALL, "C");
  }

  SQLHSTMT open(const std::string& dsn, const std::string& uid, const std::string& pwd) {
    EXPECT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    EXPECT_EQ(SQLAllocHandleStd(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    SQLRETURN rc = SQLConnect(dbc_, text(dsn), SQL_NTS, text(uid), SQL_NTS, text(pwd), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc;
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
    return stmt;
  }

  // A failed statement read field by field, and the same failure read by
  // SQLGetDiagRec (each read once: the SQLite driver hands a message out only
  // once); then a call the manager refuses on top of it, whose record comes
  // first and the driver's after it.
  void compare(SQLHSTMT stmt, const std::string& bad_sql) {
    for (bool wide : {false, true}) {
      ASSERT_EQ(SQLExecDirect(stmt, text(bad_sql), SQL_NTS), SQL_ERROR);
      const SQLINTEGER records = record_count(stmt);
      ASSERT_GE(records, 1);
      std::vector<record> fields;
      for (SQLSMALLINT n = 1; n <= records; ++n) {
        field_text(stmt, n, SQL_DIAG_CLASS_ORIGIN, wide);  // whatever the driver says, it answers
        fields.push_back(by_field(stmt, n, wide));
      }
      ASSERT_EQ(SQLExecDirect(stmt, text(bad_sql), SQL_NTS), SQL_ERROR);
      ASSERT_EQ(record_count(stmt), records);
      for (SQLSMALLINT n = 1; n <= records; ++n) {
        SCOPED_TRACE(testing::Message() << (wide ? "wide" : "8-bit") << " record " << n);
        const record rec = by_rec(stmt, n, wide);
        EXPECT_EQ(fields[n - 1].state, rec.state);
        EXPECT_EQ(fields[n - 1].native, rec.native);
        EXPECT_EQ(fields[n - 1].message, rec.message);
        EXPECT_FALSE(rec.message.empty());
      }

      ASSERT_EQ(SQLExecDirect(stmt, text(bad_sql), SQL_NTS), SQL_ERROR);
      ASSERT_EQ(SQLExecute(stmt), SQL_ERROR);  // never prepared: refused by the manager
      EXPECT_EQ(record_count(stmt), records + 1);
      const record mine = by_field(stmt, 1, wide);
      EXPECT_EQ(mine.state, "S1010");
      EXPECT_EQ(mine.native, 0);
      EXPECT_EQ(by_rec(stmt, 1, wide).message, "[Velto][Driver Manager]" + mine.message);
      const record theirs = by_field(stmt, 2, wide);
      EXPECT_EQ(theirs.state, fields[0].state);
      EXPECT_EQ(theirs.native, fields[0].native);
      EXPECT_EQ(theirs.message, fields[0].message);
      SQLSMALLINT rc = -7;
      ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE, &rc, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(rc, SQL_SUCCESS);  // the last driver call was a successful read
    }
  }

  // Both drivers cut a message to the buffer they are given and answer
  // SQL_SUCCESS. A wide caller is still told of the cut, also in a locale of
  // one byte a character, where the driver's room would otherwise be exactly
  // the caller's.
  void expect_wide_cut_reported(SQLHSTMT stmt, const std::string& bad_sql) {
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    ASSERT_EQ(SQLExecDirect(stmt, text(bad_sql), SQL_NTS), SQL_ERROR);
    const std::string whole = by_rec(stmt, 1, true).message;
    ASSERT_GT(whole.size(), 8u);
    ASSERT_EQ(SQLExecDirect(stmt, text(bad_sql), SQL_NTS), SQL_ERROR);
    SQLWCHAR buf[16];
    std::fill(std::begin(buf), std::end(buf), SQLWCHAR(L'#'));
    SQLSMALLINT len = -1;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, buf, 8, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(narrow(buf), whole.substr(0, 7));
    EXPECT_EQ(buf[8], SQLWCHAR(L'#'));
    EXPECT_GE(len, 8);
  }

  velto_test::ConfigSandbox sandbox_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

TEST_F(RealDiagField, Sqlite) {
  VELTO_SKIP_UNLESS_LOADABLE(sqlite_driver);
  sandbox_.write("odbc.ini",
                 std::string("[lite]\nDriver=") + sqlite_driver + "\nDatabase=" + sandbox_.path("diag.db") + "\n");
  SQLHSTMT stmt = open("lite", "", "");
  compare(stmt, "SELEC oops");
  expect_wide_cut_reported(stmt, "SELEC oops");
}

TEST_F(RealDiagField, Postgres) {
  VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
  sandbox_.write("odbc.ini", velto_test::postgres_data_source());
  SQLHSTMT stmt =
      open("pg", velto_test::env_value("VELTO_PG_USER"), velto_test::env_value("VELTO_PG_PASSWORD"));
  compare(stmt, "SELECT * FROM velto_no_such_table");
  expect_wide_cut_reported(stmt, "SELECT * FROM velto_no_such_table");
}

}  // namespace
