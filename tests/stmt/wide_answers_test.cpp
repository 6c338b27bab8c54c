// Text answers of an 8-bit driver for a wide caller, from every function
// that answers text: a name of five two-byte characters comes whole into room
// for its five characters and a terminator, and is cut on a character, with a
// warning, into less.
#include <functional>
#include <string>

#include "connected.h"

namespace {

using velto_test::Connected;
using velto_test::diag_state;

const std::string name_utf8 = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
const std::wstring name_wide = L"\u00e9\u00e9\u00e9\u00e9\u00e9";

SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// The statement's implementation row descriptor.
SQLHDESC row_descriptor(Connected& c) {
  SQLHDESC ird = nullptr;
  EXPECT_EQ(SQLGetStmtAttr(c.hstmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  return ird;
}

struct text_function {
  const char* name;
  SQLSMALLINT unit;       // bytes a unit of the buffer and text lengths: 1 for characters
  bool warns_by_record;   // the cut queues 01004 (the diagnostics readers queue nothing)
  SQLSMALLINT handle_type;  // where a warning goes
  std::function<SQLRETURN(Connected&, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)> call;  // buffer length in units
};

const text_function functions[] = {
    {"SQLDescribeColW", 1, true, SQL_HANDLE_STMT,
     [](Connected& c, SQLWCHAR* buf, SQLSMALLINT n, SQLSMALLINT* len) {
       return SQLDescribeColW(c.hstmt, 1, buf, n, len, nullptr, nullptr, nullptr, nullptr);
     }},
    {"SQLColAttributeW", SQLSMALLINT(sizeof(SQLWCHAR)), true, SQL_HANDLE_STMT,
     [](Connected& c, SQLWCHAR* buf, SQLSMALLINT n, SQLSMALLINT* len) {
       return SQLColAttributeW(c.hstmt, 1, SQL_DESC_LABEL, buf, n, len, nullptr);
     }},
    {"SQLColAttributesW", SQLSMALLINT(sizeof(SQLWCHAR)), true, SQL_HANDLE_STMT,
     [](Connected& c, SQLWCHAR* buf, SQLSMALLINT n, SQLSMALLINT* len) {
       return SQLColAttributesW(c.hstmt, 1, SQL_COLUMN_NAME, buf, n, len, nullptr);
     }},
    {"SQLGetCursorNameW", 1, true, SQL_HANDLE_STMT,
     [](Connected& c, SQLWCHAR* buf, SQLSMALLINT n, SQLSMALLINT* len) {
       return SQLGetCursorNameW(c.hstmt, buf, n, len);
     }},
    {"SQLGetInfoW", SQLSMALLINT(sizeof(SQLWCHAR)), true, SQL_HANDLE_DBC,
     [](Connected& c, SQLWCHAR* buf, SQLSMALLINT n, SQLSMALLINT* len) {
       return SQLGetInfoW(c.dbc, SQL_DBMS_NAME, buf, n, len);
     }},
    {"SQLNativeSqlW", 1, true, SQL_HANDLE_DBC,
     [](Connected& c, SQLWCHAR* buf, SQLSMALLINT n, SQLSMALLINT* len) {
       SQLINTEGER len32 = -1;
       const SQLRETURN rc = SQLNativeSqlW(c.dbc, const_cast<SQLWCHAR*>(name_wide.c_str()), SQL_NTS, buf, n, &len32);
       *len = SQLSMALLINT(len32);
       return rc;
     }},
    {"SQLGetDescFieldW", SQLSMALLINT(sizeof(SQLWCHAR)), true, SQL_HANDLE_DESC,
     [](Connected& c, SQLWCHAR* buf, SQLSMALLINT n, SQLSMALLINT* len) {
       SQLINTEGER len32 = -1;
       const SQLRETURN rc = SQLGetDescFieldW(row_descriptor(c), 1, SQL_DESC_NAME, buf, n, &len32);
       *len = SQLSMALLINT(len32);
       return rc;
     }},
    {"SQLGetDescRecW", 1, true, SQL_HANDLE_DESC,
     [](Connected& c, SQLWCHAR* buf, SQLSMALLINT n, SQLSMALLINT* len) {
       return SQLGetDescRecW(row_descriptor(c), 1, buf, n, len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
     }},
    {"SQLGetDiagRecW", 1, false, SQL_HANDLE_STMT,
     [](Connected& c, SQLWCHAR* buf, SQLSMALLINT n, SQLSMALLINT* len) {
       SQLWCHAR state[6];
       SQLINTEGER native = 0;
       return SQLGetDiagRecW(SQL_HANDLE_STMT, c.hstmt, 1, state, &native, buf, n, len);
     }},
    {"SQLErrorW", 1, false, SQL_HANDLE_STMT,
     [](Connected& c, SQLWCHAR* buf, SQLSMALLINT n, SQLSMALLINT* len) {
       SQLWCHAR state[6];
       SQLINTEGER native = 0;
       return SQLErrorW(nullptr, nullptr, c.hstmt, state, &native, buf, n, len);
     }},
};

// A statement whose cursor, first column and driver record all carry the
// name, on a driver whose DBMS is called by it.
void name_everything(Connected& c) {
  c.driver.command("info 17 " + name_utf8);
  ASSERT_EQ(SQLSetCursorName(c.hstmt, text(name_utf8), SQL_NTS), SQL_SUCCESS);
  c.driver.command("columns " + name_utf8 + ":INTEGER\nrow 1\ndiag SQLExecDirect 01000 1 " + name_utf8 +
                   "\nrc SQLExecDirect SQL_SUCCESS_WITH_INFO");
  ASSERT_EQ(SQLExecDirect(c.hstmt, text("SELECT 1"), SQL_NTS), SQL_SUCCESS_WITH_INFO);
}

TEST(WideAnswers, WholeWhenTheCallersBufferTakesThemCutWithAWarningWhenNot) {
  struct room_case {
    SQLSMALLINT chars;  // the caller's room, terminator included
    SQLRETURN rc;
    std::wstring text;
  } cases[] = {
      {6, SQL_SUCCESS, name_wide},
      {40, SQL_SUCCESS, name_wide},
      {5, SQL_SUCCESS_WITH_INFO, name_wide.substr(0, 4)},
      {2, SQL_SUCCESS_WITH_INFO, name_wide.substr(0, 1)},
  };
  for (const text_function& f : functions) {
    for (const room_case& r : cases) {
      SCOPED_TRACE(testing::Message() << f.name << " room for " << r.chars);
      Connected c(TESTDRV3_PATH, 3);
      name_everything(c);
      SQLWCHAR buf[64];
      std::fill(std::begin(buf), std::end(buf), SQLWCHAR(L'#'));
      SQLSMALLINT len = -1;
      EXPECT_EQ(f.call(c, buf, SQLSMALLINT(r.chars * f.unit), &len), r.rc);
      EXPECT_EQ(std::wstring(buf), r.text);
      EXPECT_EQ(buf[r.chars], SQLWCHAR(L'#')) << "written past the buffer";
      EXPECT_EQ(len, SQLSMALLINT(5 * f.unit)) << "the whole name, in the caller's units";
      if (r.rc == SQL_SUCCESS_WITH_INFO && f.warns_by_record) {
        const SQLHANDLE handle = f.handle_type == SQL_HANDLE_DBC    ? c.dbc
                                 : f.handle_type == SQL_HANDLE_DESC ? row_descriptor(c)
                                                                    : c.hstmt;
        EXPECT_EQ(diag_state(f.handle_type, handle), "01004");
      }
    }
  }
}

// No buffer, or one without room for a character: the driver is given no
// buffer and tells the length, which is at least the name's (the driver
// counts bytes); a buffer without room is told of the cut.
TEST(WideAnswers, LengthAloneComesFromADriverGivenNoBuffer) {
  for (const text_function& f : functions) {
    for (bool with_buffer : {false, true}) {
      SCOPED_TRACE(testing::Message() << f.name << (with_buffer ? " no room" : " no buffer"));
      Connected c(TESTDRV3_PATH, 3);
      name_everything(c);
      SQLWCHAR buf[1] = {L'#'};
      SQLSMALLINT len = -1;
      const SQLRETURN rc = f.call(c, with_buffer ? buf : nullptr, SQLSMALLINT(f.unit - 1), &len);
      EXPECT_EQ(rc, with_buffer ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
      EXPECT_EQ(buf[0], SQLWCHAR(L'#'));
      EXPECT_GE(len, SQLSMALLINT(5 * f.unit));
      const std::string last = c.driver.log().back();
      EXPECT_TRUE(last.find("buflen=0") != std::string::npos || last.find("out_max=0") != std::string::npos) << last;
    }
  }
}

// The strings of a connect: the completed one of SQLDriverConnectW and what
// SQLBrowseConnectW asks for next.
TEST(WideAnswers, ConnectStringsComeWholeIntoRoomForThem) {
  for (bool browse : {false, true}) {
    for (SQLSMALLINT chars : {6, 5}) {
      SCOPED_TRACE(testing::Message() << (browse ? "SQLBrowseConnectW" : "SQLDriverConnectW") << " room for " << chars);
      Connected c(TESTDRV3_PATH, 3);
      ASSERT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
      c.driver.command((browse ? "browse " : "connstr ") + name_utf8);
      SQLWCHAR out[16];
      std::fill(std::begin(out), std::end(out), SQLWCHAR(L'#'));
      SQLSMALLINT len = -1;
      SQLWCHAR* in = const_cast<SQLWCHAR*>(L"DSN=ds");
      const SQLRETURN rc = browse ? SQLBrowseConnectW(c.dbc, in, SQL_NTS, out, chars, &len)
                                  : SQLDriverConnectW(c.dbc, nullptr, in, SQL_NTS, out, chars, &len, SQL_DRIVER_NOPROMPT);
      const bool fits = chars == 6;
      EXPECT_EQ(rc, browse ? SQL_NEED_DATA : fits ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(std::wstring(out), fits ? name_wide : name_wide.substr(0, 4));
      EXPECT_EQ(out[chars], SQLWCHAR(L'#'));
      if (browse) {
        EXPECT_EQ(len, 5);
      } else if (!fits) {
        EXPECT_EQ(diag_state(SQL_HANDLE_DBC, c.dbc), "01004");
      }
    }
  }
}

// SQLGetConnectOptionW gives the caller 256 characters: a catalog of 200
// two-byte characters fits them whole.
TEST(WideAnswers, CatalogNameOfTheConnectionComesWhole) {
  Connected c(TESTDRV3_PATH, 3);
  std::string catalog;
  for (int i = 0; i < 200; ++i) catalog += "\xc3\xa9";
  ASSERT_EQ(SQLSetConnectOption(c.dbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(catalog.c_str())), SQL_SUCCESS);
  SQLWCHAR buf[256] = {};
  EXPECT_EQ(SQLGetConnectOptionW(c.dbc, SQL_CURRENT_QUALIFIER, buf), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(buf), std::wstring(200, L'\u00e9'));
}

}  // namespace
