// SQLSetPos and SQLBulkOperations over the test drivers: their checks, the
// row number the driver gets, the markers and states, the bridge from
// SQLBulkOperations(SQL_ADD) to SQLSetPos, and the widening after a fetch by
// bookmark.
#include <cstring>
#include <string>

#include "connected.h"

namespace {

using velto_test::Connected;
using velto_test::put_in;

TEST(SetPos, OperationsLocksAndStatesAreCheckedBeforeTheDriver) {
  struct Case {
    int32_t state;
    SQLUSMALLINT operation, lock;
    const char* expected;  // nullptr: the driver is reached
  };
  const Case cases[] = {
      {st_fetched, 5, SQL_LOCK_NO_CHANGE, "HY009"},     {st_allocated, SQL_UPDATE, 3, "HY009"},
      {st_cursor_open, SQL_POSITION, 0, "24000"},       {st_executed, SQL_POSITION, 0, "24000"},
      {st_need_data, SQL_POSITION, 0, "S1010"},         {st_prepared, SQL_POSITION, 0, "S1010"},
      {st_fetched, SQL_DELETE, SQL_LOCK_UNLOCK, nullptr}, {st_ext_fetched, SQL_ADD, 0, nullptr},
  };
  for (const Case& k : cases) {
    Connected c(TESTDRV3_PATH, 3);
    auto placed = put_in(c, k.state, 1, 0, stmt_in_need_data(k.state) ? dmf_SQLExecute : 0);
    SQLRETURN rc = SQLSetPos(c.hstmt, 2, k.operation, k.lock);
    const std::string what = std::to_string(k.state) + " " + std::to_string(k.operation) + " " +
                             std::to_string(k.lock);
    if (k.expected == nullptr) {
      EXPECT_EQ(rc, SQL_SUCCESS) << what;
      EXPECT_EQ(c.driver.arg("SQLSetPos", "row"), "2") << what;
      EXPECT_EQ(c.driver.arg("SQLSetPos", "op"), std::to_string(k.operation)) << what;
    } else {
      EXPECT_EQ(rc, SQL_ERROR) << what;
      EXPECT_EQ(c.state(), k.expected) << what;
      EXPECT_TRUE(c.driver.log().empty()) << what;
    }
  }
}

// The application's 64-bit row number: one that fits 16 bits reaches the
// driver whole; a larger one would name another row if cut, and is refused.
TEST(SetPos, RowNumbersBeyondSixteenBitsAreRefusedNotCut) {
  Connected c(TESTDRV3_PATH, 3);
  auto placed = put_in(c, st_ext_fetched, 1);
  EXPECT_EQ(SQLSetPos(c.hstmt, 65535, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLSetPos", "row"), "65535");
  c.driver.command("clear-log");
  EXPECT_EQ(SQLSetPos(c.hstmt, 65537, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1107");
  EXPECT_TRUE(c.driver.log().empty());
}

TEST(SetPos, NeedDataAndAsynchronousAnswersMoveTheMarkers) {
  Connected c(TESTDRV3_PATH, 3);
  auto placed = put_in(c, st_fetched, 1);
  c.driver.command("rc SQLSetPos SQL_NEED_DATA");
  EXPECT_EQ(SQLSetPos(c.hstmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA);
  EXPECT_EQ(c.stmt()->state, st_need_data);
  EXPECT_EQ(c.stmt()->need_data_fn, dmf_SQLSetPos);
  // A cancelled positioned update leaves the rowset positioned.
  EXPECT_EQ(SQLCancel(c.hstmt), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->state, st_ext_fetched);
  EXPECT_EQ(c.stmt()->need_data_fn, 0);

  for (SQLRETURN last : {SQL_SUCCESS, SQL_NO_DATA, SQL_NEED_DATA}) {
    c.stmt()->state = st_ext_fetched;
    c.stmt()->need_data_fn = 0;
    c.driver.command("rc SQLSetPos SQL_STILL_EXECUTING\nrc SQLSetPos " + std::to_string(last));
    EXPECT_EQ(SQLSetPos(c.hstmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_STILL_EXECUTING);
    EXPECT_EQ(c.stmt()->async_fn, dmf_SQLSetPos);
    SQLLEN count = 0;
    EXPECT_EQ(SQLRowCount(c.hstmt, &count), SQL_ERROR);
    EXPECT_EQ(c.state(), "S1010");
    // Resumed in any state; every one of these answers ends the call.
    c.stmt()->state = st_cursor_open;
    EXPECT_EQ(SQLSetPos(c.hstmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), last);
    EXPECT_EQ(c.stmt()->async_fn, 0) << last;
  }
}

TEST(BulkOperations, OperationsAndTheBridgeToSetPos) {
  {
    Connected c(TESTDRV3_PATH, 3);
    EXPECT_EQ(SQLBulkOperations(c.hstmt, 3), SQL_ERROR);
    EXPECT_EQ(c.state(), "HY092");
    // No state check: it reaches the driver even while data is wanted.
    auto placed = put_in(c, st_need_data, 1, 0, dmf_SQLExecute);
    EXPECT_EQ(SQLBulkOperations(c.hstmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLBulkOperations", "op"), "5");
    EXPECT_EQ(c.stmt()->state, st_need_data);
  }
  {
    // A driver without SQLBulkOperations adds rows through its SQLSetPos,
    // with that function's checks.
    Connected c(TESTDRV2_PATH, 3);
    auto placed = put_in(c, st_cursor_open, 1);
    EXPECT_EQ(SQLBulkOperations(c.hstmt, SQL_ADD), SQL_ERROR);
    EXPECT_EQ(c.state(), "24000");
    EXPECT_TRUE(c.driver.log().empty());
    c.stmt()->state = st_ext_fetched;
    EXPECT_EQ(SQLBulkOperations(c.hstmt, SQL_ADD), SQL_SUCCESS);
    EXPECT_EQ(c.driver.last("SQLSetPos"), "SQLSetPos row=0 op=4 lock=0");
    EXPECT_EQ(SQLBulkOperations(c.hstmt, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(c.state(), "HYC00");
  }
  {
    Connected c(TESTDRV3_BARE_PATH, 3);
    auto placed = put_in(c, st_ext_fetched, 1);
    EXPECT_EQ(SQLBulkOperations(c.hstmt, SQL_ADD), SQL_ERROR);
    EXPECT_EQ(c.state(), "IM001");
    EXPECT_EQ(SQLSetPos(c.hstmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(c.state(), "IM001");
  }
}

// Columns sent at execution by a bulk operation: the data functions are let
// in, and the cycle ends where the statement stood.
TEST(BulkOperations, NeedingDataEntersTheNeedDataStates) {
  Connected c(TESTDRV3_PATH, 3);
  auto placed = put_in(c, st_cursor_open, 1);
  c.driver.command("rc SQLBulkOperations SQL_NEED_DATA");
  EXPECT_EQ(SQLBulkOperations(c.hstmt, SQL_ADD), SQL_NEED_DATA);
  EXPECT_EQ(c.stmt()->state, st_need_data);
  EXPECT_EQ(c.stmt()->need_data_fn, dmf_SQLBulkOperations);
  EXPECT_EQ(SQLCancel(c.hstmt), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->state, st_cursor_open);
  EXPECT_EQ(c.stmt()->need_data_fn, 0);
}

// A fetch by bookmark widens what a wide application bound on an 8-bit
// driver, as a fetch does; a failed one leaves the buffers alone.
TEST(BulkOperations, FetchByBookmarkWidensTheWideBoundColumns) {
  Connected c(TESTDRV3_PATH, 3);
  auto placed = put_in(c, st_ext_fetched, 1);
  SQLWCHAR value[8];
  SQLLEN ind = 3;
  const wide_binding bound{nullptr, 1, SQL_C_WCHAR, value, sizeof value, &ind};
  ASSERT_EQ(_veltodm_BindColumn(c.stmt(), &bound), 0);
  auto as_written = [&] {  // what the driver leaves there: 8-bit text
    memset(value, 0, sizeof value);
    memcpy(value, "abc", 4);
    ind = 3;
  };
  as_written();
  c.driver.command("rc SQLBulkOperations SQL_ERROR");
  EXPECT_EQ(SQLBulkOperations(c.hstmt, SQL_FETCH_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(memcmp(value, "abc", 4), 0);
  EXPECT_EQ(SQLBulkOperations(c.hstmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS);
  EXPECT_STREQ(value, L"abc");
  EXPECT_EQ(ind, SQLLEN(3 * sizeof(SQLWCHAR)));
}

}  // namespace
