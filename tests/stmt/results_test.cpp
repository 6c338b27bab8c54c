// Where a statement stands after its driver said what its execution left:
// no row touched, or the next result of a batch.
#include <string>

#include "connected.h"

namespace {

using velto_test::Connected;

SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

// An update that touched no row answers SQL_NO_DATA; it still ran, so its row
// count is there to read, and a prepared one runs again.
TEST(ResultStates, AnExecutionThatTouchedNoRowHasARowCount) {
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "SQLExecute" : "SQLExecDirect");
    Connected c(TESTDRV3_PATH, 3);
    c.driver.command("rowcount 0");
    c.driver.command(prepared ? "rc SQLExecute SQL_NO_DATA 2" : "rc SQLExecDirect SQL_NO_DATA");
    const char* update = "UPDATE t SET v = 1 WHERE 1 = 0";
    if (prepared) {
      ASSERT_EQ(SQLPrepare(c.hstmt, text(update), SQL_NTS), SQL_SUCCESS);
      EXPECT_EQ(SQLExecute(c.hstmt), SQL_NO_DATA);
    } else {
      EXPECT_EQ(SQLExecDirect(c.hstmt, text(update), SQL_NTS), SQL_NO_DATA);
    }
    SQLLEN rows = -1;
    EXPECT_EQ(SQLRowCount(c.hstmt, &rows), SQL_SUCCESS) << c.state();
    EXPECT_EQ(rows, 0);
    SQLExecute(c.hstmt);
    EXPECT_EQ(c.driver.count("SQLExecute"), prepared ? 2 : 1) << "the manager let it run again: " << c.state();
  }
}

// The same answer completing an asynchronous execution ends it.
TEST(ResultStates, NoDataCompletesAnAsynchronousExecution) {
  Connected c(TESTDRV3_PATH, 3);
  c.driver.command("rowcount 0\nrc SQLExecDirect SQL_STILL_EXECUTING\nrc SQLExecDirect SQL_NO_DATA");
  const char* update = "DELETE FROM t WHERE 1 = 0";
  EXPECT_EQ(SQLExecDirect(c.hstmt, text(update), SQL_NTS), SQL_STILL_EXECUTING);
  EXPECT_EQ(SQLExecDirect(c.hstmt, text(update), SQL_NTS), SQL_NO_DATA);
  SQLLEN rows = -1;
  EXPECT_EQ(SQLRowCount(c.hstmt, &rows), SQL_SUCCESS) << c.state();
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(SQLCloseCursor(c.hstmt), SQL_SUCCESS) << "no call is left pending: " << c.state();
}

// Each result of a batch is read as the first one is, whatever the one
// before it was: a row count, rows fetched one by one, or a rowset.
TEST(ResultStates, EveryResultOfABatchIsReadLikeTheFirst) {
  Connected c(TESTDRV3_PATH, 3);
  c.driver.command("rowcount 2\nresult\ncolumns v:VARCHAR(10)\nrow two\nresult\nrowcount 5\n"
                   "result\ncolumns w:INTEGER\nrow 7");
  ASSERT_EQ(SQLExecDirect(c.hstmt, text("UPDATE t SET v = 1; SELECT v FROM t; DELETE FROM t; SELECT 7"), SQL_NTS),
            SQL_SUCCESS);
  SQLLEN rows = 0;
  EXPECT_EQ(SQLRowCount(c.hstmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 2);

  ASSERT_EQ(SQLMoreResults(c.hstmt), SQL_SUCCESS);
  char value[16] = {};
  SQLLEN ind = 0;
  ASSERT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << c.state();
  ASSERT_EQ(SQLGetData(c.hstmt, 1, SQL_C_CHAR, value, sizeof value, &ind), SQL_SUCCESS) << c.state();
  EXPECT_STREQ(value, "two");

  ASSERT_EQ(SQLMoreResults(c.hstmt), SQL_SUCCESS);
  EXPECT_EQ(SQLRowCount(c.hstmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(SQLGetData(c.hstmt, 1, SQL_C_CHAR, value, sizeof value, &ind), SQL_ERROR);
  EXPECT_EQ(c.state(), "24000") << "no cursor on a row count";

  ASSERT_EQ(SQLMoreResults(c.hstmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS) << c.state();
  ASSERT_EQ(SQLGetData(c.hstmt, 1, SQL_C_CHAR, value, sizeof value, &ind), SQL_SUCCESS) << c.state();
  EXPECT_STREQ(value, "7");
  EXPECT_EQ(SQLMoreResults(c.hstmt), SQL_NO_DATA);
}

// A next result the driver warned about keeps the warning readable until the
// application goes on to its rows.
TEST(ResultStates, AWarningOnTheNextResultStaysReadable) {
  Connected c(TESTDRV3_PATH, 3);
  c.driver.command("rowcount 1\nresult\ncolumns v:INTEGER\nrow 3\n"
                   "diag SQLMoreResults 01000 0 general warning\nrc SQLMoreResults SQL_SUCCESS_WITH_INFO");
  ASSERT_EQ(SQLExecDirect(c.hstmt, text("UPDATE t SET v = 3; SELECT v FROM t"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLMoreResults(c.hstmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.state(), "01000");
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS) << c.state();
  SQLINTEGER v = 0;
  ASSERT_EQ(SQLGetData(c.hstmt, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS) << c.state();
  EXPECT_EQ(v, 3);
}

}  // namespace
