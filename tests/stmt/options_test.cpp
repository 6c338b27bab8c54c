// SQLSetStmtOption, SQLGetStmtOption and SQLCancel over the test drivers:
// the sequence checks, what reaches the driver in which form, and what the
// manager keeps of it.
#include <string>
#include <vector>

#include "connected.h"

namespace {

using velto_test::Connected;
using velto_test::put_in;

SQLRETURN set_option(Connected& c, SQLUSMALLINT option, SQLULEN value) {
  return SQLSetStmtOption(c.hstmt, option, value);
}

// The sequence check of a setting: the cursor options (6, 7, 10, 12) and the
// others, by state, pending asynchronous call and prepared flag.
TEST(StatementOptions, SettingIsCheckedByOptionGroupStateAndPendingCall) {
  struct Case {
    SQLUSMALLINT option;
    int32_t state;
    int32_t prepared;
    bool pending;
    const char* expected;  // the SQLSTATE, or "driver" when the driver is reached
  };
  const Case cases[] = {
      {SQL_CONCURRENCY, st_allocated, 0, false, "driver"},
      {SQL_CONCURRENCY, st_prepared, 1, false, "S1011"},
      {SQL_CONCURRENCY, st_executed_info, 1, false, "24000"},
      {SQL_CONCURRENCY, st_cursor_open, 0, false, "24000"},
      {SQL_CONCURRENCY, st_ext_fetched, 1, false, "24000"},
      {SQL_CURSOR_TYPE, st_need_data, 1, false, "S1011"},
      {SQL_USE_BOOKMARKS, st_need_data, 0, false, "driver"},
      {SQL_SIMULATE_CURSOR, st_executed, 1, true, "S1011"},
      {SQL_SIMULATE_CURSOR, st_executed, 0, true, "driver"},
      {SQL_QUERY_TIMEOUT, st_need_data, 0, false, "S1010"},
      {SQL_QUERY_TIMEOUT, st_can_put, 1, false, "S1010"},
      {SQL_QUERY_TIMEOUT, st_cursor_open, 0, false, "driver"},
      {SQL_MAX_ROWS, st_executed, 0, true, "S1010"},
      {SQL_MAX_ROWS, st_executed, 1, true, "driver"},
  };
  for (const Case& k : cases) {
    Connected c(TESTDRV3_PATH, 3);
    auto placed = put_in(c, k.state, k.prepared, k.pending ? dmf_SQLExecute : 0,
                         stmt_in_need_data(k.state) ? dmf_SQLExecDirect : 0);
    SQLRETURN rc = set_option(c, k.option, 1);
    const std::string what = "option " + std::to_string(k.option) + " state " + std::to_string(k.state) +
                             (k.pending ? " pending" : "") + (k.prepared ? " prepared" : "");
    if (std::string(k.expected) == "driver") {
      EXPECT_EQ(rc, SQL_SUCCESS) << what;
      EXPECT_TRUE(c.driver.called("SQLSetStmtAttr")) << what;
    } else {
      EXPECT_EQ(rc, SQL_ERROR) << what;
      EXPECT_EQ(c.state(), k.expected) << what;
      EXPECT_TRUE(c.driver.log().empty()) << what;
    }
    EXPECT_EQ(c.stmt()->state, k.state) << what;
  }
}

// On an ODBC 3 driver an option travels as an attribute, with a length that
// says how to read its value; the ODBC 3 numbers are not options at all.
TEST(StatementOptions, AnOdbc3DriverGetsOptionsAsAttributes) {
  struct Case {
    SQLUSMALLINT option;
    const char* length;  // nullptr: refused with IM001, no driver call
  };
  const Case cases[] = {{SQL_QUERY_TIMEOUT, "0"}, {SQL_BIND_TYPE, "0"},       {SQL_ROWSET_SIZE, "-3"},
                        {SQL_GET_BOOKMARK, "-3"}, {SQL_ROW_NUMBER, "0"},      {SQL_ATTR_PARAM_OPERATION_PTR, "-3"},
                        {SQL_ATTR_ROW_STATUS_PTR, nullptr}, {SQL_ATTR_IMP_ROW_DESC, nullptr},
                        {SQL_ATTR_ENABLE_AUTO_IPD, nullptr}, {12345, "-3"}};
  for (const Case& k : cases) {
    Connected c(TESTDRV3_PATH, 3);
    SQLRETURN rc = set_option(c, k.option, 7);
    if (k.length == nullptr) {
      EXPECT_EQ(rc, SQL_ERROR) << k.option;
      EXPECT_EQ(c.state(), "IM001") << k.option;
      EXPECT_TRUE(c.driver.log().empty()) << k.option;
      continue;
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << k.option;
    EXPECT_EQ(c.driver.arg("SQLSetStmtAttr", "attr"), std::to_string(k.option));
    EXPECT_EQ(c.driver.arg("SQLSetStmtAttr", "value"), "7");
    EXPECT_EQ(c.driver.arg("SQLSetStmtAttr", "len"), k.length) << k.option;
    EXPECT_FALSE(c.driver.called("SQLSetStmtOption"));
  }
}

// An ODBC 2 application keeps the driver's own SQLSetStmtOption, which takes
// every number and the whole value; a driver with neither form answers IM001.
TEST(StatementOptions, TheOdbc2FormTakesEveryNumberAndTheWholeValue) {
  const SQLULEN pointer_like = 0x123456789abULL;
  {
    Connected c(TESTDRV3_PATH, 2);
    EXPECT_EQ(set_option(c, SQL_ATTR_ROW_STATUS_PTR, pointer_like), SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLSetStmtOption", "option"), "25");
    EXPECT_EQ(c.driver.arg("SQLSetStmtOption", "value"), std::to_string(pointer_like));
    EXPECT_FALSE(c.driver.called("SQLSetStmtAttr"));
  }
  {
    Connected c(TESTDRV3_ONLY_PATH, 2);
    EXPECT_EQ(set_option(c, SQL_ATTR_PARAM_OPERATION_PTR, pointer_like), SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLSetStmtAttr", "value"), std::to_string(pointer_like));
  }
  {
    // A Unicode driver offers SQLSetStmtAttr under its wide name only.
    Connected c(TESTDRVW_PATH, 3);
    EXPECT_EQ(set_option(c, SQL_QUERY_TIMEOUT, 5), SQL_SUCCESS);
    EXPECT_TRUE(c.driver.called("SQLSetStmtOption"));
  }
}

// The rowset of SQLExtendedFetch, the row array size and the column stride
// follow a setting the driver accepted, and a value it substituted.
TEST(StatementOptions, TheManagerKeepsTheRowCountsAndStrideTheDriverAccepted) {
  for (const char* path : {TESTDRV3_PATH, TESTDRV2_PATH}) {
    Connected c(path, 3);
    EXPECT_EQ(set_option(c, SQL_ROWSET_SIZE, 10), SQL_SUCCESS);
    EXPECT_EQ(c.stmt()->rowset_size, 10u) << path;
    EXPECT_EQ(c.stmt()->row_array_size, 1u) << path;
    c.driver.command("substitute 9 5");
    EXPECT_EQ(set_option(c, SQL_ROWSET_SIZE, 1000), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(c.stmt()->rowset_size, 5u) << path;
    c.driver.command("rc SQLSetStmtOption SQL_ERROR\nrc SQLSetStmtAttr SQL_ERROR");
    EXPECT_EQ(set_option(c, SQL_ROWSET_SIZE, 20), SQL_ERROR);
    EXPECT_EQ(c.stmt()->rowset_size, 5u) << path;
    EXPECT_EQ(set_option(c, SQL_BIND_TYPE, 64), SQL_SUCCESS);
    EXPECT_EQ(c.stmt()->bind_type, 64u);
    c.driver.command("rc SQLSetStmtOption SQL_ERROR\nrc SQLSetStmtAttr SQL_ERROR");
    EXPECT_EQ(set_option(c, SQL_BIND_TYPE, 48), SQL_ERROR);
    EXPECT_EQ(c.stmt()->bind_type, 64u);
    // A count that does not fit the manager's 32 bits reaches nobody.
    c.driver.command("clear-log");
    EXPECT_EQ(set_option(c, SQL_ROWSET_SIZE, SQLULEN(-1)), SQL_ERROR);
    EXPECT_EQ(c.state(), "HY009");
    EXPECT_TRUE(c.driver.log().empty());
    EXPECT_EQ(c.stmt()->rowset_size, 5u);
  }
}

// The read-back after a substituted value asks the driver directly: with a
// call pending on a prepared statement, no S1010 joins the driver's warning.
TEST(StatementOptions, ReadingBackASubstitutedRowsetQueuesNothing) {
  Connected c(TESTDRV3_PATH, 3);
  auto placed = put_in(c, st_executed, 1, dmf_SQLExecute);
  c.driver.command("substitute 9 4");
  EXPECT_EQ(set_option(c, SQL_ROWSET_SIZE, 40), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.stmt()->rowset_size, 4u);
  EXPECT_EQ(c.state(), "01S02");
  EXPECT_EQ(c.state(2), "none");
}

TEST(StatementOptions, GettingIsCheckedAndAskedInTheDriversForm) {
  Connected c(TESTDRV3_PATH, 3);
  SQLULEN value = 0;
  auto placed = put_in(c, st_cursor_open, 1);
  EXPECT_EQ(SQLGetStmtOption(c.hstmt, SQL_ROW_NUMBER, &value), SQL_ERROR);
  EXPECT_EQ(c.state(), "24000");
  EXPECT_EQ(SQLGetStmtOption(c.hstmt, SQL_GET_BOOKMARK, &value), SQL_ERROR);
  auto fetched = put_in(c, st_fetched, 1);
  EXPECT_EQ(SQLGetStmtOption(c.hstmt, SQL_ROW_NUMBER, &value), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLGetStmtAttr", "buflen"), "0");
  EXPECT_EQ(SQLGetStmtOption(c.hstmt, SQL_GET_BOOKMARK, &value), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLGetStmtAttr", "buflen"), "256");
  EXPECT_EQ(SQLGetStmtOption(c.hstmt, 999, &value), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLGetStmtAttr", "buflen"), "256");
  c.driver.command("clear-log");
  EXPECT_EQ(SQLGetStmtOption(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, &value), SQL_ERROR);
  EXPECT_EQ(c.state(), "IM001");
  auto pending = put_in(c, st_fetched, 1, dmf_SQLFetch);
  EXPECT_EQ(SQLGetStmtOption(c.hstmt, SQL_QUERY_TIMEOUT, &value), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  EXPECT_TRUE(c.driver.log().empty());

  Connected v2(TESTDRV2_PATH, 3);
  EXPECT_EQ(SQLSetStmtOption(v2.hstmt, SQL_MAX_ROWS, 9), SQL_SUCCESS);
  EXPECT_EQ(SQLGetStmtOption(v2.hstmt, SQL_MAX_ROWS, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 9u);
  EXPECT_EQ(v2.driver.arg("SQLGetStmtOption", "option"), "1");
}

// A cancel that succeeds moves the statement back by where it stood; one the
// driver refuses, or cannot make, moves nothing.
TEST(Cancel, ASuccessfulCancelMovesTheStatementBack) {
  struct Case {
    int32_t state;
    int32_t prepared;
    int32_t need_data_fn;
    int32_t expected;
  };
  const Case cases[] = {
      {st_need_data, 0, dmf_SQLExecDirect, st_allocated}, {st_must_put, 1, dmf_SQLExecute, st_prepared},
      {st_can_put, 1, dmf_SQLSetPos, st_ext_fetched},     {st_fetched, 1, 0, st_prepared},
      {st_executed_info, 0, 0, st_allocated},             {st_prepared, 1, 0, st_prepared},
      {st_allocated, 0, 0, st_allocated},
  };
  for (const Case& k : cases) {
    Connected c(TESTDRV3_PATH, 3);
    auto placed = put_in(c, k.state, k.prepared, 0, k.need_data_fn);
    EXPECT_EQ(SQLCancel(c.hstmt), SQL_SUCCESS);
    EXPECT_EQ(c.stmt()->state, k.expected) << k.state;
    EXPECT_EQ(c.stmt()->need_data_fn, 0) << k.state;
    EXPECT_TRUE(c.driver.called("SQLCancel"));
  }
  Connected c(TESTDRV3_PATH, 3);
  auto placed = put_in(c, st_need_data, 0, 0, dmf_SQLExecDirect);
  c.driver.command("rc SQLCancel SQL_ERROR");
  EXPECT_EQ(SQLCancel(c.hstmt), SQL_ERROR);
  EXPECT_EQ(c.stmt()->state, st_need_data);
  EXPECT_EQ(c.stmt()->need_data_fn, dmf_SQLExecDirect);
}

TEST(Cancel, ADriverWithoutCancelAnswersIM001) {
  Connected c(TESTDRV3_BARE_PATH, 3);
  auto placed = put_in(c, st_need_data, 0, 0, dmf_SQLExecDirect);
  EXPECT_EQ(SQLCancel(c.hstmt), SQL_ERROR);
  EXPECT_EQ(c.state(), "IM001");
  EXPECT_EQ(c.stmt()->state, st_need_data);
  EXPECT_EQ(SQLCancel(nullptr), SQL_INVALID_HANDLE);
}

// The cancel leaves the conversion slots, which a pending call still needs.
TEST(Cancel, PendingCallKeepsItsConvertedText) {
  Connected c(TESTDRV3_PATH, 3);
  c.driver.command("rc SQLExecDirect SQL_STILL_EXECUTING");
  SQLWCHAR sql[] = L"SELECT 1";
  ASSERT_EQ(SQLExecDirectW(c.hstmt, sql, SQL_NTS), SQL_STILL_EXECUTING);
  void* kept = c.stmt()->conv_vars[0].buffer;
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(SQLCancel(c.hstmt), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->conv_vars[0].buffer, kept);
  EXPECT_EQ(c.stmt()->async_fn, dmf_SQLExecDirect);
  EXPECT_EQ(SQLExecDirectW(c.hstmt, sql, SQL_NTS), SQL_SUCCESS);  // the pending call ends
  EXPECT_EQ(c.stmt()->async_fn, 0);
}

}  // namespace
