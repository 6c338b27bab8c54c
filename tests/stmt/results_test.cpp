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

}  // namespace
