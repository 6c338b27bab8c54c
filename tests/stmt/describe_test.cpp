// Result description across character kinds and ODBC versions.
#include <cstring>
#include <string>

#include "connected.h"

namespace {

using velto_test::Connected;

// Column 2 carries the tests: its name is nine characters, but ten bytes in UTF-8 because the é
// takes two. Lengths of 9 and 10 expected below both come from this name, so changing it means
// changing them.
const char* columns = "columns id:INTEGER,caf\xc3\xa9_name:VARCHAR(40),born:DATE\nrow 1,x,2024-01-02";

// A column's name, its length and its type as SQLDescribeCol or
// SQLDescribeColW reports them.
struct described {
  std::basic_string<SQLWCHAR> wide;
  std::string narrow;
  SQLSMALLINT length;
  SQLSMALLINT type;
};

// The size of C picks the entry point: one byte goes through SQLDescribeCol and fills narrow,
// anything larger through SQLDescribeColW and fills wide. The other string stays empty, so a test
// must read the member that matches its C. The 32 passed as buffer length counts elements of C.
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
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be used
  // in a function that returns one. After a failure the caller still gets d, with whatever the
  // call left in it.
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
  // No bookmark column is described here: column 0 is refused with S1002, even though the call
  // asks for no output at all.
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
  // The attribute is asked for with every output pointer null, so this checks only that the call
  // succeeds without storing anything.
  ASSERT_EQ(SQLColAttribute(c.hstmt, 3, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, nullptr), SQL_SUCCESS);
}

TEST(Describe, ColAttributesWideLengthsCountBytes) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result(columns);
  // Ten elements, 40 bytes with a four-byte SQLWCHAR. The literal lengths 40 and 36 below rest on
  // that size, as this function takes its buffer length in bytes.
  SQLWCHAR label[10];
  SQLSMALLINT len = 0;
  // Ten characters: the 8-bit driver has room for the bytes of all of them.
  ASSERT_EQ(SQLColAttributesW(c.hstmt, 2, SQL_COLUMN_LABEL, label, 40, &len, nullptr), SQL_SUCCESS);
  // The driver is offered the worst case for the caller's ten characters plus a terminator. With
  // an MB_CUR_MAX of 6, that is 10 * 6 + 1 = 61 bytes.
  EXPECT_EQ(c.driver.arg("SQLColAttribute", "buflen"), std::to_string(10 * MB_CUR_MAX + 1));
  EXPECT_STREQ(label, L"caf\u00e9_name");
  EXPECT_EQ(len, SQLSMALLINT(9 * sizeof(SQLWCHAR)));
  // Nine characters: the name does not fit, and the caller is told so.
  ASSERT_EQ(SQLColAttributesW(c.hstmt, 2, SQL_COLUMN_LABEL, label, 36, &len, nullptr), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.state(), "01004");
  // 36 bytes hold nine wide characters, one of them the terminator, so eight of the name's nine
  // remain. The reported length is still that of the whole name, without the terminator.
  EXPECT_STREQ(label, L"caf\u00e9_nam");
  EXPECT_EQ(len, SQLSMALLINT(9 * sizeof(SQLWCHAR)));
  SQLLEN count = 0;
  // The column count belongs to the result and not to a column, so column 0 is accepted for it.
  // The name below does need a real column and is refused.
  EXPECT_EQ(SQLColAttributes(c.hstmt, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(SQLColAttributes(c.hstmt, 0, SQL_COLUMN_NAME, nullptr, 0, nullptr, &count), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1002");
}

TEST(Describe, ColAttributeOnAnOdbc2DriverAnswersTheBookmarkColumnItself) {
  Connected c(TESTDRV2_PATH, 3);
  c.open_result(columns);
  // Opening the result has already reached the driver, so the log is emptied to let the check
  // below speak only for the two bookmark requests.
  c.driver.command("clear-log");
  SQLLEN value = 0;
  EXPECT_EQ(SQLColAttribute(c.hstmt, 0, SQL_DESC_TYPE, nullptr, 0, nullptr, &value), SQL_SUCCESS);
  EXPECT_EQ(value, SQL_BINARY);
  // The name and length start with values the call must replace. An output left untouched would
  // fail the checks for an empty name and a length of 0.
  SQLWCHAR name[4] = {L'x', L'x'};
  SQLSMALLINT len = -1;
  EXPECT_EQ(SQLColAttributeW(c.hstmt, 0, SQL_DESC_NAME, name, sizeof name, &len, nullptr), SQL_SUCCESS);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(name[0], L'\0');
  EXPECT_FALSE(c.driver.called("SQLColAttributes"));
  // This field has no counterpart among the ODBC 2 column attributes, so it cannot be passed on to
  // such a driver and ends in HY091.
  EXPECT_EQ(SQLColAttribute(c.hstmt, 3, SQL_DESC_BASE_TABLE_NAME, nullptr, 0, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY091");
  // Precision does have an ODBC 2 counterpart: the request goes to the driver's SQLColAttributes,
  // with the field renumbered to 4.
  EXPECT_EQ(SQLColAttribute(c.hstmt, 3, SQL_DESC_PRECISION, nullptr, 0, nullptr, &value), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLColAttributes", "field"), "4");
  // The type code is translated on the way back, so an ODBC 3 application reads the ODBC 3 date
  // code although the driver is an ODBC 2 one.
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
  // Preparing is not enough for a row count. The same call succeeds below once the statement has
  // been executed.
  EXPECT_EQ(SQLRowCount(c.hstmt, &rows), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  c.driver.command("rowcount 4");
  ASSERT_EQ(SQLExecute(c.hstmt), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->state, st_executed);
  // The update opened no result, so the statement ends as executed with no cursor, unlike a
  // select.
  EXPECT_EQ(c.stmt()->cursor_state, cur_none);
  EXPECT_EQ(SQLRowCount(c.hstmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 4);
}

TEST(CursorNames, NameSetThenReadAcrossKinds) {
  Connected c(TESTDRV3_PATH, 3);
  SQLWCHAR name[10];
  SQLSMALLINT len = 0;
  // No cursor name has been set on this statement yet, which is what S1015 reports.
  EXPECT_EQ(SQLGetCursorNameW(c.hstmt, name, 10, &len), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1015");
  ASSERT_EQ(SQLSetCursorNameW(c.hstmt, (SQLWCHAR*)L"c\u00fcrsor", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLSetCursorName", "name"), "\"c\xc3\xbcrsor\"");
  EXPECT_EQ(c.stmt()->cursor_state, cur_named);
  ASSERT_EQ(SQLGetCursorNameW(c.hstmt, name, 10, &len), SQL_SUCCESS);
  EXPECT_STREQ(name, L"c\u00fcrsor");
  // Six characters, where the driver holds seven bytes: the wide length of a cursor name counts
  // characters, not bytes.
  EXPECT_EQ(len, 6);
  ASSERT_EQ(SQLSetCursorNameW(c.hstmt, (SQLWCHAR*)L"cursor_with_a_long_name", SQL_NTS), SQL_SUCCESS);
  // Either success code is accepted here. What matters is the text: ten elements leave room for
  // nine characters and the terminator.
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetCursorNameW(c.hstmt, name, 10, &len)));
  EXPECT_STREQ(name, L"cursor_wi");
}

TEST(Asynchronous, PendingPrepareKeepsItsTextAndRefusesOthers) {
  Connected c(TESTDRV3_PATH, 3);
  // The forced result covers a single call, which is why the repeated SQLPrepareW further down
  // succeeds without another command.
  c.driver.command("rc SQLPrepare SQL_STILL_EXECUTING");
  EXPECT_EQ(SQLPrepareW(c.hstmt, (SQLWCHAR*)L"SELECT 1", SQL_NTS), SQL_STILL_EXECUTING);
  EXPECT_EQ(c.stmt()->async_fn, dmf_SQLPrepare);
  // Slot 0 holds the statement text narrowed for the 8-bit driver. It has to outlive the first
  // call, because the driver may still be reading it while the prepare is pending.
  EXPECT_NE(c.stmt()->conv_vars[0].buffer, nullptr);
  // A different function is refused while the prepare is pending, and the refusal must not free or
  // replace the pending text either.
  EXPECT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"SELECT 2", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1010");
  EXPECT_NE(c.stmt()->conv_vars[0].buffer, nullptr);
  // Repeating the pending function is how the caller polls. Once it finishes, the async marker is
  // cleared and the converted text released.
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
  // A pending call is staged by hand: slot 0 gets a text of its own and async_fn names
  // SQLExecDirect. The 16 bytes hold the twelve characters of the text and its terminator.
  char* pending_text = static_cast<char*>(_veltodm_alloc_var(c.stmt(), 0, 16));
  strcpy(pending_text, "pending text");
  c.stmt()->async_fn = dmf_SQLExecDirect;
  SQLWCHAR name[32];
  ASSERT_EQ(SQLDescribeColW(c.hstmt, 2, name, 32, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(name, L"caf\u00e9_name");
  // Comparing the pointer as well as the text catches a slot that was freed and allocated anew,
  // even if it held the same characters.
  EXPECT_EQ(c.stmt()->conv_vars[0].buffer, pending_text);
  EXPECT_STREQ(pending_text, "pending text");
  // Nothing is really pending in the driver, so the staged marker is taken back before the
  // connection is torn down.
  c.stmt()->async_fn = 0;
}

// A narrow caller on a Unicode driver needs the label converted, so a buffer size would have to be
// worked out from the -4. It is refused with S1090 instead.
TEST(Describe, ColAttributeRefusesANegativeLengthItWouldConvert) {
  Connected c(TESTDRVW_PATH, 3);
  c.open_result(columns);
  SQLCHAR label[8];
  EXPECT_EQ(SQLColAttribute(c.hstmt, 2, SQL_DESC_LABEL, label, -4, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(c.state(), "S1090");
}

}  // namespace

namespace {

using velto_test::Connected;

// Buffers too small for one character of the driver's kind: the driver writes
// nothing into the manager's conversion buffer, which must then read as an
// empty text, never as whatever the memory held (or beyond it).
TEST(ConversionBuffers, TextAttributeTheDriverCouldNotWriteReadsEmpty) {
  // buffer_length is in bytes. The 3 is one short of a four-byte SQLWCHAR, so it leaves a wide
  // caller no more room than the 0 does.
  struct attribute_case {
    const char* driver;
    bool wide_caller;
    bool odbc2_form;  // SQLColAttributes, else SQLColAttribute
    SQLSMALLINT buffer_length;
  } cases[] = {
      {TESTDRV3_PATH, true, true, 3},  {TESTDRV3_PATH, true, false, 3},
      {TESTDRV3_PATH, true, false, 0}, {TESTDRVW_PATH, false, false, 0},
  };
  for (const attribute_case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.driver << " wide " << t.wide_caller << " v2 " << t.odbc2_form << " "
                                    << t.buffer_length);
    Connected c(t.driver, 3);
    c.open_result(columns);
    // Both kinds of caller share this buffer. The marks show any write, since even one changed
    // byte in the first element makes it differ from L'#'.
    SQLWCHAR text[2] = {L'#', L'#'};
    SQLSMALLINT len = -1;
    SQLRETURN rc;
    if (t.odbc2_form)
      rc = SQLColAttributesW(c.hstmt, 2, SQL_COLUMN_LABEL, text, t.buffer_length, &len, nullptr);
    else if (t.wide_caller)
      rc = SQLColAttributeW(c.hstmt, 2, SQL_DESC_LABEL, text, t.buffer_length, &len, nullptr);
    else
      rc = SQLColAttribute(c.hstmt, 2, SQL_DESC_LABEL, text, t.buffer_length, &len, nullptr);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(text[0], L'#');  // no room for anything, not even a terminator
    EXPECT_GT(len, 0);         // the full length the driver reported
  }
}

TEST(ConversionBuffers, CursorNameIntoNoRoomReadsNothingTheDriverDidNotWrite) {
  // Each driver is paired with a caller of the other kind, so that the name has to pass through a
  // conversion buffer in both rounds.
  for (const char* driver : {TESTDRV3_PATH, TESTDRVW_PATH}) {
    SCOPED_TRACE(driver);
    Connected c(driver, 3);
    ASSERT_EQ(SQLSetCursorName(c.hstmt, (SQLCHAR*)"named", SQL_NTS), SQL_SUCCESS);
    SQLWCHAR name[1] = {L'#'};
    SQLSMALLINT len = -1;
    const bool narrow_driver = std::string(driver) == TESTDRV3_PATH;
    SQLRETURN rc = narrow_driver ? SQLGetCursorNameW(c.hstmt, name, 0, &len)
                                 : SQLGetCursorName(c.hstmt, reinterpret_cast<SQLCHAR*>(name), 0, &len);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(name[0], L'#');
    // The name is plain ASCII, so its length is 5 in characters and in bytes, and one expectation
    // serves both kinds of caller.
    EXPECT_EQ(len, 5);
  }
}

}  // namespace

namespace {

using velto_test::Connected;

// A text attribute's length for every pairing of caller and driver kinds: the
// caller's units, bytes for both functions.
TEST(Describe, TextAttributeLengthsInTheCallersBytesForEveryKindPairing) {
  // The driver's kind must make no difference to the expected length: a narrow caller gets 10 and
  // a wide one nine times sizeof(SQLWCHAR), which is 36 with four-byte characters.
  struct pairing {
    const char* driver;
    bool wide_caller;
    SQLSMALLINT expected;
  } cases[] = {
      {TESTDRV3_PATH, false, 10},
      {TESTDRV3_PATH, true, SQLSMALLINT(9 * sizeof(SQLWCHAR))},
      {TESTDRVW_PATH, false, 10},
      {TESTDRVW_PATH, true, SQLSMALLINT(9 * sizeof(SQLWCHAR))},
  };
  for (const pairing& p : cases) {
    for (bool odbc2_form : {false, true}) {
      SCOPED_TRACE(testing::Message() << p.driver << " wide " << p.wide_caller << " v2 " << odbc2_form);
      Connected c(p.driver, 3);
      c.open_result(columns);
      SQLWCHAR wide[32] = {};
      SQLCHAR narrow[64] = {};
      SQLSMALLINT len = -1;
      SQLRETURN rc;
      if (p.wide_caller)
        rc = odbc2_form ? SQLColAttributesW(c.hstmt, 2, SQL_COLUMN_LABEL, wide, sizeof wide, &len, nullptr)
                        : SQLColAttributeW(c.hstmt, 2, SQL_DESC_LABEL, wide, sizeof wide, &len, nullptr);
      else
        rc = odbc2_form ? SQLColAttributes(c.hstmt, 2, SQL_COLUMN_LABEL, narrow, sizeof narrow, &len, nullptr)
                        : SQLColAttribute(c.hstmt, 2, SQL_DESC_LABEL, narrow, sizeof narrow, &len, nullptr);
      // Both buffers are larger than the name, so plain success is required and the length is
      // tested apart from any truncation.
      ASSERT_EQ(rc, SQL_SUCCESS);
      EXPECT_EQ(len, p.expected);
      if (p.wide_caller) EXPECT_STREQ(wide, L"caf\u00e9_name");
      else EXPECT_STREQ(reinterpret_cast<char*>(narrow), "caf\xc3\xa9_name");
    }
  }
}

}  // namespace

namespace {

using velto_test::Connected;

// A name a Unicode driver gave whole whose 8-bit form does not fit the narrow
// caller's buffer is cut on a character boundary, and its length shows the cut.
TEST(Describe, NarrowNameCutByItsConversionReportsItsFullLength) {
  const std::string name = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // five characters, ten bytes
  Connected c(TESTDRVW_PATH, 3);
  // The cursor name is set before the result is opened, because ODBC does not allow naming the
  // cursor of a statement whose cursor is already open.
  ASSERT_EQ(SQLSetCursorName(c.hstmt, (SQLCHAR*)name.c_str(), SQL_NTS), SQL_SUCCESS);
  c.open_result("columns " + name + ":INTEGER\nrow 1");
  // In a buffer of 6 the terminator leaves five bytes. Two characters take four, and half of the
  // third must not fill the fifth, so four bytes are kept while the length stays 10. A buffer of
  // 11 is the smallest that holds all ten bytes and the terminator.
  struct cut_case {
    bool cursor_name;
    SQLSMALLINT buffer_length;
    const char* kept;
    SQLSMALLINT length;
  } cases[] = {
      {false, 6, "\xc3\xa9\xc3\xa9", 10}, {false, 11, name.c_str(), 10},
      {true, 6, "\xc3\xa9\xc3\xa9", 10},  {true, 11, name.c_str(), 10},
  };
  for (const cut_case& t : cases) {
    SCOPED_TRACE(testing::Message() << "cursor name " << t.cursor_name << " buffer " << t.buffer_length);
    // Larger than either buffer length passed, and zeroed.
    SQLCHAR buf[16] = {};
    SQLSMALLINT len = 0;
    SQLRETURN rc = t.cursor_name ? SQLGetCursorName(c.hstmt, buf, t.buffer_length, &len)
                                 : SQLDescribeCol(c.hstmt, 1, buf, t.buffer_length, &len, nullptr, nullptr, nullptr,
                                                  nullptr);
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), t.kept);
    EXPECT_EQ(len, t.length);
  }
}

}  // namespace
