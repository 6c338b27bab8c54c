// Result description across character kinds and ODBC versions.
#include <cstring>
#include <string>

#include "connected.h"

namespace {

using velto_test::Connected;

const char* columns = "columns id:INTEGER,caf\xc3\xa9_name:VARCHAR(40),born:DATE\nrow 1,x,2024-01-02";

// A column's name, its length and its type as SQLDescribeCol or
// SQLDescribeColW reports them.
struct described {
  std::basic_string<SQLWCHAR> wide;
  std::string narrow;
  SQLSMALLINT length;
  SQLSMALLINT type;
};

template <class C>
described describe(Connected& c, SQLUSMALLINT column) {
  C name[32] = {};
  described d{};
  SQLRETURN rc;
  if constexpr (sizeof(C) == 1) {
    rc = SQLDescribeCol(c.hstmt, column, name, 32, &d.length, &d.type, nullptr, nullptr, nullptr);
    d.narrow = reinterpret_cast<char*>(name);
  } else {
    rc = SQLDescribeColW(c.hstmt, column, name, 32, &d.length, &d.type, nullptr, nullptr, nullptr);
    d.wide = name;
  }
  EXPECT_EQ(rc, SQL_SUCCESS);
  return d;
}

TEST(Describe, WideCallerOnAnEightBitDriverGetsTheNameWidenedAndTheTypeRenumbered) {
  Connected c(TESTDRV3_PATH, 2);
  c.open_result(columns);
  described d = describe<SQLWCHAR>(c, 2);
  EXPECT_EQ(d.wide, L"caf\u00e9_name");
  EXPECT_EQ(d.length, 9);  // characters, not the driver's bytes
  EXPECT_EQ(describe<SQLWCHAR>(c, 3).type, SQL_DATE);  // an ODBC 2 application reads ODBC 2 codes
  EXPECT_EQ(SQLDescribeCol(c.hstmt, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1002");
}

TEST(Describe, NarrowCallerOnAUnicodeDriver) {
  Connected c(TESTDRVW_PATH, 3);
  c.open_result(columns);
  described d = describe<SQLCHAR>(c, 2);
  EXPECT_EQ(d.narrow, "caf\xc3\xa9_name");
  EXPECT_EQ(d.length, 10);  // bytes of the 8-bit name
  SQLCHAR label[32];
  SQLSMALLINT label_len = 0;
  ASSERT_EQ(SQLColAttribute(c.hstmt, 2, SQL_DESC_LABEL, label, sizeof label, &label_len, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(label), "caf\xc3\xa9_name");
  EXPECT_EQ(label_len, 10);
  ASSERT_EQ(SQLColAttribute(c.hstmt, 3, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, nullptr), SQL_SUCCESS);
}

TEST(Describe, ColAttributesWideLengthsCountBytes) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result(columns);
  SQLWCHAR label[10];
  SQLSMALLINT len = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttributesW(c.hstmt, 2, SQL_COLUMN_LABEL, label, 40, &len, nullptr)));
  // The 8-bit driver is told the caller's characters as its bytes.
  EXPECT_EQ(c.driver.arg("SQLColAttribute", "buflen"), "10");
  EXPECT_STREQ(label, L"caf\u00e9_nam");
  EXPECT_EQ(len, SQLSMALLINT(10 * sizeof(SQLWCHAR)));  // the driver's count, in bytes
  SQLLEN count = 0;
  EXPECT_EQ(SQLColAttributes(c.hstmt, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(SQLColAttributes(c.hstmt, 0, SQL_COLUMN_NAME, nullptr, 0, nullptr, &count), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1002");
}

TEST(Describe, ColAttributeOnAnOdbc2DriverAnswersTheBookmarkColumnItself) {
  Connected c(TESTDRV2_PATH, 3);
  c.open_result(columns);
  c.driver.command("clear-log");
  SQLLEN value = 0;
  EXPECT_EQ(SQLColAttribute(c.hstmt, 0, SQL_DESC_TYPE, nullptr, 0, nullptr, &value), SQL_SUCCESS);
  EXPECT_EQ(value, SQL_BINARY);
  SQLWCHAR name[4] = {L'x', L'x'};
  SQLSMALLINT len = -1;
  EXPECT_EQ(SQLColAttributeW(c.hstmt, 0, SQL_DESC_NAME, name, sizeof name, &len, nullptr), SQL_SUCCESS);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(name[0], L'\0');
  EXPECT_FALSE(c.driver.called("SQLColAttributes"));
  EXPECT_EQ(SQLColAttribute(c.hstmt, 3, SQL_DESC_BASE_TABLE_NAME, nullptr, 0, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY091");
  EXPECT_EQ(SQLColAttribute(c.hstmt, 3, SQL_DESC_PRECISION, nullptr, 0, nullptr, &value), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLColAttributes", "field"), "4");
  EXPECT_EQ(SQLColAttribute(c.hstmt, 3, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &value), SQL_SUCCESS);
  EXPECT_EQ(value, SQL_TYPE_DATE);
}

TEST(Describe, CountsAndStates) {
  Connected c(TESTDRV3_PATH, 3);
  SQLSMALLINT n = 7;
  EXPECT_EQ(SQLNumResultCols(c.hstmt, &n), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  SQLLEN rows = 0;
  ASSERT_EQ(SQLPrepare(c.hstmt, (SQLCHAR*)"UPDATE t", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLRowCount(c.hstmt, &rows), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  c.driver.command("rowcount 4");
  ASSERT_EQ(SQLExecute(c.hstmt), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->state, st_executed);
  EXPECT_EQ(c.stmt()->cursor_state, cur_none);
  EXPECT_EQ(SQLRowCount(c.hstmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 4);
}

TEST(CursorNames, NameSetThenReadAcrossKinds) {
  Connected c(TESTDRV3_PATH, 3);
  SQLWCHAR name[10];
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLGetCursorNameW(c.hstmt, name, 10, &len), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1015");
  ASSERT_EQ(SQLSetCursorNameW(c.hstmt, (SQLWCHAR*)L"c\u00fcrsor", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLSetCursorName", "name"), "\"c\xc3\xbcrsor\"");
  EXPECT_EQ(c.stmt()->cursor_state, cur_named);
  ASSERT_EQ(SQLGetCursorNameW(c.hstmt, name, 10, &len), SQL_SUCCESS);
  EXPECT_STREQ(name, L"c\u00fcrsor");
  EXPECT_EQ(len, 6);
  ASSERT_EQ(SQLSetCursorNameW(c.hstmt, (SQLWCHAR*)L"cursor_with_a_long_name", SQL_NTS), SQL_SUCCESS);
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetCursorNameW(c.hstmt, name, 10, &len)));
  EXPECT_STREQ(name, L"cursor_wi");
}

TEST(Asynchronous, PendingPrepareKeepsItsTextAndRefusesOthers) {
  Connected c(TESTDRV3_PATH, 3);
  c.driver.command("rc SQLPrepare SQL_STILL_EXECUTING");
  EXPECT_EQ(SQLPrepareW(c.hstmt, (SQLWCHAR*)L"SELECT 1", SQL_NTS), SQL_STILL_EXECUTING);
  EXPECT_EQ(c.stmt()->async_fn, dmf_SQLPrepare);
  EXPECT_NE(c.stmt()->conv_vars[0].buffer, nullptr);
  EXPECT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"SELECT 2", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  EXPECT_NE(c.stmt()->conv_vars[0].buffer, nullptr);
  EXPECT_EQ(SQLPrepareW(c.hstmt, (SQLWCHAR*)L"SELECT 1", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->async_fn, 0);
  EXPECT_EQ(c.stmt()->state, st_prepared);
  EXPECT_EQ(c.stmt()->conv_vars[0].buffer, nullptr);
}

}  // namespace

namespace {

using velto_test::Connected;

TEST(Describe, NameConversionNeverTouchesAnotherPendingCallsText) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result(columns);
  char* pending_text = static_cast<char*>(_veltodm_alloc_var(c.stmt(), 0, 16));
  strcpy(pending_text, "pending text");
  c.stmt()->async_fn = dmf_SQLExecDirect;
  SQLWCHAR name[32];
  ASSERT_EQ(SQLDescribeColW(c.hstmt, 2, name, 32, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(name, L"caf\u00e9_name");
  EXPECT_EQ(c.stmt()->conv_vars[0].buffer, pending_text);
  EXPECT_STREQ(pending_text, "pending text");
  c.stmt()->async_fn = 0;
}

TEST(Describe, ColAttributeRefusesANegativeLengthItWouldConvert) {
  Connected c(TESTDRVW_PATH, 3);
  c.open_result(columns);
  SQLCHAR label[8];
  EXPECT_EQ(SQLColAttribute(c.hstmt, 2, SQL_DESC_LABEL, label, -4, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1090");
}

// A column bound wide on an 8-bit driver: the driver fills it as 8-bit text
// and the fetch widens it in place.
TEST(WideBinding, FetchWidensOnlyWhatWasFetchedAndWarnsWhenItCuts) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result("columns v:VARCHAR(40)\nrow \xc3\xa9t\xc3\xa9\nrow a much longer value");
  SQLWCHAR value[8];  // 32 bytes: seven characters and a terminator
  SQLLEN ind = 0;
  using BindColFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  ASSERT_EQ(c.driver.entry<BindColFn>("SQLBindCol")(c.stmt()->driver_hstmt, 1, SQL_C_CHAR, value, sizeof value, &ind),
            SQL_SUCCESS);
  wide_binding b{nullptr, 1, SQL_C_WCHAR, value, sizeof value, &ind};
  ASSERT_EQ(_veltodm_BindColumn(c.stmt(), &b), 0);

  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  EXPECT_STREQ(value, L"\u00e9t\u00e9");
  EXPECT_EQ(ind, SQLLEN(3 * sizeof(SQLWCHAR)));
  EXPECT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.state(), "01004");
  EXPECT_STREQ(value, L"a much ");
  value[0] = L'#';
  EXPECT_EQ(SQLFetch(c.hstmt), SQL_NO_DATA);
  EXPECT_EQ(value[0], L'#');
}

}  // namespace
