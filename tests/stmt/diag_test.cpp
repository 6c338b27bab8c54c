// Reading the driver's diagnostics through SQLError and SQLGetDiagRec, with
// the ODBC 2/3 choice of the driver's reader and the conversion across kinds.
#include <string>
#include <vector>

#include "connected.h"

namespace {

using velto_test::Connected;

// Makes the driver hold three records for the statement.
void three_driver_records(Connected& c) {
  // The diag lines queue records 1 to 3 against SQLExecDirect and the rc line sets what that call
  // returns. The result has to be SQL_SUCCESS_WITH_INFO for the assertion below to pass.
  c.driver.command("diag SQLExecDirect 01000 1 one\ndiag SQLExecDirect 01000 2 two\n"
                   "diag SQLExecDirect 01000 3 three\nrc SQLExecDirect SQL_SUCCESS_WITH_INFO");
  ASSERT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"UPDATE t", SQL_NTS), SQL_SUCCESS_WITH_INFO);
  // Clears the log so that the later called, count and arg checks see only what the diagnostic
  // reader under test sends to the driver.
  c.driver.command("clear-log");
}

// Reads one record of the statement through SQLError, which consumes it, so successive calls step
// through the records. Anything but SQL_SUCCESS, a cut message included, gives an empty string;
// the callers' find then returns npos and their check fails.
std::string error_message(Connected& c) {
  SQLCHAR state[6], message[64];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQLError(nullptr, nullptr, c.hstmt, state, &native, message, sizeof message, &len) != SQL_SUCCESS) return "";
  return reinterpret_cast<char*>(message);
}

TEST(DriverDiagnostics, Odbc2ApplicationOnADriverWithSQLErrorUsesIt) {
  Connected c(TESTDRV3_PATH, 2);
  three_driver_records(c);
  // The driver exports both readers and the application is ODBC 2, so the text must come through
  // SQLError alone; the two log checks below tell the roads apart.
  EXPECT_NE(error_message(c).find("one"), std::string::npos);
  EXPECT_TRUE(c.driver.called("SQLError"));
  EXPECT_FALSE(c.driver.called("SQLGetDiagRec"));
}

// SQLGetDiagRec takes a record number and consumes nothing, so the manager has to remember how far
// the application's SQLError calls have come and ask for 1, 2 and 3 in turn.
TEST(DriverDiagnostics, WithoutSQLErrorSuccessiveCallsWalkTheDriversRecords) {
  Connected c(TESTDRV3_ONLY_PATH, 2);
  three_driver_records(c);
  EXPECT_NE(error_message(c).find("one"), std::string::npos);
  EXPECT_NE(error_message(c).find("two"), std::string::npos);
  EXPECT_NE(error_message(c).find("three"), std::string::npos);
  // One driver call per read: a reader that started again from record 1 each time would have made
  // 1 + 2 + 3 = 6 calls.
  EXPECT_EQ(c.driver.count("SQLGetDiagRec"), 3);
  EXPECT_EQ(c.driver.arg("SQLGetDiagRec", "rec"), "3");
}

TEST(DriverDiagnostics, NarrowCallerOnAUnicodeDriverGetsTextNarrowed) {
  Connected c(TESTDRVW_PATH, 3);
  // The two escapes are the UTF-8 bytes of one character. The space after them matters, since a
  // hex escape swallows every hex digit that follows it.
  c.driver.command("diag SQLExecDirect 42S02 208 table caf\xc3\xa9 not found\nrc SQLExecDirect SQL_ERROR");
  ASSERT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"SELECT * FROM caf\xc3\xa9", SQL_NTS), SQL_ERROR);
  SQLCHAR state[6], message[128];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 1, state, &native, message, sizeof message, &len), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "42S02");
  // A substring search, so the check holds whether or not a prefix stands before the driver's
  // text.
  EXPECT_NE(std::string(reinterpret_cast<char*>(message)).find("table caf\xc3\xa9 not found"), std::string::npos);
  EXPECT_EQ(native, 208);
  EXPECT_TRUE(c.driver.called("SQLGetDiagRecW"));
}

TEST(DriverDiagnostics, HandlesAreCheckedByTheReaders) {
  Connected c(TESTDRV3_PATH, 3);
  // With no handle at all there is nothing to read from, while a valid environment without records
  // answers SQL_NO_DATA. The null output pointers are accepted in both cases.
  EXPECT_EQ(SQLError(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLError(c.env, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
  // A valid connection handle passed under the statement type is refused: the type named by the
  // caller has to match the handle.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.dbc, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_ENV, c.env, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
  SQLCHAR message[8];
  // A negative buffer length is an error even though the handle and the message pointer are good.
  EXPECT_EQ(SQLError(nullptr, nullptr, c.hstmt, nullptr, nullptr, message, -1, nullptr), SQL_ERROR);
}

}  // namespace

namespace {

// A message buffer of no room: the driver writes no message into the
// manager's conversion buffer, which must not be read as if it had.
TEST(DriverDiagnostics, NoRoomForTheMessageAcrossKinds) {
  // Two drivers by two readers, four runs. Each run has its own connection, so a record consumed
  // by SQLError cannot affect the next one.
  for (const char* driver : {TESTDRV3_PATH, TESTDRVW_PATH}) {
    for (bool pop : {false, true}) {
      SCOPED_TRACE(testing::Message() << driver << " SQLError " << pop);
      Connected c(driver, 3);
      c.driver.command("diag SQLExecDirect 42000 7 syntax error\nrc SQLExecDirect SQL_ERROR");
      ASSERT_EQ(SQLExecDirect(c.hstmt, (SQLCHAR*)"SELECT", SQL_NTS), SQL_ERROR);
      // One set of buffers serves both kinds: six wide characters are more than room enough for a
      // narrow SQLSTATE. The '#' and the -1 are marks that show whether the call wrote there.
      SQLWCHAR state[6] = {}, message[1] = {L'#'};
      SQLINTEGER native = 0;
      SQLSMALLINT len = -1;
      // The caller is always of the other kind than the driver, wide on the 8-bit one and narrow
      // on the Unicode one, so each run goes through the conversion.
      const bool wide_caller = std::string(driver) == TESTDRV3_PATH;
      SQLRETURN rc;
      if (wide_caller)
        rc = pop ? SQLErrorW(nullptr, nullptr, c.hstmt, state, &native, message, 0, &len)
                 : SQLGetDiagRecW(SQL_HANDLE_STMT, c.hstmt, 1, state, &native, message, 0, &len);
      else
        rc = pop ? SQLError(nullptr, nullptr, c.hstmt, reinterpret_cast<SQLCHAR*>(state), &native,
                            reinterpret_cast<SQLCHAR*>(message), 0, &len)
                 : SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 1, reinterpret_cast<SQLCHAR*>(state), &native,
                                 reinterpret_cast<SQLCHAR*>(message), 0, &len);
      // No room counts as a cut message, hence the warning rather than plain success.
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
      // With a length of 0 not even a terminator may be written, so the mark survives.
      EXPECT_EQ(message[0], L'#');
      // The full length is still reported: "syntax error" has 12 characters.
      EXPECT_EQ(len, 12);
      EXPECT_EQ(native, 7);
    }
  }
}

}  // namespace

namespace {

// A manager record read into a buffer of exactly its length and a terminator,
// and into one character less, by both readers and both kinds; lengths count
// the caller's characters.
TEST(ManagerDiagnostics, ExactFitAndOneShortInTheCallersCharacters) {
  // 43 characters, so the cases below use buffers of 44, which holds text and terminator, and 43,
  // which loses the last character.
  const std::string full = "[Velto][Driver Manager]Invalid cursor state";
  const SQLSMALLINT n = SQLSMALLINT(full.size());
  // Each row gives the caller's kind, the reader (pop means SQLError), the buffer length in the
  // caller's characters and the expected return code.
  struct fit_case {
    bool wide;
    bool pop;
    SQLSMALLINT buffer_length;
    SQLRETURN rc;
  } cases[] = {
      {false, false, SQLSMALLINT(n + 1), SQL_SUCCESS}, {false, false, n, SQL_SUCCESS_WITH_INFO},
      {true, false, SQLSMALLINT(n + 1), SQL_SUCCESS},  {true, false, n, SQL_SUCCESS_WITH_INFO},
      {false, true, SQLSMALLINT(n + 1), SQL_SUCCESS},  {false, true, n, SQL_SUCCESS_WITH_INFO},
      {true, true, SQLSMALLINT(n + 1), SQL_SUCCESS},   {true, true, n, SQL_SUCCESS_WITH_INFO},
  };
  for (const fit_case& t : cases) {
    SCOPED_TRACE(testing::Message() << "wide " << t.wide << " SQLError " << t.pop << " length " << t.buffer_length);
    Connected c(TESTDRV3_PATH, 3);
    // The record is queued straight on the statement's head, so its text comes from the manager
    // and no driver call is needed to produce it.
    dm_push_diag(&c.stmt()->head, ss_24000);
    // One element more than the length passed to the call; that last '#' shows a write past the
    // end.
    std::vector<SQLWCHAR> wide(t.buffer_length + 1, L'#');
    std::vector<SQLCHAR> narrow(t.buffer_length + 1, '#');
    SQLWCHAR wstate[6] = {};
    SQLCHAR state[6] = {};
    SQLINTEGER native = -1;
    SQLSMALLINT len = -1;
    SQLRETURN rc;
    if (t.wide)
      rc = t.pop ? SQLErrorW(nullptr, nullptr, c.hstmt, wstate, &native, wide.data(), t.buffer_length, &len)
                 : SQLGetDiagRecW(SQL_HANDLE_STMT, c.hstmt, 1, wstate, &native, wide.data(), t.buffer_length, &len);
    else
      rc = t.pop ? SQLError(nullptr, nullptr, c.hstmt, state, &native, narrow.data(), t.buffer_length, &len)
                 : SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 1, state, &native, narrow.data(), t.buffer_length, &len);
    EXPECT_EQ(rc, t.rc);
    // The length is that of the whole message, 43, also when the text was cut.
    EXPECT_EQ(len, n);
    EXPECT_EQ(native, 0);
    // What fits beside the terminator: all 43 characters for a buffer of 44, the first 42 for one
    // of 43.
    const std::string kept = full.substr(0, size_t(t.buffer_length - 1));
    if (t.wide) {
      // The string is built up to the terminator, so equality also shows that the terminator
      // stands right after the kept text.
      EXPECT_EQ(std::wstring(wide.data()), std::wstring(kept.begin(), kept.end()));
      EXPECT_EQ(wide[t.buffer_length], L'#');
      EXPECT_EQ(std::wstring(wstate), L"24000");
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(narrow.data())), kept);
      EXPECT_EQ(narrow[t.buffer_length], '#');
      EXPECT_STREQ(reinterpret_cast<char*>(state), "24000");
    }
    // SQLError consumed the record; SQLGetDiagRec left it. Past the manager's
    // records the driver, which holds none, answers SQL_NO_DATA.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 1, nullptr, nullptr, nullptr, 0, nullptr),
              t.pop ? SQL_NO_DATA : SQL_SUCCESS);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, c.hstmt, 2, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
  }
}

}  // namespace
