// Data at execution: the need-data cycle of SQLParamData and SQLPutData on the
// test driver's call log, the refusals outside it, and wide values sent in
// pieces to an 8-bit driver.
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "connected.h"

namespace {

using velto_test::Connected;

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// The entries the driver saw, in order, without their arguments.
std::vector<std::string> entries(velto_test::TestDriver& d) {
  std::vector<std::string> names;
  for (const std::string& line : d.log()) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

// Binds parameter 1 as a value sent at execution (its indicator is also its
// token) and runs an exec-direct that waits for it.
void exec_needing_data(Connected& c, SQLLEN* ind) {
  *ind = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, ind, 0, ind), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("INSERT ?"), SQL_NTS), SQL_NEED_DATA);
}

struct walk_case {
  const char* what;
  SQLLEN indicator;
  const char* script;  // the result the execution opens
  int32_t end_state;
};

TEST(NeedData, TheCycleWalksThroughItsStates) {
  const walk_case cases[] = {
      {"an insert", SQL_DATA_AT_EXEC, "", st_executed},
      {"a select, its length given", SQL_LEN_DATA_AT_EXEC(11), "columns a:INTEGER\nrow 1", st_cursor_open},
  };
  for (const walk_case& t : cases) {
    SCOPED_TRACE(t.what);
    Connected c(TESTDRV3_PATH, 3);
    c.driver.command(t.script);
    int token_target = 0;
    SQLLEN ind = t.indicator;
    ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0, &token_target, 0,
                               &ind),
              SQL_SUCCESS);
    c.driver.command("clear-log");
    ASSERT_EQ(SQLExecDirect(c.hstmt, sql("STATEMENT ?"), SQL_NTS), SQL_NEED_DATA);
    EXPECT_EQ(c.stmt()->state, st_need_data);
    EXPECT_EQ(c.stmt()->need_data_fn, dmf_SQLExecDirect);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &token_target);
    EXPECT_EQ(c.stmt()->state, st_must_put);
    ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER) "hello ", 6), SQL_SUCCESS);
    EXPECT_EQ(c.stmt()->state, st_can_put);
    ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER) "world", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_SUCCESS);
    EXPECT_EQ(c.stmt()->state, t.end_state);
    EXPECT_EQ(c.stmt()->need_data_fn, 0);
    EXPECT_EQ(entries(c.driver), (std::vector<std::string>{"SQLExecDirect", "SQLParamData", "SQLPutData", "SQLPutData",
                                                           "SQLParamData", "SQLNumResultCols"}));
    EXPECT_EQ(c.driver.arg("SQLParamData", "p1"), "\"hello world\"");
  }
}

// A driver that finishes the operation at a SQLParamData that named no
// value yet (it needed none after all) leaves a statement that works on.
TEST(NeedData, ADriverFinishingEarlyEndsTheCycle) {
  Connected c(TESTDRV3_PATH, 3);
  SQLLEN ind = 0;
  exec_needing_data(c, &ind);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_NEED_DATA);
  ASSERT_EQ(c.stmt()->state, st_must_put);
  ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->state, st_executed);
  EXPECT_EQ(c.stmt()->need_data_fn, 0);
  ind = 0;
  EXPECT_EQ(SQLExecDirect(c.hstmt, sql("INSERT ?"), SQL_NTS), SQL_SUCCESS);
}

TEST(NeedData, PiecesOutsideTheCycleAndPiecesWithoutDataAreRefused) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result("columns a:INTEGER\nrow 1");
  EXPECT_EQ(SQLPutData(c.hstmt, (SQLPOINTER) "x", 1), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  SQLPOINTER token = nullptr;
  EXPECT_EQ(SQLParamData(c.hstmt, &token), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  ASSERT_EQ(SQLFreeStmt(c.hstmt, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(c.hstmt, sql("INSERT ?"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLParamData(c.hstmt, &token), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");

  SQLLEN ind = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &ind, 0, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(c.hstmt), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_NEED_DATA);
  c.driver.command("clear-log");
  EXPECT_EQ(SQLPutData(c.hstmt, nullptr, 10), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY009");
  EXPECT_FALSE(c.driver.called("SQLPutData"));
  EXPECT_EQ(SQLPutData(c.hstmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
  EXPECT_TRUE(c.driver.called("SQLPutData"));
  ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLParamData", "p1"), "NULL");
}

struct failure_case {
  const char* what;
  bool prepared;  // SQLExecute, else SQLExecDirect
  const char* failing;
  int32_t end_state;
};

TEST(NeedData, ADriverErrorReturnsTheStatementToWhereTheOperationStarted) {
  const failure_case cases[] = {
      {"a piece refused in an exec-direct", false, "SQLPutData", st_allocated},
      {"the last SQLParamData refused in an execute", true, "SQLParamData", st_prepared},
      {"a piece refused in an execute", true, "SQLPutData", st_prepared},
  };
  for (const failure_case& t : cases) {
    SCOPED_TRACE(t.what);
    Connected c(TESTDRV3_PATH, 3);
    SQLLEN ind = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &ind, 0, &ind),
              SQL_SUCCESS);
    if (t.prepared) {
      ASSERT_EQ(SQLPrepare(c.hstmt, sql("INSERT ?"), SQL_NTS), SQL_SUCCESS);
      ASSERT_EQ(SQLExecute(c.hstmt), SQL_NEED_DATA);
    } else {
      ASSERT_EQ(SQLExecDirect(c.hstmt, sql("INSERT ?"), SQL_NTS), SQL_NEED_DATA);
    }
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_NEED_DATA);
    c.driver.command(std::string("rc ") + t.failing + " SQL_ERROR");
    SQLRETURN rc = SQLPutData(c.hstmt, (SQLPOINTER) "v", 1);
    if (std::string(t.failing) == "SQLParamData") {
      ASSERT_EQ(rc, SQL_SUCCESS);
      rc = SQLParamData(c.hstmt, &token);
    }
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(c.stmt()->state, t.end_state);
    EXPECT_EQ(c.stmt()->need_data_fn, 0);
  }
}

TEST(NeedData, StillExecutingPiecesAndPolls) {
  Connected c(TESTDRV3_PATH, 3);
  SQLLEN ind = 0;
  exec_needing_data(c, &ind);
  SQLPOINTER token = nullptr;
  // A poll that runs on leaves no marker: the next one reaches the driver.
  c.driver.command("rc SQLParamData SQL_STILL_EXECUTING");
  EXPECT_EQ(SQLParamData(c.hstmt, &token), SQL_STILL_EXECUTING);
  EXPECT_EQ(c.stmt()->async_fn, 0);
  EXPECT_EQ(c.stmt()->state, st_need_data);
  ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_NEED_DATA);
  // A piece that runs on holds the statement until it is sent again.
  c.driver.command("rc SQLPutData SQL_STILL_EXECUTING");
  EXPECT_EQ(SQLPutData(c.hstmt, (SQLPOINTER) "ab", 2), SQL_STILL_EXECUTING);
  EXPECT_EQ(c.stmt()->async_fn, dmf_SQLPutData);
  EXPECT_EQ(SQLParamData(c.hstmt, &token), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  EXPECT_EQ(SQLPutData(c.hstmt, (SQLPOINTER) "ab", 2), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->async_fn, 0);
  EXPECT_EQ(c.stmt()->state, st_can_put);
  ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLParamData", "p1"), "\"ab\"");
}

// The caller's kind against the driver's: the C type the driver is bound
// with, the pieces it gets, and the value it has at the end. Wide pieces for
// an 8-bit driver are narrowed; a character split between two pieces
// arrives whole with the second.
struct piece_case {
  const char* driver;
  SQLSMALLINT c_type;
  const char* driver_c_type;
  std::vector<std::string> pieces;  // as the driver logs them
};

TEST(NeedData, PiecesByCallerKindAndDriverKind) {
  const piece_case cases[] = {
      {TESTDRV3_PATH, SQL_C_WCHAR, "1", {"\"caf\"", "\"\xc3\xa9\"", "\"\xe2\x82\xac\"", "\"!\""}},
      {TESTDRVW_PATH, SQL_C_WCHAR, "-8", {"\"caf\"", "\"\xc3\xa9\"", "\"\"", "\"!\""}},
      {TESTDRV3_PATH, SQL_C_CHAR, "1", {"\"caf\"", "\"\xc3\xa9\xe2\"", "\"\x82\xac\"", "\"!\""}},
      {TESTDRVW_PATH, SQL_C_CHAR, "1", {"\"caf\"", "\"\xc3\xa9\xe2\"", "\"\x82\xac\"", "\"!\""}},
  };
  for (const piece_case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.driver << " " << t.c_type);
    Connected c(t.driver, 3);
    SQLLEN ind = SQL_LEN_DATA_AT_EXEC(0);
    char token = 0;
    ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, t.c_type, SQL_LONGVARCHAR, 100, 0, &token, 0, &ind),
              SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLBindParameter", "ctype"), t.driver_c_type);
    ASSERT_EQ(SQLExecDirect(c.hstmt, sql("INSERT ?"), SQL_NTS), SQL_NEED_DATA);
    SQLPOINTER named = nullptr;
    ASSERT_EQ(SQLParamData(c.hstmt, &named), SQL_NEED_DATA);
    ASSERT_EQ(named, &token);
    c.driver.command("clear-log");
    if (t.c_type == SQL_C_WCHAR) {
      const SQLWCHAR text[] = L"caf\u00e9\u20ac!";
      // "caf", then "é" and half of "€", then the rest of "€", then "!" terminated.
      ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER)text, 3 * sizeof(SQLWCHAR)), SQL_SUCCESS);
      ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER)(text + 3), sizeof(SQLWCHAR) + 2), SQL_SUCCESS);
      ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER)(reinterpret_cast<const char*>(text + 4) + 2), 2), SQL_SUCCESS);
      ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER)(text + 5), SQL_NTS), SQL_SUCCESS);
    } else {
      const char text[] = "caf\xc3\xa9\xe2\x82\xac!";
      ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER)text, 3), SQL_SUCCESS);
      ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER)(text + 3), 3), SQL_SUCCESS);
      ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER)(text + 6), 2), SQL_SUCCESS);
      ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER)(text + 8), SQL_NTS), SQL_SUCCESS);
    }
    std::vector<std::string> pieces;
    for (const std::string& line : c.driver.calls("SQLPutData")) pieces.push_back(line.substr(line.find("piece=") + 6));
    EXPECT_EQ(pieces, t.pieces);
    ASSERT_EQ(SQLParamData(c.hstmt, &named), SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLParamData", "p1"), "\"caf\xc3\xa9\xe2\x82\xac!\"");
  }
}

// A wide piece with a character the locale cannot hold is refused whole:
// the driver never gets it cut short.
TEST(NeedData, AWidePieceTheLocaleCannotHoldIsRefused) {
  Connected c(TESTDRV3_PATH, 3);
  SQLLEN ind = SQL_LEN_DATA_AT_EXEC(0);
  char token = 0;
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_LONGVARCHAR, 100, 0, &token, 0, &ind),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("INSERT ?"), SQL_NTS), SQL_NEED_DATA);
  SQLPOINTER named = nullptr;
  ASSERT_EQ(SQLParamData(c.hstmt, &named), SQL_NEED_DATA);
  c.driver.command("clear-log");
  setlocale(LC_ALL, "C");
  const SQLWCHAR text[] = L"ab\u1e9e";
  EXPECT_EQ(SQLPutData(c.hstmt, (SQLPOINTER)text, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1000");
  EXPECT_FALSE(c.driver.called("SQLPutData"));
  EXPECT_EQ(SQLCancel(c.hstmt), SQL_SUCCESS);
}

// An execution that ends through SQLParamData ends like one that ends at
// once: its wide outputs are widened and its wide inputs given back.
TEST(NeedData, TheLastParamDataEndsTheExecutionsConversions) {
  Connected c(TESTDRV3_PATH, 3);
  SQLLEN dae = SQL_DATA_AT_EXEC;
  SQLWCHAR in[8] = L"\u00e9t\u00e9";
  SQLLEN in_ind = SQL_NTS;
  SQLWCHAR out[8] = L"";
  SQLLEN out_ind = 0;
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &dae, 0, &dae), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(c.hstmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 7, 0, in, sizeof in, &in_ind),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(c.hstmt, 3, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 7, 0, out, sizeof out, &out_ind),
            SQL_SUCCESS);
  c.driver.command("param-out 3 \xc3\xbc" "ber");
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("CALL"), SQL_NTS), SQL_NEED_DATA);
  EXPECT_EQ(c.driver.arg("SQLExecDirect", "p2"), "\"\xc3\xa9t\xc3\xa9\"");
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER) "x", 1), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_SUCCESS);
  EXPECT_STREQ(in, L"\u00e9t\u00e9");
  EXPECT_EQ(in_ind, SQL_NTS);
  EXPECT_STREQ(out, L"\u00fcber");
  EXPECT_EQ(out_ind, SQLLEN(4 * sizeof(SQLWCHAR)));

  // A piece the driver refuses abandons the execution: the input comes back.
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("CALL"), SQL_NTS), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(c.hstmt, &token), SQL_NEED_DATA);
  c.driver.command("rc SQLPutData SQL_ERROR");
  ASSERT_EQ(SQLPutData(c.hstmt, (SQLPOINTER) "x", 1), SQL_ERROR);
  EXPECT_STREQ(in, L"\u00e9t\u00e9");

  // So does a cancel while the execution waits for data.
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("CALL"), SQL_NTS), SQL_NEED_DATA);
  EXPECT_NE(memcmp(in, L"\u00e9t\u00e9", 3 * sizeof(SQLWCHAR)), 0);
  ASSERT_EQ(SQLCancel(c.hstmt), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->state, st_allocated);
  EXPECT_STREQ(in, L"\u00e9t\u00e9");
  EXPECT_EQ(in_ind, SQL_NTS);
}

}  // namespace
