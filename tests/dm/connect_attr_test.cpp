// SQLSetConnectAttr and SQLGetConnectAttr over the test drivers: which of the
// driver's functions an attribute reaches (or whether the manager keeps it),
// before and after connecting, for 8-bit and wide callers; text converted
// between kinds with lengths in bytes; and the lengths and numbers the
// manager itself refuses.
#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

#include "info_session.h"
#include "trace/trace_file.h"

using namespace info_test;

namespace {

SQLPOINTER number(SQLULEN n) { return reinterpret_cast<SQLPOINTER>(n); }

// One caller kind: its entries and how it passes and reads text.
struct Caller {
  char_kind kind;
  const char* name;

  SQLRETURN set(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) const {
    return kind == char_kind_wide ? SQLSetConnectAttrW(dbc, attr, value, len) : SQLSetConnectAttr(dbc, attr, value, len);
  }
  SQLRETURN get(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buflen, SQLINTEGER* len) const {
    return kind == char_kind_wide ? SQLGetConnectAttrW(dbc, attr, value, buflen, len)
                                  : SQLGetConnectAttr(dbc, attr, value, buflen, len);
  }
  SQLRETURN set_text(SQLHDBC dbc, SQLINTEGER attr, const std::string& text) const {
    if (kind == char_kind_narrow) return set(dbc, attr, const_cast<char*>(text.c_str()), SQL_NTS);
    std::wstring w(text.begin(), text.end());
    return set(dbc, attr, w.data(), SQLINTEGER(w.size() * sizeof(SQLWCHAR)));
  }
  // The text read back, or "<rc>" when the call failed.
  std::string get_text(SQLHDBC dbc, SQLINTEGER attr, SQLINTEGER* len = nullptr) const {
    SQLINTEGER ignored = 0;
    if (kind == char_kind_narrow) {
      char buf[256] = {};
      SQLRETURN rc = get(dbc, attr, buf, sizeof buf, len ? len : &ignored);
      return SQL_SUCCEEDED(rc) ? std::string(buf) : "<" + std::to_string(rc) + ">";
    }
    SQLWCHAR buf[256] = {};
    SQLRETURN rc = get(dbc, attr, buf, sizeof buf, len ? len : &ignored);
    std::wstring w(reinterpret_cast<wchar_t*>(buf));
    return SQL_SUCCEEDED(rc) ? std::string(w.begin(), w.end()) : "<" + std::to_string(rc) + ">";
  }
};

constexpr Caller narrow_caller{char_kind_narrow, "8-bit"};
constexpr Caller wide_caller{char_kind_wide, "wide"};

// A number read back through a buffer filled with a sentinel: the value as
// 32 bits, and how many bytes the call wrote.
struct number_read {
  SQLRETURN rc;
  SQLUINTEGER value;
  size_t written;
  SQLINTEGER length;
};

number_read get_number(const Caller& c, SQLHDBC dbc, SQLINTEGER attr) {
  unsigned char buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  number_read r{};
  r.length = -99;
  r.rc = c.get(dbc, attr, buf, 0, &r.length);
  std::memcpy(&r.value, buf, sizeof r.value);
  r.written = sizeof buf;
  while (r.written > 0 && buf[r.written - 1] == 0xEE) --r.written;
  return r;
}

TEST(ConnectAttr, KeptBeforeConnectingThenTheDriversAfter) {
  for (const char* driver : {TESTDRV3_PATH, TESTDRVW_PATH}) {
    for (const Caller& c : {narrow_caller, wide_caller}) {
      SCOPED_TRACE(testing::Message() << driver << ", " << c.name << " caller");
      Session s(driver, 3, false);
      // Before connecting: kept by the manager, no driver called.
      EXPECT_EQ(c.set(s.dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER), SQL_SUCCESS);
      EXPECT_EQ(c.set(s.dbc, SQL_ATTR_LOGIN_TIMEOUT, number(7), SQL_IS_UINTEGER), SQL_SUCCESS);
      EXPECT_EQ(c.set(s.dbc, SQL_ATTR_TXN_ISOLATION, number(SQL_TXN_SERIALIZABLE), SQL_IS_UINTEGER), SQL_SUCCESS);
      EXPECT_EQ(c.set(s.dbc, SQL_ATTR_PACKET_SIZE, number(4096), SQL_IS_UINTEGER), SQL_SUCCESS);
      EXPECT_EQ(c.set_text(s.dbc, SQL_ATTR_CURRENT_CATALOG, "sales"), SQL_SUCCESS);
      EXPECT_TRUE(s.driver.log().empty());

      // The manager answers what it keeps and may tell: numbers as 32 bits
      // with a length of 0.
      number_read r = get_number(c, s.dbc, SQL_ATTR_AUTOCOMMIT);
      EXPECT_EQ(r.rc, SQL_SUCCESS);
      EXPECT_EQ(r.value, SQLUINTEGER{SQL_AUTOCOMMIT_OFF});
      EXPECT_EQ(r.written, sizeof(SQLUINTEGER));
      EXPECT_EQ(r.length, 0);
      r = get_number(c, s.dbc, SQL_ATTR_LOGIN_TIMEOUT);
      EXPECT_EQ(r.value, 7u);
      EXPECT_EQ(r.written, sizeof(SQLUINTEGER));
      EXPECT_EQ(get_number(c, s.dbc, SQL_ATTR_TXN_ISOLATION).rc, SQL_ERROR);
      EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "08003");
      EXPECT_EQ(c.get_text(s.dbc, SQL_ATTR_CURRENT_CATALOG), "<-1>");
      EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "08003");

      // Connecting hands them to the driver, text in the driver's kind.
      s.connect();
      EXPECT_EQ(get_number(c, s.dbc, SQL_ATTR_AUTOCOMMIT).value, SQLUINTEGER{SQL_AUTOCOMMIT_OFF});
      EXPECT_EQ(get_number(c, s.dbc, SQL_ATTR_TXN_ISOLATION).value, SQLUINTEGER{SQL_TXN_SERIALIZABLE});
      EXPECT_EQ(get_number(c, s.dbc, SQL_ATTR_PACKET_SIZE).value, 4096u);
      SQLINTEGER len = 0;
      EXPECT_EQ(c.get_text(s.dbc, SQL_ATTR_CURRENT_CATALOG, &len), "sales");
      EXPECT_EQ(len, SQLINTEGER(c.kind == char_kind_wide ? 5 * sizeof(SQLWCHAR) : 5));
      // Only the driver's ODBC 3 function was asked: ODBC 3 on both sides.
      const std::string get = driver == std::string(TESTDRVW_PATH) ? "SQLGetConnectAttrW" : "SQLGetConnectAttr";
      EXPECT_EQ(s.driver.count(get), 4);

      // After connecting, set through the driver and read back from it.
      EXPECT_EQ(c.set_text(s.dbc, SQL_ATTR_CURRENT_CATALOG, "hr"), SQL_SUCCESS);
      EXPECT_EQ(c.get_text(s.dbc, SQL_ATTR_CURRENT_CATALOG), "hr");
      EXPECT_EQ(c.set(s.dbc, SQL_ATTR_TXN_ISOLATION, number(SQL_TXN_READ_UNCOMMITTED), SQL_IS_UINTEGER), SQL_SUCCESS);
      EXPECT_EQ(get_number(c, s.dbc, SQL_ATTR_TXN_ISOLATION).value, SQLUINTEGER{SQL_TXN_READ_UNCOMMITTED});
    }
  }
}

TEST(ConnectAttr, RouteByTheVersions) {
  struct row {
    const char* driver;
    int app;
    const char* set;  // the driver entry a set reaches once connected
    const char* get;
  };
  const row rows[] = {
      {TESTDRV3_PATH, 3, "SQLSetConnectAttr", "SQLGetConnectAttr"},
      {TESTDRVW_PATH, 3, "SQLSetConnectAttrW", "SQLGetConnectAttrW"},
      // An ODBC 2 application keeps the driver's ODBC 2 function, through the core.
      {TESTDRV3_PATH, 2, "SQLSetConnectOption", "SQLGetConnectOption"},
      // ... unless the driver has none.
      {TESTDRV3_ONLY_PATH, 2, "SQLSetConnectAttr", "SQLGetConnectAttr"},
      // An ODBC 2 driver has only that.
      {TESTDRV2_PATH, 3, "SQLSetConnectOption", "SQLGetConnectOption"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.driver << " app " << r.app);
    Session s(r.driver, r.app);
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
              SQL_SUCCESS);
    EXPECT_EQ(s.driver.count(r.set), 1);
    // Either way the manager's record says so: a reconnect or the pool relies on it.
    EXPECT_EQ(s.conn()->autocommit, SQLULEN{SQL_AUTOCOMMIT_OFF});
    SQLULEN value = 99;
    ASSERT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value & 0xFFFFFFFF, SQLULEN{SQL_AUTOCOMMIT_OFF});
    EXPECT_EQ(s.driver.count(r.get), 1);
  }
}

TEST(ConnectAttr, AutocommitSetThroughTheDriverIsReplayedAfterReconnect) {
  Session s(TESTDRV3_PATH, 3);
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_ACCESS_MODE, number(SQL_MODE_READ_ONLY), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS);
  s.driver.command("clear-log");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(s.dbc, text("ds"), SQL_NTS, nullptr, 0, nullptr, 0)));
  bool autocommit = false, access = false;
  for (const std::string& call : s.driver.calls("SQLSetConnectOption")) {
    autocommit |= call.find("option=102 value=0") != std::string::npos;
    access |= call.find("option=101 value=1") != std::string::npos;
  }
  EXPECT_TRUE(autocommit);
  EXPECT_TRUE(access);
}

TEST(ConnectAttr, WideTextOnAnEightBitDriver) {
  Session s(TESTDRV3_PATH, 3);
  // 24 bytes are 6 wide characters; the driver gets them as 8-bit text.
  ASSERT_EQ(SQLSetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, wtext(L"abcdefgh"), 24), SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLSetConnectAttr", "value"), "\"abcdef\"");
  EXPECT_EQ(s.driver.arg("SQLSetConnectAttr", "len"), "-3");

  // A 400-byte buffer holds 99 characters and a terminator; the rest is cut
  // and said so.
  const std::string long_name(150, 'n');
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, text(long_name.c_str()), SQL_NTS), SQL_SUCCESS);
  SQLWCHAR buf[101];
  std::wmemset(reinterpret_cast<wchar_t*>(buf), L'#', 101);
  SQLINTEGER len = 0;
  EXPECT_EQ(SQLGetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, buf, 400, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "01004");
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(buf)), std::wstring(99, L'n'));
  EXPECT_EQ(buf[100], SQLWCHAR(L'#'));
  EXPECT_EQ(len, SQLINTEGER(150 * sizeof(SQLWCHAR)));

  // Characters of several bytes: room for 6 wide characters holds all 5.
  ASSERT_EQ(SQLSetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, wtext(L"ééééé"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLSetConnectAttr", "value"), "\"ééééé\"");
  SQLWCHAR six[6] = {};
  ASSERT_EQ(SQLGetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, six, sizeof six, &len), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(six)), L"ééééé");
  EXPECT_EQ(len, SQLINTEGER(5 * sizeof(SQLWCHAR)));

  // The length alone: the driver is handed no buffer.
  len = 0;
  ASSERT_EQ(SQLGetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, nullptr, 0, &len), SQL_SUCCESS);
  EXPECT_GE(len, SQLINTEGER(5 * sizeof(SQLWCHAR)));
  // No room for a terminator: nothing written, the length, and a cut.
  SQLWCHAR untouched = L'#';
  EXPECT_EQ(SQLGetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, &untouched, 0, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(untouched, SQLWCHAR(L'#'));
}

// A driver that cuts its text and still answers SQL_SUCCESS (as Debian's
// SQLite and PostgreSQL drivers do with some texts) is given a byte more than
// the wide caller's buffer holds characters, so the cut shows: in a locale of
// one byte a character the driver's room is otherwise exactly the caller's.
TEST(ConnectAttr, WideCallerIsWarnedOfACutTheDriverDidNotReport) {
  Session s(TESTDRV3_PATH, 3);
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, text("abcdefgh"), SQL_NTS), SQL_SUCCESS);
  s.driver.command("rc SQLGetConnectAttr SQL_SUCCESS");
  SQLWCHAR buf[8];
  std::wmemset(reinterpret_cast<wchar_t*>(buf), L'#', 8);
  SQLINTEGER len = 0;
  EXPECT_EQ(SQLGetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, buf, 5 * sizeof(SQLWCHAR), &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "01004");
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(buf)), L"abcd");
  EXPECT_EQ(buf[5], SQLWCHAR(L'#'));
  EXPECT_GE(len, SQLINTEGER(5 * sizeof(SQLWCHAR)));
}

TEST(ConnectAttr, EightBitTextOnAUnicodeDriver) {
  Session s(TESTDRVW_PATH, 3);
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, text("abcdef"), 3), SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLSetConnectAttrW", "value"), "\"abc\"");
  EXPECT_EQ(s.driver.arg("SQLSetConnectAttrW", "len"), "-3");
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  SQLINTEGER len = 0;
  ASSERT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, buf, 4, &len), SQL_SUCCESS);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(len, 3);
  EXPECT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, buf, 3, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "ab");
  // The driver cut it and counted characters: a buffer of this many bytes
  // holds them whatever their size.
  EXPECT_GE(len, 3);
  EXPECT_EQ(buf[4], '#');
  // Multibyte: the length counts the bytes of the 8-bit text.
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, text("né"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_STREQ(buf, "né");
  EXPECT_EQ(len, 3);
}

TEST(ConnectAttr, OdbcTwoDriverTextStaysInTheCallersBuffer) {
  Session s(TESTDRV2_PATH, 3);
  const std::string long_name(100, 'q');
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, text(long_name.c_str()), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLSetConnectOption", "value"), "\"" + long_name + "\"");
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  SQLINTEGER len = 0;
  EXPECT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, buf, 8, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "qqqqqqq");
  EXPECT_EQ(buf[8], '#');
  EXPECT_EQ(len, 7);
  SQLWCHAR wide[4];
  EXPECT_EQ(SQLGetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, wide, 3 * sizeof(SQLWCHAR), &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide)), L"qq");
  EXPECT_EQ(len, SQLINTEGER(2 * sizeof(SQLWCHAR)));
}

TEST(ConnectAttr, TextGivenWithALengthIsTakenToThatLength) {
  Session s(TESTDRV2_PATH, 3, false);
  const char name[] = {'c', 'a', 't', 'X', 'Y'};  // no terminator
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<char*>(name), 3), SQL_SUCCESS);
  EXPECT_STREQ(static_cast<const char*>(s.conn()->current_catalog), "cat");
  const SQLWCHAR wide[] = {L'w', L'i', L'd', L'e', L'!'};
  ASSERT_EQ(SQLSetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<SQLWCHAR*>(wide), 4 * sizeof(SQLWCHAR)),
            SQL_SUCCESS);
  EXPECT_STREQ(static_cast<const wchar_t*>(s.conn()->current_catalog), L"wide");
  s.connect();
  EXPECT_EQ(narrow_caller.get_text(s.dbc, SQL_ATTR_CURRENT_CATALOG), "wide");
}

TEST(ConnectAttr, RefusedByTheManager) {
  for (bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "connected" : "not connected");
    Session s(TESTDRV3_PATH, 3, connected);
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, text("before"), SQL_NTS), SQL_SUCCESS);
    s.driver.command("clear-log");
    struct row {
      const char* what;
      SQLRETURN (*call)(SQLHDBC);
      const char* state;
    };
    const row rows[] = {
        {"wide length of 7 bytes",
         [](SQLHDBC d) { return SQLSetConnectAttrW(d, SQL_ATTR_CURRENT_CATALOG, wtext(L"ab"), 7); }, "S1090"},
        {"negative 8-bit length",
         [](SQLHDBC d) { return SQLSetConnectAttr(d, SQL_ATTR_CURRENT_CATALOG, text("ab"), -7); }, "S1090"},
        {"negative wide length",
         [](SQLHDBC d) { return SQLSetConnectAttrW(d, SQL_ATTR_CURRENT_CATALOG, wtext(L"ab"), -8); }, "S1090"},
        {"wide buffer of 6 bytes",
         [](SQLHDBC d) {
           SQLWCHAR buf[4];
           return SQLGetConnectAttrW(d, SQL_ATTR_CURRENT_CATALOG, buf, 6, nullptr);
         },
         "S1090"},
        {"negative 8-bit buffer",
         [](SQLHDBC d) {
           char buf[4];
           return SQLGetConnectAttr(d, SQL_ATTR_CURRENT_CATALOG, buf, -1, nullptr);
         },
         "S1090"},
    };
    for (const row& r : rows) {
      SCOPED_TRACE(r.what);
      EXPECT_EQ(r.call(s.dbc), SQL_ERROR);
      EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), r.state);
    }
    EXPECT_FALSE(s.driver.called("SQLSetConnectAttr"));
    EXPECT_FALSE(s.driver.called("SQLGetConnectAttr"));
    if (connected) {
      EXPECT_EQ(narrow_caller.get_text(s.dbc, SQL_ATTR_CURRENT_CATALOG), "before");
    } else {
      EXPECT_STREQ(static_cast<const char*>(s.conn()->current_catalog), "before");
    }
  }
}

TEST(ConnectAttr, AttributesTheCoresCannotTake) {
  Session s(TESTDRV3_PATH, 3, false);
  // 65640 would be 104, the trace switch, cut to 16 bits.
  for (SQLINTEGER attr : {65536 + SQL_ATTR_TRACE, -1, INT_MIN, SQLINTEGER{SQL_ATTR_AUTO_IPD}}) {
    SCOPED_TRACE(attr);
    EXPECT_EQ(SQLSetConnectAttr(s.dbc, attr, number(SQL_OPT_TRACE_ON), 0), SQL_ERROR);
    EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "HY092");
    EXPECT_EQ(ODBCSharedTraceFlag, 0);
  }
  SQLUINTEGER value = 0;
  EXPECT_EQ(SQLGetConnectAttr(s.dbc, 65536 + SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "HY092");
}

TEST(ConnectAttr, WhileABrowseWaitsForMore) {
  Session s(TESTDRV3_PATH, 3, false);
  s.conn()->state = conn_need_data;  // as a browse connect that asked for more leaves it
  SQLUINTEGER value = 0;
  EXPECT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, number(0), 0), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "HY010");
  EXPECT_EQ(SQLGetConnectAttrW(s.dbc, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "HY010");
  s.conn()->state = conn_allocated;
}

TEST(ConnectAttr, TraceIsTheManagersUntilAnOdbcThreeDriverIsConnected) {
  Session s(TESTDRV3_PATH, 3, false);
  const std::string file = s.sandbox.path("attr-trace.log");
  ASSERT_EQ(narrow_caller.set_text(s.dbc, SQL_ATTR_TRACEFILE, file), SQL_SUCCESS);
  EXPECT_EQ(wide_caller.get_text(s.dbc, SQL_ATTR_TRACEFILE), file);
  SQLINTEGER len = 0;
  EXPECT_EQ(narrow_caller.get_text(s.dbc, SQL_ATTR_TRACEFILE, &len), file);
  EXPECT_EQ(len, SQLINTEGER(file.size()));
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_TRACE, number(SQL_OPT_TRACE_ON), 0), SQL_SUCCESS);
  EXPECT_EQ(ODBCSharedTraceFlag, 1);
  number_read r = get_number(wide_caller, s.dbc, SQL_ATTR_TRACE);
  EXPECT_EQ(r.value, SQLUINTEGER{SQL_OPT_TRACE_ON});
  EXPECT_EQ(r.written, sizeof(SQLUINTEGER));
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_TRACE, number(SQL_OPT_TRACE_OFF), 0), SQL_SUCCESS);
  EXPECT_EQ(ODBCSharedTraceFlag, 0);
  EXPECT_FALSE(s.driver.called("SQLSetConnectAttr"));

  // Connected to an ODBC 3 driver, the attribute is the driver's.
  s.connect();
  ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_TRACE, number(SQL_OPT_TRACE_ON), 0), SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLSetConnectAttr", "attr"), "104");
  EXPECT_EQ(ODBCSharedTraceFlag, 0);
}

}  // namespace
