// Binding and describing parameters, and wide text parameters on an 8-bit
// driver: what the driver is bound with, what it reads when it executes (its
// call log), and what the application's buffers hold afterwards.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "connected.h"
#include "stmt/params.h"

namespace {

using velto_test::Connected;

// ODBC entry points take a non-const SQLCHAR* even for text they merely read, so the const of a
// literal is cast away. Use it for input arguments alone: writing through the result would be
// undefined behaviour.
SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// One SQLBindParameter call against a statement whose state is forced rather than reached through
// real calls.
struct bind_case {
  const char* what;
  SQLUSMALLINT number;
  SQLSMALLINT io;
  SQLSMALLINT c_type;
  bool null_data;  // null value and indicator pointers
  int32_t state;
  // Written to the statement's async_fn as the function still executing; 0 means none.
  int32_t pending;
  const char* sqlstate;  // expected; "" for a binding the driver gets
};

TEST(BindParameter, ChecksComeInTheirOrderAndBindNothingWhenRefused) {
  // A row with two faults pins the order of the checks: number 1025 with C type 12 answers S1003,
  // so the C type is looked at before the upper limit. A null value and indicator are refused for
  // an input, but pass for an output.
  const bind_case cases[] = {
      {"number 0", 0, SQL_PARAM_INPUT, SQL_C_CHAR, false, st_prepared, 0, "S1093"},
      {"input without value or indicator", 1, SQL_PARAM_INPUT, SQL_C_CHAR, true, st_prepared, 0, "HY009"},
      {"output without value or indicator", 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, true, st_prepared, 0, ""},
      {"parameter type", 1, 3, SQL_C_CHAR, false, st_prepared, 0, "S1105"},
      {"C type", 1, SQL_PARAM_INPUT, 12, false, st_prepared, 0, "S1003"},
      {"C type before the number's limit", 1025, SQL_PARAM_INPUT, 12, false, st_prepared, 0, "S1003"},
      {"number above 1024", 1025, SQL_PARAM_INPUT, SQL_C_CHAR, false, st_prepared, 0, "S1093"},
      {"need data", 1, SQL_PARAM_INPUT, SQL_C_CHAR, false, st_need_data, 0, "S1010"},
      {"can put", 1, SQL_PARAM_INPUT, SQL_C_CHAR, false, st_can_put, 0, "S1010"},
      {"a call still executing", 1, SQL_PARAM_INPUT, SQL_C_CHAR, false, st_prepared, dmf_SQLExecute, "S1010"},
      {"a cursor open", 1, SQL_PARAM_INPUT, SQL_C_CHAR, false, st_cursor_open, 0, ""},
  };
  for (const bind_case& t : cases) {
    SCOPED_TRACE(t.what);
    // A fresh connection per case, so the call count starts at none and param_bindings starts out
    // null.
    Connected c(TESTDRV3_PATH, 3);
    // Set directly in the manager's record, which gives states such as st_need_data without
    // driving the driver into them.
    c.stmt()->state = t.state;
    c.stmt()->async_fn = t.pending;
    char value[8] = "x";
    SQLLEN ind = SQL_NTS;
    SQLRETURN rc = SQLBindParameter(c.hstmt, t.number, t.io, t.c_type, SQL_VARCHAR, 7, 0,
                                    t.null_data ? nullptr : value, sizeof value, t.null_data ? nullptr : &ind);
    // The forced values are taken back before the checks, so whatever runs on the handle from here
    // on finds a prepared statement with no call pending.
    c.stmt()->async_fn = 0;
    c.stmt()->state = st_prepared;
    if (*t.sqlstate == '\0') {
      EXPECT_EQ(rc, SQL_SUCCESS);
      EXPECT_EQ(c.driver.count("SQLBindParameter"), 1);
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(c.state(), t.sqlstate);
      EXPECT_FALSE(c.driver.called("SQLBindParameter"));
      // Still null, not just empty: a refusal comes before the array is first allocated.
      EXPECT_EQ(c.stmt()->param_bindings, nullptr);
    }
  }
}

TEST(BindParameter, TheArrayGrowsTenBeyondTheNumberUpTo1024KeepingItsEntries) {
  Connected c(TESTDRV3_PATH, 3);
  SQLINTEGER v = 7;
  ASSERT_EQ(SQLBindParameter(c.hstmt, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
  // 3 + 10 = 13.
  EXPECT_EQ(c.stmt()->param_bindings_cap, 13);
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1020, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr),
            SQL_SUCCESS);
  // 1020 + 10 would be 1030, so the cap of 1024 applies.
  EXPECT_EQ(c.stmt()->param_bindings_cap, 1024);
  // Entries sit at number - 1. Parameter 3 was bound while the array held 13, so finding its
  // pointer here shows that the entries survived the growth.
  EXPECT_EQ(c.stmt()->param_bindings[2].data, &v);
  EXPECT_EQ(c.stmt()->param_bindings[1019].number, 1020);
  // A refusal by the driver keeps the manager's binding.
  c.driver.command("rc SQLBindParameter SQL_ERROR");
  // The driver's error is what the application gets, although the entry for number 5 is already
  // stored.
  ASSERT_EQ(SQLBindParameter(c.hstmt, 5, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(c.stmt()->param_bindings[4].number, 5);
}

// Which driver function binds, and with what: the driver's SQLBindParameter
// whenever it has one (SQLBindParam has no buffer length, without which a
// driver cannot step through an array of text), for the ODBC 1 and ISO forms
// too; only a driver without it takes inputs through its SQLBindParam.
TEST(BindParameter, ReachesTheDriversSqlBindParameterWheneverItHasOne) {
  char value[16] = "abc";
  SQLLEN ind = SQL_NTS;
  // The same input binding for both drivers below, so a difference in the log comes from which
  // functions the driver has.
  auto bind_input = [&](SQLHSTMT h, SQLUSMALLINT number) {
    return SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, value, sizeof value, &ind);
  };
  Connected c(TESTDRV3_PATH, 3);
  ASSERT_EQ(bind_input(c.hstmt, 1), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLBindParameter", "buflen"), "16");
  // SQLSetParam has neither a direction nor a buffer length. The driver sees it as
  // SQL_PARAM_INPUT_OUTPUT (2) with length -1.
  ASSERT_EQ(SQLSetParam(c.hstmt, 2, SQL_C_CHAR, SQL_VARCHAR, 15, 0, value, &ind), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLBindParameter", "io"), "2");
  EXPECT_EQ(c.driver.arg("SQLBindParameter", "buflen"), "-1");
  // SQLBindParam has no length argument either, but unlike SQLSetParam it arrives as an input (1),
  // and with 256 as the length instead of -1.
  ASSERT_EQ(SQLBindParam(c.hstmt, 3, SQL_C_CHAR, SQL_VARCHAR, 15, 0, value, &ind), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLBindParameter", "par"), "3");
  EXPECT_EQ(c.driver.arg("SQLBindParameter", "io"), "1");
  EXPECT_EQ(c.driver.arg("SQLBindParameter", "buflen"), "256");
  EXPECT_FALSE(c.driver.called("SQLBindParam"));
  EXPECT_FALSE(c.driver.called("SQLSetParam"));

  Connected without(TESTDRV3_NOBINDPARAMETER_PATH, 3);
  ASSERT_EQ(bind_input(without.hstmt, 1), SQL_SUCCESS);
  EXPECT_EQ(without.driver.arg("SQLBindParam", "par"), "1");
  // SQLBindParam cannot say that a parameter is an output, so there is nothing to fall back on,
  // and the call ends in IM001 instead of being bound as an input.
  EXPECT_EQ(SQLBindParameter(without.hstmt, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, value, sizeof value,
                             &ind),
            SQL_ERROR);
  EXPECT_EQ(without.state(), "IM001");
}

// An ODBC 3 application on an ODBC 2 driver: both date types, 91 in ODBC 3, must arrive as the
// older 9.
TEST(BindParameter, DateTypesReachTheDriverInItsOwnVersion) {
  Connected c(TESTDRV2_PATH, 3);
  SQL_DATE_STRUCT d{2024, 2, 29};
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &d, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLBindParameter", "ctype"), "9");
  EXPECT_EQ(c.driver.arg("SQLBindParameter", "sqltype"), "9");
  // The manager's own record keeps the type as the caller gave it; the mapping is applied just to
  // what the driver is passed.
  EXPECT_EQ(c.stmt()->param_bindings[0].sql_type, SQL_TYPE_DATE);
}

// The caller's kind against the driver's: the C type the driver is bound
// with, the value it reads when it executes, and the buffer afterwards.
struct kind_case {
  const char* driver;
  SQLSMALLINT c_type;
  // As the call log prints it: "1" is SQL_C_CHAR, "-8" is SQL_C_WCHAR.
  const char* driver_c_type;
};

TEST(BindParameter, CallerKindAgainstDriverKind) {
  // Just the first row changes the type: a wide caller on the 8-bit driver is bound as SQL_C_CHAR.
  // In the other three the driver gets the caller's own type.
  const kind_case cases[] = {
      {TESTDRV3_PATH, SQL_C_WCHAR, "1"},
      {TESTDRV3_PATH, SQL_C_CHAR, "1"},
      {TESTDRVW_PATH, SQL_C_WCHAR, "-8"},
      {TESTDRVW_PATH, SQL_C_CHAR, "1"},
  };
  for (const kind_case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.driver << " " << t.c_type);
    Connected c(t.driver, 3);
    SQLWCHAR wide[16] = L"caf\u00e9 \u20ac";
    char narrow[16] = "caf\xc3\xa9 \xe2\x82\xac";
    const bool is_wide = t.c_type == SQL_C_WCHAR;
    // The indicator counts bytes in the caller's encoding. The same six characters are 24 bytes
    // wide (6 * 4) and 9 bytes in UTF-8 (3 + 2 + 1 + 3).
    SQLLEN ind = is_wide ? SQLLEN(6 * sizeof(SQLWCHAR)) : SQLLEN(strlen(narrow));
    const SQLLEN ind_was = ind;
    ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, t.c_type, SQL_VARCHAR, 10, 0,
                               is_wide ? static_cast<SQLPOINTER>(wide) : narrow, 0, &ind),
              SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLBindParameter", "ctype"), t.driver_c_type);
    ASSERT_EQ(SQLExecDirect(c.hstmt, sql("INSERT"), SQL_NTS), SQL_SUCCESS);
    // The application calls the narrow function both times; a driver with wide entry points is
    // reached through its W form, so the log has to be searched under that name.
    const char* exec = std::string(t.driver) == TESTDRVW_PATH ? "SQLExecDirectW" : "SQLExecDirect";
    // The same expectation for all four rows: whatever type was bound, the driver must read the
    // same text.
    EXPECT_EQ(c.driver.arg(exec, "p1"), "\"caf\xc3\xa9 \xe2\x82\xac\"");
    EXPECT_STREQ(wide, L"caf\u00e9 \u20ac");
    EXPECT_EQ(ind, ind_was);
  }
}

// Bind once, execute many: each execution narrows the value the buffer
// holds then, and gives the application its wide value back afterwards.
TEST(WideParameters, EachExecutionNarrowsTheValueOfTheMoment) {
  Connected c(TESTDRV3_PATH, 3);
  SQLWCHAR value[16];
  SQLLEN ind = 0;
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 15, 0, value, sizeof value, &ind),
            SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(c.hstmt, sql("INSERT INTO t VALUES (?)"), SQL_NTS), SQL_SUCCESS);
  // Lengths are in bytes of wide text: 12 is three characters of 4. "cut here" with 12 must reach
  // the driver as "cut", so an explicit length wins over the terminator further on. With
  // SQL_NULL_DATA the text in the buffer does not count.
  const struct {
    const wchar_t* wide;
    SQLLEN ind;
    const char* driver_read;
  } rows[] = {
      {L"abc", 12, "\"abc\""},
      {L"\u00e9t\u00e9", 12, "\"\xc3\xa9t\xc3\xa9\""},
      {L"\u00e9t\u00e9 longer", SQL_NTS, "\"\xc3\xa9t\xc3\xa9 longer\""},
      {L"cut here", 3 * 4, "\"cut\""},
      {L"", 0, "\"\""},
      {L"ignored", SQL_NULL_DATA, "NULL"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.driver_read);
    wcscpy(value, r.wide);
    ind = r.ind;
    SQLWCHAR before[16];
    // The whole buffer is copied, not just the string, so the comparison after the execution also
    // covers the characters behind the terminator and behind a length that cuts the value short.
    memcpy(before, value, sizeof value);
    ASSERT_EQ(SQLExecute(c.hstmt), SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLExecute", "p1"), r.driver_read);
    EXPECT_EQ(memcmp(before, value, sizeof value), 0);
    EXPECT_EQ(ind, r.ind);
  }
}

TEST(WideParameters, AFailedExecutionGivesTheValueBackToo) {
  Connected c(TESTDRV3_PATH, 3);
  SQLWCHAR value[8] = L"\u00e9\u00e9";
  // Without an indicator the value is taken as null-terminated.
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 7, 0, value, 0, nullptr),
            SQL_SUCCESS);
  c.driver.command("rc SQLExecDirect SQL_ERROR");
  EXPECT_EQ(SQLExecDirect(c.hstmt, sql("INSERT"), SQL_NTS), SQL_ERROR);
  EXPECT_STREQ(value, L"\u00e9\u00e9");
  // The same for an execution the manager refuses after narrowing began: a
  // second value the locale cannot hold.
  setlocale(LC_ALL, "C");
  // The "C" locale has no form for U+1E9E, so converting this second parameter fails.
  SQLWCHAR other[8] = L"\u1e9e";
  ASSERT_EQ(SQLBindParameter(c.hstmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 7, 0, other, 0, nullptr),
            SQL_SUCCESS);
  // Plain ASCII, which the "C" locale can hold. With the accented text left in, parameter 1 would
  // already fail and there would be no finished conversion to undo.
  wcscpy(value, L"ab");
  // The first half already logged an SQLExecDirect, which would spoil the check that the driver is
  // not called.
  c.driver.command("clear-log");
  EXPECT_EQ(SQLExecDirect(c.hstmt, sql("INSERT"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1000");
  EXPECT_FALSE(c.driver.called("SQLExecDirect"));
  EXPECT_STREQ(value, L"ab");
  EXPECT_STREQ(other, L"\u1e9e");
}

TEST(WideParameters, OutputValuesAreWidenedAfterASuccessOnly) {
  Connected c(TESTDRV3_PATH, 3);
  SQLWCHAR out[8];
  SQLLEN out_ind = 0;
  SQLWCHAR in_out[8] = L"\u00e9a";
  SQLLEN in_out_ind = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 7, 0, out, sizeof out, &out_ind),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(c.hstmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 7, 0, in_out,
                             sizeof in_out, &in_out_ind),
            SQL_SUCCESS);
  // The length is passed on as the application gave it, 8 * 4 = 32 bytes, even though the driver
  // writes 8-bit text there.
  EXPECT_EQ(c.driver.arg("SQLBindParameter", "buflen"), "32");
  c.driver.command("param-out 1 caf\xc3\xa9\nparam-out 2 \xe2\x82\xac");
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("CALL"), SQL_NTS), SQL_SUCCESS);
  // What the driver read on the way in, before it wrote its own value. The literal is split
  // because "a" is a hex digit and would otherwise become part of the \xa9 escape.
  EXPECT_EQ(c.driver.arg("SQLExecDirect", "p2"), "\"\xc3\xa9" "a\"");
  EXPECT_STREQ(out, L"caf\u00e9");
  // The driver wrote 5 bytes of UTF-8; the application must see 4 characters, 16 bytes.
  EXPECT_EQ(out_ind, SQLLEN(4 * sizeof(SQLWCHAR)));
  EXPECT_STREQ(in_out, L"\u20ac");
  // Here the count grows instead: one character is 3 bytes in UTF-8 and 4 bytes wide.
  EXPECT_EQ(in_out_ind, SQLLEN(sizeof(SQLWCHAR)));

  // A failure: the output stays as it was, the input goes back.
  wcscpy(out, L"old");
  out_ind = 12;
  wcscpy(in_out, L"\u00e9a");
  in_out_ind = SQL_NTS;
  c.driver.command("rc SQLExecDirect SQL_ERROR");
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("CALL"), SQL_NTS), SQL_ERROR);
  EXPECT_STREQ(out, L"old");
  EXPECT_EQ(out_ind, 12);
  EXPECT_STREQ(in_out, L"\u00e9a");
  EXPECT_EQ(in_out_ind, SQL_NTS);
}

TEST(WideParameters, AnOutputTooLongForItsBufferIsCutWithAWarning) {
  Connected c(TESTDRV3_PATH, 3);
  auto* out = static_cast<SQLWCHAR*>(malloc(4 * sizeof(SQLWCHAR)));  // 15 8-bit bytes; three characters wide
  SQLLEN ind = 0;
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 3, 0, out,
                             4 * sizeof(SQLWCHAR), &ind),
            SQL_SUCCESS);
  // Eight 8-bit characters and a terminator fit the 16 bytes, so the cut happens when the manager
  // widens them: three characters and a terminator fill the buffer.
  c.driver.command("param-out 1 abcdefgh");
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("CALL"), SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.state(), "01004");
  EXPECT_STREQ(out, L"abc");
  // The indicator gives the full length, 8 * 4 = 32 bytes, not the 12 that were stored, so the
  // application can tell how much it lost.
  EXPECT_EQ(ind, SQLLEN(8 * sizeof(SQLWCHAR)));
  free(out);
}

// SQLSetParam binds input-output with a buffer length of -1: nothing but the
// value's own length bounds its conversions.
TEST(WideParameters, SetParamValueComesBackWithinItsOwnLength) {
  Connected c(TESTDRV3_PATH, 2);
  // Exactly two characters and the terminator, 12 bytes: a conversion that ran past the value
  // would leave the heap block.
  auto* value = static_cast<SQLWCHAR*>(malloc(3 * sizeof(SQLWCHAR)));
  wcscpy(value, L"\u00e9t");
  SQLLEN ind = SQL_NTS;
  ASSERT_EQ(SQLSetParam(c.hstmt, 1, SQL_C_WCHAR, SQL_WVARCHAR, 2, 0, value, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("INSERT"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLExecDirect", "p1"), "\"\xc3\xa9t\"");
  EXPECT_STREQ(value, L"\u00e9t");
  free(value);
}

// Parameter arrays: rows of wide values, column-wise an element apart and
// row-wise a row apart, whatever stride the bound columns use.
TEST(WideParameters, ArraysColumnWiseAndRowWise) {
  Connected c(TESTDRV3_PATH, 3);
  SQLULEN processed = 0;
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_PARAMSET_SIZE, SQLPOINTER(3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
  // A decoy for the parameters: they must keep stepping by their own element size, 6 * 4 = 24
  // bytes, and not by this 64.
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_BIND_TYPE, SQLPOINTER(64), 0), SQL_SUCCESS);  // row-wise columns
  SQLWCHAR values[3][6] = {L"one", L"\u00e9t\u00e9", L"3"};
  // One indicator per row, mixing the three kinds, so each row's own entry has to be read.
  SQLLEN ind[3] = {SQL_NTS, 3 * sizeof(SQLWCHAR), SQL_NULL_DATA};
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 5, 0, values, sizeof values[0],
                             ind),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("INSERT"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(processed, 3u);
  std::string line = c.driver.last("SQLExecDirect");
  // The log names the first row p1 and the later ones p1#1 and p1#2.
  EXPECT_NE(line.find(" p1=\"one\" p1#1=\"\xc3\xa9t\xc3\xa9\" p1#2=NULL"), std::string::npos) << line;
  EXPECT_STREQ(values[1], L"\u00e9t\u00e9");
  EXPECT_EQ(ind[1], SQLLEN(3 * sizeof(SQLWCHAR)));

  // Row-wise parameters.
  struct row {
    SQLINTEGER id;
    SQLWCHAR name[6];
    SQLLEN name_ind;
  } rows[3] = {{1, L"a\u00e9", SQL_NTS}, {2, L"bb", 2 * sizeof(SQLWCHAR)}, {3, L"\u20ac", SQL_NTS}};
  // With 8-byte SQLLEN this is 40: 4 for the id, 24 for the name, 4 of padding and 8 for the
  // indicator. Values and indicators both step by it.
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_PARAM_BIND_TYPE, SQLPOINTER(sizeof(row)), 0), SQL_SUCCESS);
  // Drops the column-wise binding of parameter 1. The set size of 3 is an attribute, not a
  // binding, and stays in force for the next execution.
  ASSERT_EQ(SQLFreeStmt(c.hstmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  // Bindings point into the first row; the manager and the driver find the others at 40 and 80
  // bytes further on.
  ASSERT_EQ(SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(c.hstmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 5, 0, rows[0].name,
                             sizeof rows[0].name, &rows[0].name_ind),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(c.hstmt, sql("INSERT"), SQL_NTS), SQL_SUCCESS);
  line = c.driver.last("SQLExecDirect");
  EXPECT_NE(line.find(" p1=1 p2=\"a\xc3\xa9\" p1#1=2 p2#1=\"bb\" p1#2=3 p2#2=\"\xe2\x82\xac\""), std::string::npos)
      << line;
  EXPECT_STREQ(rows[2].name, L"\u20ac");
  EXPECT_EQ(rows[1].name_ind, SQLLEN(2 * sizeof(SQLWCHAR)));
}

TEST(ParamOptions, SetsTheParameterRowsThroughTheDriversForm) {
  {
    Connected c(TESTDRV3_PATH, 3);
    SQLULEN processed = 0;
    EXPECT_EQ(SQLParamOptions(c.hstmt, 0, &processed), SQL_ERROR);
    EXPECT_EQ(c.state(), "S1107");
    ASSERT_EQ(SQLParamOptions(c.hstmt, 5, &processed), SQL_SUCCESS);
    std::vector<std::string> sets = c.driver.calls("SQLSetStmtAttr");
    // Two calls, not three: the refused row count of 0 never reached the driver. Attribute 22 is
    // SQL_ATTR_PARAMSET_SIZE and 21 is SQL_ATTR_PARAMS_PROCESSED_PTR.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_NE(sets[0].find("attr=22 value=5"), std::string::npos);
    EXPECT_NE(sets[1].find("attr=21 value=" + std::to_string(reinterpret_cast<SQLULEN>(&processed))),
              std::string::npos);
    EXPECT_EQ(c.stmt()->paramset_size, 5u);

    // A refused row count changes nothing; a refused count pointer after an
    // accepted row count still leaves the manager converting that many rows.
    c.driver.command("clear-log\nrc SQLSetStmtAttr SQL_ERROR");
    EXPECT_EQ(SQLParamOptions(c.hstmt, 7, &processed), SQL_ERROR);
    // The row count goes first, and once it is refused the pointer is not sent.
    EXPECT_EQ(c.driver.count("SQLSetStmtAttr"), 1);
    EXPECT_EQ(c.stmt()->paramset_size, 5u);
    // Queued results are used up one per call: the row count is accepted, the pointer refused.
    c.driver.command("rc SQLSetStmtAttr SQL_SUCCESS\nrc SQLSetStmtAttr SQL_ERROR");
    EXPECT_EQ(SQLParamOptions(c.hstmt, 8, &processed), SQL_ERROR);
    EXPECT_EQ(c.stmt()->paramset_size, 8u);
  }
  {
    // An ODBC 2 driver has no such statement attributes and gets the single SQLParamOptions call
    // instead.
    Connected c(TESTDRV2_PATH, 2);
    SQLULEN processed = 0;
    ASSERT_EQ(SQLParamOptions(c.hstmt, 4, &processed), SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLParamOptions", "rows"), "4");
    EXPECT_EQ(c.stmt()->paramset_size, 4u);
  }
}

TEST(NumParams, NullCountAnswersAtOnceAndAPendingCallCompletes) {
  Connected c(TESTDRV3_PATH, 3);
  ASSERT_EQ(SQLPrepare(c.hstmt, sql("SELECT ?"), SQL_NTS), SQL_SUCCESS);
  c.driver.command("clear-log\nparams 2");
  EXPECT_EQ(SQLNumParams(c.hstmt, nullptr), SQL_SUCCESS);
  EXPECT_FALSE(c.driver.called("SQLNumParams"));
  SQLSMALLINT n = 0;
  // Applies to one call, so the repeated SQLNumParams further down gets the driver's real answer.
  c.driver.command("rc SQLNumParams SQL_STILL_EXECUTING");
  EXPECT_EQ(SQLNumParams(c.hstmt, &n), SQL_STILL_EXECUTING);
  EXPECT_EQ(c.stmt()->async_fn, dmf_SQLNumParams);
  // While SQLNumParams is pending another function on the statement is a sequence error; repeating
  // SQLNumParams itself completes it and clears async_fn.
  EXPECT_EQ(SQLExecute(c.hstmt), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  EXPECT_EQ(SQLNumParams(c.hstmt, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(c.stmt()->async_fn, 0);
  EXPECT_EQ(SQLExecute(c.hstmt), SQL_SUCCESS);

  // Nothing has been prepared on this statement, so there is no parameter count to ask for.
  Connected fresh(TESTDRV3_PATH, 3);
  EXPECT_EQ(SQLNumParams(fresh.hstmt, &n), SQL_ERROR);
  EXPECT_EQ(fresh.state(), "S1010");
}

// The reverse of the binding direction: an ODBC 3 driver answers 91, which an ODBC 2 application
// must see as 9.
TEST(DescribeParam, DateTypesReachTheApplicationInItsOwnVersion) {
  for (int app : {2, 3}) {
    SCOPED_TRACE(app);
    Connected c(TESTDRV3_PATH, app);
    ASSERT_EQ(SQLPrepare(c.hstmt, sql("SELECT ?"), SQL_NTS), SQL_SUCCESS);
    c.driver.command("param-type 1 DATE");
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeParam(c.hstmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, app == 3 ? SQL_TYPE_DATE : SQL_DATE);
    // Parameters count from 1, so 0 is refused in both versions.
    EXPECT_EQ(SQLDescribeParam(c.hstmt, 0, &type, &size, &digits, &nullable), SQL_ERROR);
    EXPECT_EQ(c.state(), "S1093");
  }
}

}  // namespace
