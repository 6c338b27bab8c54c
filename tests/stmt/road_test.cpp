// One statement's road through the manager on the test drivers: text handed
// across character kinds, execution, description, fetching, reading values
// and the diagnostics the application reads back.
#include <cwchar>
#include <string>
#include <vector>

#include "connected.h"

namespace {

using velto_test::Connected;

// Five UTF-8 bytes for three characters, so a length counted in bytes can't pass for one counted
// in characters.
const std::string utf8_ete = "\xc3\xa9t\xc3\xa9";  // "été"

// The wide text arrives as bytes in the argument the driver logs. SQL_NTS goes through as -3
// instead of becoming a counted length, and the conversion slot is free again once the call
// returns.
TEST(StatementText, WideTextReachesAnEightBitDriverConvertedWhole) {
  Connected c(TESTDRV3_PATH, 3);
  ASSERT_EQ(SQLPrepareW(c.hstmt, (SQLWCHAR*)L"SELECT '\u00e9t\u00e9' WHERE id=12", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLPrepare", "text"), "\"SELECT '" + utf8_ete + "' WHERE id=12\"");
  EXPECT_EQ(c.driver.arg("SQLPrepare", "text_len"), "-3");
  EXPECT_EQ(c.stmt()->conv_vars_used, 0);
  EXPECT_EQ(c.stmt()->state, st_prepared);
  // The length counts characters: the first 10 of the text are "SELECT 1 -", so the second dash
  // and the é must not reach the driver.
  ASSERT_EQ(SQLExecDirectW(c.hstmt, (SQLWCHAR*)L"SELECT 1 -- \u00e9", 10), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLExecDirect", "text"), "\"SELECT 1 -\"");
}

// The opposite direction: the 8-bit call lands on the driver's SQLPrepareW. The temporary string
// behind c_str() lives until the full expression ends, which covers the call.
TEST(StatementText, EightBitTextReachesAUnicodeDriverWidened) {
  Connected c(TESTDRVW_PATH, 3);
  ASSERT_EQ(SQLPrepare(c.hstmt, (SQLCHAR*)("SELECT '" + utf8_ete + "'").c_str(), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLPrepareW", "text"), "\"SELECT '" + utf8_ete + "'\"");
  EXPECT_EQ(c.driver.arg("SQLPrepareW", "text_len"), "-3");
}

// In the C locale é has no 8-bit form. If the conversion just stopped there, the driver would get
// "DELETE FROM t -- " without the WHERE on the next line and delete every row, so the whole
// statement is refused before the driver is called.
TEST(StatementText, TextTheDriversKindCannotHoldIsRefused) {
  Connected c(TESTDRV3_PATH, 3);
  setlocale(LC_ALL, "C");
  EXPECT_EQ(SQLExecDirectW(c.hstmt, (SQLWCHAR*)L"DELETE FROM t -- \u00e9\n WHERE id=5", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1000");
  EXPECT_FALSE(c.driver.called("SQLExecDirect"));
}

TEST(StatementText, PrepareChecksSequenceBeforeArguments) {
  Connected c(TESTDRV3_PATH, 3);
  // The state is written straight into the record, so a single call shows which check comes first:
  // with a fetched row and a null text, SQLPrepare reports the cursor (24000), not the argument
  // (HY009).
  c.stmt()->state = st_fetched;
  EXPECT_EQ(SQLPrepare(c.hstmt, nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(c.state(), "24000");
  c.stmt()->state = st_allocated;
  EXPECT_EQ(SQLPrepare(c.hstmt, nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY009");
  // -2 is negative and isn't SQL_NTS (-3), so it is refused as a length.
  EXPECT_EQ(SQLPrepare(c.hstmt, (SQLCHAR*)"x", -2), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1090");
  // SQLExecDirect checks in the other order: in the same fetched state a null text is reported as
  // HY009, where SQLPrepare answered 24000.
  c.stmt()->state = st_fetched;
  EXPECT_EQ(SQLExecDirect(c.hstmt, nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY009");
}

// Each test gets its own connection, with a result of two rows already scripted, the second
// holding a NULL name. A test that needs other rows sends "reset" first.
struct ResultRoad : testing::Test {
  Connected c{TESTDRV3_PATH, 3};
  void SetUp() override {
    c.driver.command("columns id:INTEGER,name:VARCHAR(40)\nrow 1," + utf8_ete + "\nrow 2,NULL");
  }
};

TEST_F(ResultRoad, PreparedSelectIsDescribedFetchedAndReadWide) {
  ASSERT_EQ(SQLPrepareW(c.hstmt, (SQLWCHAR*)L"SELECT id, name FROM t", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(c.hstmt), SQL_SUCCESS);
  // The record keeps the statement's state and the cursor's state in separate fields, and an
  // execution that leaves rows has to move both.
  EXPECT_EQ(c.stmt()->state, st_cursor_open);
  EXPECT_EQ(c.stmt()->cursor_state, cur_open);
  SQLSMALLINT columns = 0;
  ASSERT_EQ(SQLNumResultCols(c.hstmt, &columns), SQL_SUCCESS);
  EXPECT_EQ(columns, 2);

  SQLWCHAR name[32];
  SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeColW(c.hstmt, 2, name, 32, &name_len, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_STREQ(name, L"name");
  EXPECT_EQ(name_len, 4);
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(c.stmt()->conv_vars_used, 0);

  ASSERT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->state, st_ext_fetched);
  SQLWCHAR value[1024];
  SQLLEN ind = 0;
  // The driver is asked for SQL_C_CHAR (1) and given as many bytes as the buffer holds wide
  // characters: 4096 bytes of four-byte characters make 1024. A byte widens to one character at
  // most, so the widened value fits. The indicator is in bytes of the wide value, three
  // characters, not the driver's five bytes.
  ASSERT_EQ(SQLGetData(c.hstmt, 2, SQL_C_WCHAR, value, sizeof value, &ind), SQL_SUCCESS);
  EXPECT_STREQ(value, L"\u00e9t\u00e9");
  EXPECT_EQ(ind, static_cast<SQLLEN>(3 * sizeof(SQLWCHAR)));
  EXPECT_EQ(c.driver.arg("SQLGetData", "ctype"), "1");
  EXPECT_EQ(c.driver.arg("SQLGetData", "buflen"), "1024");

  ASSERT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  // The marker shows that a NULL sets only the indicator and leaves the application's buffer
  // untouched.
  value[0] = L'#';
  ASSERT_EQ(SQLGetData(c.hstmt, 2, SQL_C_WCHAR, value, sizeof value, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, SQL_NULL_DATA);
  EXPECT_EQ(value[0], L'#');
  EXPECT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
  // Running out of results ends the cursor but not the preparation: the state falls back to
  // st_prepared, so SQLExecute runs again without a new SQLPrepare. SQLCloseCursor below ends in
  // the same state.
  EXPECT_EQ(SQLMoreResults(c.hstmt), SQL_NO_DATA);
  EXPECT_EQ(c.stmt()->state, st_prepared);
  ASSERT_EQ(SQLExecute(c.hstmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  EXPECT_EQ(SQLCloseCursor(c.hstmt), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->state, st_prepared);
  EXPECT_EQ(c.stmt()->cursor_state, cur_none);
}

// The value is 22 bytes long, with characters of one, two and three bytes. Cut into threes, the
// third piece would be "bc" plus the first byte of an é, so a character split between two reads
// has to be joined again, neither lost nor doubled.
TEST_F(ResultRoad, LongValueReadInPiecesComesOutWhole) {
  const std::string long_text = utf8_ete + "abc" + utf8_ete + utf8_ete + "\xe2\x82\xac!";  // "étéabcétéété€!"
  c.driver.command("reset\ncolumns v:VARCHAR(80)\nrow " + long_text);
  ASSERT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"SELECT v FROM t", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  std::wstring got;
  SQLWCHAR piece[4];  // room for three characters and a terminator
  SQLLEN ind = 0;
  SQLRETURN rc;
  int pieces = 0;
  while ((rc = SQLGetData(c.hstmt, 1, SQL_C_WCHAR, piece, sizeof piece, &ind)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << c.state();
    got += piece;
    // Bounds the loop, so a read that never reaches SQL_NO_DATA fails the test instead of hanging
    // it.
    ASSERT_LT(++pieces, 40);
  }
  EXPECT_EQ(got, L"\u00e9t\u00e9abc\u00e9t\u00e9\u00e9t\u00e9\u20ac!");
}

// An execution that warned stands in st_executed_info, not st_cursor_open, although its rows are
// there. Fetching has to be allowed from that state too.
TEST_F(ResultRoad, FetchScrollAfterAnExecuteThatWarnedShowsTheRows) {
  c.driver.command("rc SQLExecute SQL_SUCCESS_WITH_INFO");
  ASSERT_EQ(SQLPrepare(c.hstmt, (SQLCHAR*)"SELECT id, name FROM t", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(c.hstmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.stmt()->state, st_executed_info);
  ASSERT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->state, st_ext_fetched);
  SQLINTEGER id = 0;
  EXPECT_EQ(SQLGetData(c.hstmt, 1, SQL_C_SLONG, &id, sizeof id, nullptr), SQL_SUCCESS);
  EXPECT_EQ(id, 1);
}

// Arguments are checked before the state: nothing has been executed yet, still the null buffer and
// the unknown C type 3 are reported, not the sequence error S1010. With good arguments, an open
// cursor that has no fetched row gives 24000.
TEST_F(ResultRoad, GetDataChecks) {
  SQLCHAR buf[8];
  EXPECT_EQ(SQLGetData(c.hstmt, 1, SQL_C_CHAR, nullptr, 8, nullptr), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY009");
  EXPECT_EQ(SQLGetData(c.hstmt, 1, 3, buf, 8, nullptr), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1003");
  ASSERT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"SELECT", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(c.hstmt, 1, SQL_C_CHAR, buf, 8, nullptr), SQL_ERROR);
  EXPECT_EQ(c.state(), "24000");
  EXPECT_EQ(SQLFetchScroll(c.hstmt, 7, 0), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY092");
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  // After SQLFetch the same cursor can't be moved by SQLFetchScroll, though the arguments are now
  // valid.
  EXPECT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
}

TEST(Odbc2Bridge, Odbc3FetchGoesThroughExtendedFetchWithAnArrayCoveringTheRowset) {
  Connected c(TESTDRV2_PATH, 3);
  c.driver.command("columns v:VARCHAR(10)\nrow a\nrow b\nrow c");
  ASSERT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"SELECT v FROM t", SQL_NTS), SQL_SUCCESS);
  // The driver's rowset grows to 10, as SQLSetStmtOption(SQL_ROWSET_SIZE) makes it.
  using SetOptionFn = SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLULEN);
  // The option is set on the driver's own handle, past the manager, so the manager's rowset_size
  // has to be set by hand to match.
  ASSERT_EQ(c.driver.entry<SetOptionFn>("SQLSetStmtOption")(c.stmt()->driver_hstmt, SQL_ROWSET_SIZE, 10), SQL_SUCCESS);
  c.stmt()->rowset_size = 10;
  // An ODBC 2 driver's SQLExtendedFetch fills a status array by rowset, so the manager must pass
  // one with room for 10 entries though the application asked for none; a shorter one could be
  // overrun. The state is still st_fetched, since the application called SQLFetch.
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  EXPECT_EQ(c.driver.count("SQLFetch"), 0);
  EXPECT_EQ(c.driver.arg("SQLExtendedFetch", "orientation"), "1");
  EXPECT_EQ(c.driver.arg("SQLExtendedFetch", "status"), velto_test::TestDriver::ptr(c.stmt()->row_status_ptr));
  EXPECT_GE(c.stmt()->row_status_cap, 10u);
  EXPECT_EQ(c.stmt()->state, st_fetched);
  EXPECT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_BOOKMARK, 3), SQL_ERROR);
}

TEST(Odbc2Bridge, Odbc2ApplicationScrollsThroughExtendedFetchWithTheManagersArray) {
  Connected c(TESTDRV3_PATH, 2);
  c.open_result("columns v:VARCHAR(10)\nrow a\nrow b");
  // No status array exists until a bridged fetch needs one; the call below creates it and hands it
  // to the driver.
  ASSERT_EQ(c.stmt()->row_status_ptr, nullptr);
  ASSERT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_FALSE(c.driver.called("SQLFetchScroll"));
  EXPECT_EQ(c.driver.arg("SQLExtendedFetch", "status"), velto_test::TestDriver::ptr(c.stmt()->row_status_ptr));
  EXPECT_NE(c.stmt()->row_status_ptr, nullptr);
}

TEST(Odbc2Bridge, ExtendedFetchArguments) {
  Connected c(TESTDRV2_PATH, 2);
  c.driver.command("columns v:VARCHAR(10)\nrow a\nrow b");
  ASSERT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"SELECT v FROM t", SQL_NTS), SQL_SUCCESS);
  SQLULEN rows = 0;
  SQLUSMALLINT status[1];
  EXPECT_EQ(SQLExtendedFetch(c.hstmt, 0, 0, &rows, status), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1106");
  // The offset means nothing to SQL_FETCH_PRIOR, so 25 reaches the driver as 0, while
  // SQL_FETCH_ABSOLUTE keeps its 2. Return codes are ignored here because only the arguments
  // passed on matter.
  SQLExtendedFetch(c.hstmt, SQL_FETCH_PRIOR, 25, &rows, status);
  EXPECT_EQ(c.driver.arg("SQLExtendedFetch", "offset"), "0");
  SQLExtendedFetch(c.hstmt, SQL_FETCH_ABSOLUTE, 2, &rows, status);
  EXPECT_EQ(c.driver.arg("SQLExtendedFetch", "offset"), "2");
  SQLExtendedFetch(c.hstmt, SQL_FETCH_RESUME, 0, &rows, status);
  EXPECT_EQ(c.driver.arg("SQLExtendedFetch", "orientation"), "7");
}

TEST(Diagnostics, ManagerRecordsComeFirstThenTheDrivers) {
  Connected c(TESTDRV3_PATH, 3);
  c.driver.command("diag SQLExecDirect 42000 7 syntax error near FORM\nrc SQLExecDirect SQL_ERROR");
  ASSERT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"SELECT * FORM t", SQL_NTS), SQL_ERROR);
  // Pushed after the failed call, so they stand beside the driver's record. SQLGetDiagRecW numbers
  // the manager's records oldest first and puts the driver's after them as record 4. ss_S1009
  // reads as HY009 for this ODBC 3 application.
  dm_push_diag(&c.stmt()->head, ss_01004, "first");
  dm_push_diag(&c.stmt()->head, ss_S1009, "second");
  dm_push_diag(&c.stmt()->head, ss_24000);

  struct expect {
    const char* state;
    const char* message;
    SQLINTEGER native;
  } order[] = {{"01004", "[Velto][Driver Manager]first", 0},
               {"HY009", "[Velto][Driver Manager]second", 0},
               {"24000", "[Velto][Driver Manager]Invalid cursor state", 0},
               {"42000", "syntax error near FORM", 7}};
  for (int i = 0; i < 4; ++i) {
    SQLWCHAR state[6], message[128];
    SQLINTEGER native = -99;
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, c.hstmt, i + 1, state, &native, message, 128, &len), SQL_SUCCESS);
    std::wstring w(message);
    EXPECT_EQ(std::string(w.begin(), w.end()).find(order[i].message) != std::string::npos, true) << i;
    std::wstring ws(state);
    EXPECT_EQ(std::string(ws.begin(), ws.end()), order[i].state);
    EXPECT_EQ(native, order[i].native);
  }
  // Reading by number consumes nothing, so the fifth record is past the end and the SQLError calls
  // below still find all four.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 5, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);

  // SQLError reads the newest manager record first and consumes it.
  const char* newest_first[] = {"24000", "HY009", "01004"};
  for (const char* s : newest_first) {
    SQLCHAR state[6];
    ASSERT_EQ(SQLError(nullptr, nullptr, c.hstmt, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), s);
  }
  SQLCHAR state[6];
  SQLCHAR message[64];
  SQLSMALLINT len = 0;
  // With the manager's three records consumed, SQLError goes on to the driver's.
  EXPECT_EQ(SQLError(nullptr, nullptr, c.hstmt, state, nullptr, message, sizeof message, &len), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "42000");
}

TEST(Diagnostics, ManagerMessageCutToTheBufferWarns) {
  Connected c(TESTDRV3_PATH, 3);
  dm_push_diag(&c.stmt()->head, ss_24000);
  const std::string full = "[Velto][Driver Manager]Invalid cursor state";
  // The message has 43 characters. A buffer of 44 holds it with its terminator; one of 43 keeps 42
  // characters and warns, and the length still reports the full 43.
  std::vector<SQLCHAR> buf(full.size() + 1);
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 1, nullptr, nullptr, buf.data(), SQLSMALLINT(buf.size()), &len),
            SQL_SUCCESS);
  EXPECT_EQ(len, SQLSMALLINT(full.size()));
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 1, nullptr, nullptr, buf.data(), SQLSMALLINT(full.size()), &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), full.substr(0, full.size() - 1));
  EXPECT_EQ(len, SQLSMALLINT(full.size()));
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 1, nullptr, nullptr, nullptr, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 0);
  // Records are numbered from 1, so 0 is an error and not SQL_NO_DATA.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 0, nullptr, nullptr, nullptr, 0, &len), SQL_ERROR);
}

}  // namespace

namespace {

TEST(GetDataWidening, QuarterBufferAndWhatIsLeftAlone) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result("columns v:VARCHAR(10),d:DATE\nrow abc,2024-01-02");
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  SQLWCHAR tiny[1] = {L'#'};
  SQLLEN ind = 0;
  // three bytes hold no wide character: the driver gets no room and nothing is widened
  SQLGetData(c.hstmt, 1, SQL_C_WCHAR, tiny, 3, &ind);
  EXPECT_EQ(c.driver.arg("SQLGetData", "buflen"), "0");
  EXPECT_EQ(tiny[0], L'#');
  // A failed read must not be widened into the application's buffer either; the marker has to
  // survive.
  c.driver.command("rc SQLGetData SQL_ERROR");
  SQLWCHAR buf[16] = {L'#'};
  EXPECT_EQ(SQLGetData(c.hstmt, 1, SQL_C_WCHAR, buf, sizeof buf, &ind), SQL_ERROR);
  EXPECT_EQ(buf[0], L'#');
  SQL_DATE_STRUCT date{};
  // Only character data is converted: the date type reaches an ODBC 3 driver as 91, unchanged.
  SQLGetData(c.hstmt, 2, SQL_C_TYPE_DATE, &date, sizeof date, nullptr);
  EXPECT_EQ(c.driver.arg("SQLGetData", "ctype"), "91");
}

// An ODBC 2 driver doesn't know the type code 91, so the manager sends it the older code 9 for the
// same date structure.
TEST(GetDataWidening, Odbc2DriverGetsOdbc2DateCodes) {
  Connected c(TESTDRV2_PATH, 3);
  c.open_result("columns d:DATE\nrow 2024-01-02");
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  SQL_DATE_STRUCT date{};
  SQLGetData(c.hstmt, 1, SQL_C_TYPE_DATE, &date, sizeof date, nullptr);
  EXPECT_EQ(c.driver.arg("SQLGetData", "ctype"), "9");
}

TEST(Asynchronous, PendingExecDirectKeepsItsSlotUntilItCompletes) {
  Connected c(TESTDRV3_PATH, 3);
  c.driver.command("columns v:INTEGER\nrow 1\nrc SQLExecDirect SQL_STILL_EXECUTING 2");
  EXPECT_EQ(SQLExecDirectW(c.hstmt, (SQLWCHAR*)L"SELECT v", SQL_NTS), SQL_STILL_EXECUTING);
  // The converted text lies in this slot, and the driver may go on reading it while the call is
  // pending. It must be neither freed nor moved, so the repeated call has to reuse the same
  // buffer; only completion releases it.
  void* slot = c.stmt()->conv_vars[0].buffer;
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(SQLPrepare(c.hstmt, (SQLCHAR*)"SELECT 2", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  EXPECT_EQ(SQLExecDirectW(c.hstmt, (SQLWCHAR*)L"SELECT v", SQL_NTS), SQL_STILL_EXECUTING);
  EXPECT_EQ(c.stmt()->conv_vars[0].buffer, slot);
  EXPECT_EQ(SQLExecDirectW(c.hstmt, (SQLWCHAR*)L"SELECT v", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->async_fn, 0);
  EXPECT_EQ(c.stmt()->state, st_cursor_open);
  // SQLExecDirect marks the statement prepared as well, which lets a later SQLExecute run it
  // again.
  EXPECT_EQ(c.stmt()->prepared, 1);
  EXPECT_EQ(c.stmt()->conv_vars_used, 0);
}

TEST(Asynchronous, EmulatedFetchScrollResumesTheDriversExtendedFetch) {
  Connected c(TESTDRV2_PATH, 3);
  c.open_result("columns v:INTEGER\nrow 1\nrc SQLExtendedFetch SQL_STILL_EXECUTING");
  EXPECT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_STILL_EXECUTING);
  // The pending function is recorded as the one the application called, not the driver's
  // SQLExtendedFetch. SQLFetch is therefore refused although this driver would carry it out
  // through the same entry, and the driver sees two calls, not three.
  EXPECT_EQ(c.stmt()->async_fn, dmf_SQLFetchScroll);
  EXPECT_EQ(SQLFetch(c.hstmt), SQL_ERROR);
  EXPECT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->async_fn, 0);
  EXPECT_EQ(c.stmt()->state, st_ext_fetched);
  EXPECT_EQ(c.driver.count("SQLExtendedFetch"), 2);
}

}  // namespace

namespace {

// Which driver function carries out each fetch, by the application's and the
// driver's ODBC versions and the driver's entries.
TEST(FetchBridges, DriverEntryForEachApplicationAndDriverVersion) {
  // One row per pairing. Scrolling prefers the driver's SQLExtendedFetch as soon as either side is
  // ODBC 2; the last driver shows the fallback to SQLFetchScroll for an ODBC 2 application.
  struct bridge_case {
    const char* driver;
    int app;
    bool scroll;  // SQLFetchScroll, else SQLFetch
    const char* reached;
  } cases[] = {
      {TESTDRV2_PATH, 3, false, "SQLExtendedFetch"}, {TESTDRV2_PATH, 2, false, "SQLFetch"},
      {TESTDRV2_PATH, 3, true, "SQLExtendedFetch"},  {TESTDRV2_PATH, 2, true, "SQLExtendedFetch"},
      {TESTDRV3_PATH, 3, false, "SQLFetch"},         {TESTDRV3_PATH, 2, false, "SQLFetch"},
      {TESTDRV3_PATH, 3, true, "SQLFetchScroll"},    {TESTDRV3_PATH, 2, true, "SQLExtendedFetch"},
      {TESTDRV3_ONLY_PATH, 2, true, "SQLFetchScroll"},
  };
  for (const bridge_case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.driver << " app " << t.app << " scroll " << t.scroll);
    Connected c(t.driver, t.app);
    c.open_result("columns v:INTEGER\nrow 1\nrow 2");
    c.driver.command("clear-log");
    EXPECT_EQ(t.scroll ? SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0) : SQLFetch(c.hstmt), SQL_SUCCESS);
    // All three entries are counted, so a bridge that also called a second one would fail.
    for (const char* fn : {"SQLFetch", "SQLExtendedFetch", "SQLFetchScroll"})
      EXPECT_EQ(c.driver.count(fn), std::string(fn) == t.reached ? 1 : 0) << fn;
    // The state follows the application's function, not the driver's: SQLFetch carried out by
    // SQLExtendedFetch still ends in st_fetched.
    EXPECT_EQ(c.stmt()->state, t.scroll ? st_ext_fetched : st_fetched);
    SQLINTEGER v = 0;
    EXPECT_EQ(SQLGetData(c.hstmt, 1, SQL_C_SLONG, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 1);
  }
}

}  // namespace
