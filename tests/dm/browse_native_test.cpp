// SQLBrowseConnect step by step and SQLNativeSql over the test drivers: the
// rounds of SQL_NEED_DATA, the states between them, the refusals, and the
// text converted both ways between callers and drivers of either kind.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "conn_test_support.h"
#include "testdrv_client.h"

using namespace conn_test;
using velto_test::TestDriver;

namespace {

std::wstring widen(const std::string& s) {
  std::wstring w(s.size() + 1, L'\0');
  w.resize(mbstowcs(w.data(), s.c_str(), w.size()));
  return w;
}

std::string narrow(const std::wstring& w) {
  std::string s(w.size() * 4 + 1, '\0');
  s.resize(wcstombs(s.data(), w.c_str(), s.size()));
  return s;
}

// The caller's side of one call: the output as UTF-8 and its length as the
// function reported it.
struct answer {
  SQLRETURN rc;
  std::string out;
  SQLINTEGER out_len;
};

class BrowseNativeTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    ConnectionTest::SetUp();
    write_sources();
    for (const char* path : {TESTDRV3_PATH, TESTDRVW_PATH}) TestDriver{path};
  }
  void TearDown() override {
    ConnectionTest::TearDown();
    setlocale(LC_ALL, "C");
  }
  void write_sources() {
    sandbox_.write("odbc.ini", std::string("[drv3]\nDriver=") + TESTDRV3_PATH + "\n\n[drvw]\nDriver=" +
                                   TESTDRVW_PATH + "\n\n[lacking]\nDriver=" + CONN_DRV_NOBROWSE_PATH + "\n");
  }

  answer browse(const std::string& in, bool wide, SQLSMALLINT out_max = 256) {
    answer a{SQL_ERROR, "", -1};
    SQLSMALLINT len = -1;
    if (wide) {
      std::wstring win = widen(in);
      std::wstring out(size_t(out_max) + 1, L'#');
      a.rc = SQLBrowseConnectW(hdbc_, win.data(), SQL_NTS, out.data(), out_max, &len);
      a.out = narrow(out.substr(0, out.find(L'\0')));
    } else {
      std::string out(size_t(out_max) + 1, '#');
      a.rc = SQLBrowseConnectA(hdbc_, text(in.c_str()), SQL_NTS, text(out.data()), out_max, &len);
      a.out = out.substr(0, out.find('\0'));
    }
    a.out_len = len;
    return a;
  }

  answer native(const std::string& in, bool wide, SQLINTEGER out_max = 256) {
    answer a{SQL_ERROR, "", -1};
    if (wide) {
      std::wstring win = widen(in);
      std::wstring out(size_t(out_max) + 1, L'#');
      a.rc = SQLNativeSqlW(hdbc_, win.data(), SQL_NTS, out.data(), out_max, &a.out_len);
      a.out = narrow(out.substr(0, out.find(L'\0')));
    } else {
      std::string out(size_t(out_max) + 1, '#');
      a.rc = SQLNativeSqlA(hdbc_, text(in.c_str()), SQL_NTS, text(out.data()), out_max, &a.out_len);
      a.out = out.substr(0, out.find('\0'));
    }
    return a;
  }
};

struct kinds {
  bool wide_caller;
  const char* dsn;
  const char* path;
  const char* entry;  // the driver's form the manager calls
};
const kinds every_kind[] = {
    {false, "drv3", TESTDRV3_PATH, "SQLBrowseConnect"},
    {true, "drv3", TESTDRV3_PATH, "SQLBrowseConnect"},
    {false, "drvw", TESTDRVW_PATH, "SQLBrowseConnectW"},
    {true, "drvw", TESTDRVW_PATH, "SQLBrowseConnectW"},
};

// Two rounds of SQL_NEED_DATA, then the connect. After the first step the
// manager reads no configuration: the data-source file is gone meanwhile.
TEST_F(BrowseNativeTest, BrowsesToAConnectionInEveryKind) {
  for (const kinds& k : every_kind) {
    SCOPED_TRACE(std::string(k.wide_caller ? "wide caller, " : "8-bit caller, ") + k.dsn);
    TestDriver drv(k.path);
    write_sources();
    drv.command("browse UID:Nom d'\xc3\xa9tat=?;PWD:Password=?\nbrowse PWD:Password=?\nconnstr DSN=" +
                std::string(k.dsn) + ";UID=\xc3\xa9;PWD=p");

    answer first = browse(std::string("DSN=") + k.dsn, k.wide_caller);
    EXPECT_EQ(first.rc, SQL_NEED_DATA);
    EXPECT_EQ(first.out, "UID:Nom d'\xc3\xa9tat=?;PWD:Password=?");
    EXPECT_EQ(drv.arg(k.entry, "in"), std::string("\"DSN=") + k.dsn + "\"");
    EXPECT_EQ(conn()->state, conn_need_data);
    std::remove(sandbox_.path("odbc.ini").c_str());

    answer second = browse("UID=\xc3\xa9", k.wide_caller);
    EXPECT_EQ(second.rc, SQL_NEED_DATA);
    EXPECT_EQ(second.out, "PWD:Password=?");
    EXPECT_EQ(second.out_len, 14) << "the driver's own count";
    EXPECT_EQ(drv.arg(k.entry, "in"), "\"UID=\xc3\xa9\"");

    answer last = browse("PWD=p", k.wide_caller);
    EXPECT_EQ(last.rc, SQL_SUCCESS);
    EXPECT_EQ(last.out, std::string("DSN=") + k.dsn + ";UID=\xc3\xa9;PWD=p");
    EXPECT_EQ(conn()->state, conn_connected);
    // Connected: the next call is refused, and the driver keeps its connection.
    EXPECT_EQ(browse("DSN=drv3", k.wide_caller).rc, SQL_ERROR);
    EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"08002"});
    ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  }
}

// Between the rounds the connection is neither connected nor free: it cannot
// be freed or used, and a disconnect ends the browse at the driver.
TEST_F(BrowseNativeTest, AConnectionInTheMiddleOfABrowse) {
  TestDriver drv(TESTDRV3_PATH);
  drv.command("browse UID=?");
  ASSERT_EQ(browse("DSN=drv3", false).rc, SQL_NEED_DATA);
  EXPECT_EQ(SQLFreeConnect(hdbc_), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"S1010"});
  SQLHSTMT stmt = nullptr;
  EXPECT_EQ(SQLAllocStmt(hdbc_, &stmt), SQL_ERROR);
  EXPECT_EQ(native("select 1", false).rc, SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"08003"});
  EXPECT_EQ(SQLConnect(hdbc_, text("drv3"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"08002"});
  drv.command("clear-log");
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_TRUE(drv.called("SQLDisconnect"));
  EXPECT_EQ(conn()->state, conn_allocated);
}

// A failed step returns the connection to allocated: the next call starts
// over, reading the configuration and loading again.
TEST_F(BrowseNativeTest, AFailedStepStartsOver) {
  TestDriver drv(TESTDRV3_PATH);
  drv.command("browse UID=?\nrc SQLBrowseConnect SQL_NEED_DATA\nrc SQLBrowseConnect SQL_ERROR");
  ASSERT_EQ(browse("DSN=drv3", false).rc, SQL_NEED_DATA);
  EXPECT_EQ(browse("UID=x", false).rc, SQL_ERROR);
  EXPECT_EQ(conn()->state, conn_allocated);
  EXPECT_NE(conn()->driver_env, nullptr) << "the driver stays loaded";
  std::remove(sandbox_.path("odbc.ini").c_str());
  EXPECT_EQ(browse("UID=x", false).rc, SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM002"}) << "a first step again";
}

struct refusal {
  const char* what;
  SQLSMALLINT in_len;
  SQLSMALLINT out_max;
  const char* dsn;
  const char* state;
};

TEST_F(BrowseNativeTest, BrowseRefusals) {
  TestDriver lacking(CONN_DRV_NOBROWSE_PATH);
  const refusal cases[] = {
      {"input length -5", -5, 64, "drv3", "S1090"},
      {"capacity SQL_NTS", SQL_NTS, SQL_NTS, "drv3", "S1090"},
      {"capacity -1", SQL_NTS, -1, "drv3", "S1090"},
      {"no driver", SQL_NTS, 64, "missing", "IM002"},
      {"driver without SQLBrowseConnect", SQL_NTS, 64, "lacking", "IM001"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    std::string in = std::string("DSN=") + c.dsn;
    SQLCHAR out[64];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLBrowseConnect(hdbc_, text(in.c_str()), c.in_len, out, c.out_max, &len), SQL_ERROR);
    EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{c.state});
    EXPECT_EQ(conn()->state, conn_allocated);
  }
  EXPECT_EQ(conn()->driver_env, nullptr) << "the driver without the entry was unloaded";
  EXPECT_EQ(lacking.live("env"), 0);
}

// Braces left open protect the rest of the string, which goes to the driver
// whole; nothing leaks on the way.
TEST_F(BrowseNativeTest, ABrowseStringWithUnbalancedBraces) {
  TestDriver drv(TESTDRV3_PATH);
  for (const char* in : {"DSN=drv3;UID={abc;PWD=x", "DSN=drv3;PWD=}}{{", "{DSN=drv3"}) {
    SCOPED_TRACE(in);
    drv.command("clear-log");
    answer a = browse(in, false);
    if (std::string(in)[0] == '{') {
      // The whole string is one protected segment, the value of no key.
      EXPECT_EQ(a.rc, SQL_ERROR);
      continue;
    }
    EXPECT_EQ(a.rc, SQL_SUCCESS);
    EXPECT_EQ(drv.arg("SQLBrowseConnect", "in"), std::string("\"") + in + "\"");
    ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  }
}

TEST_F(BrowseNativeTest, NativeSqlRefusals) {
  TestDriver lacking(CONN_DRV_NOBROWSE_PATH);
  SQLCHAR out[64];
  SQLINTEGER len = 0;
  EXPECT_EQ(SQLNativeSql(hdbc_, nullptr, 5, out, 64, &len), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"HY009"}) << "before the state is looked at";
  EXPECT_EQ(SQLNativeSql(hdbc_, text("x"), SQL_NTS, out, 64, &len), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"08003"});
  ASSERT_EQ(SQLConnect(hdbc_, text("drv3"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLNativeSql(hdbc_, text("x"), -5, out, 64, &len), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"S1090"});
  EXPECT_EQ(SQLNativeSql(hdbc_, text("x"), SQL_NTS, out, -1, &len), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"S1090"}) << "a negative capacity";
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  ASSERT_EQ(SQLConnect(hdbc_, text("lacking"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLNativeSql(hdbc_, text("x"), SQL_NTS, out, 64, &len), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, hdbc_), std::vector<std::string>{"IM001"});
}

TEST_F(BrowseNativeTest, NativeSqlConvertsBothWays) {
  const std::string sql = "select {fn UCASE('\xc3\xa9t\xc3\xa9')}";
  for (const kinds& k : every_kind) {
    SCOPED_TRACE(std::string(k.wide_caller ? "wide caller, " : "8-bit caller, ") + k.dsn);
    TestDriver drv(k.path);
    ASSERT_EQ(SQLConnect(hdbc_, text(k.dsn), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    answer a = native(sql, k.wide_caller);
    EXPECT_EQ(a.rc, SQL_SUCCESS);
    EXPECT_EQ(a.out, sql);
    const bool unicode = k.path == std::string(TESTDRVW_PATH);
    EXPECT_EQ(drv.arg(unicode ? "SQLNativeSqlW" : "SQLNativeSql", "in"), "\"" + sql + "\"");
    // The caller's units: bytes for an 8-bit caller of an 8-bit driver,
    // characters for a wide caller; a Unicode driver's own count of characters.
    EXPECT_EQ(a.out_len, SQLINTEGER(unicode || k.wide_caller ? 24 : 26));
    // A capacity beyond 16 bits still brings the text back.
    EXPECT_EQ(native(sql, k.wide_caller, 40000).out, sql);
    ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  }
}

}  // namespace
