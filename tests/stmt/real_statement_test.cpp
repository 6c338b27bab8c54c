// A statement's whole road through Debian's SQLite and PostgreSQL ODBC drivers,
// both 8-bit drivers, read by an 8-bit and by a wide caller.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include "real_drivers.h"
#include "real_session.h"
#include "stmt/statement.h"

namespace {

using velto_test::postgres_driver;
using velto_test::sqlite_driver;

// The cast is there because ODBC declares its input text non-const. Neither helper copies, so the
// string must live until the call returns.
SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }
SQLWCHAR* wtext(const std::wstring& s) { return const_cast<SQLWCHAR*>(s.c_str()); }

// "Zoë café", then 300 characters, every fourth one outside ASCII.
const std::string name_utf8 = "Zo\xc3\xab caf\xc3\xa9";
const std::wstring name_wide = L"Zo\u00eb caf\u00e9";
std::wstring long_wide() {
  std::wstring w;
  for (int i = 0; i < 300; ++i) w += i % 4 == 3 ? L'\u00e9' : wchar_t(L'a' + i % 26);
  return w;
}
std::string long_utf8() {
  std::string s;
  // The same 300 characters as long_wide take 225 + 75 * 2 = 375 bytes, which fits the
  // VARCHAR(400) column by either count.
  for (int i = 0; i < 300; ++i) s += i % 4 == 3 ? std::string("\xc3\xa9") : std::string(1, char('a' + i % 26));
  return s;
}

// Holds the steps that the SQLite and PostgreSQL fixtures share; a derived fixture opens the
// connection, makes the tables in its own dialect and then calls them. They all work on the one
// stmt_, so each step closes its cursor before the next executes.
class RealStatement : public velto_test::RealSession {
 protected:
  std::string diag() { return diag(SQL_HANDLE_STMT, stmt_); }
  std::string diag(SQLSMALLINT type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    std::string out;
    // Records are numbered from 1, and the loop ends at the first number that has none.
    for (int i = 1; SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, message, 512, &len)); ++i) {
      std::wstring w = std::wstring(state) + L" " + message;
      // Each wide character is cut to one char, so SQLSTATEs and ASCII words stay searchable while
      // other letters do not keep their form.
      out += std::string(w.begin(), w.end()) + "\n";
    }
    return out;
  }
  void run(const std::string& sql) {
    SQLRETURN rc = SQLExecDirect(stmt_, text(sql), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << diag();
    // Leaves the statement ready for the next execution.
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }

  // The table both drivers hold: id, name, note (NULL in row 2).
  void make_table(const std::string& create) {
    // The statement passed in must create the table people with its three columns in the order id,
    // name, note, since the inserts name no columns.
    run(create);
    run("INSERT INTO people VALUES (1, '" + name_utf8 + "', '" + long_utf8() + "')");
    run("INSERT INTO people VALUES (2, 'plain', NULL)");
  }

  // Every column of the current row as 8-bit text and as wide text.
  std::string get_char(SQLUSMALLINT col, SQLLEN* ind) {
    // Larger than the longest value, 375 bytes, so one call reads any column of the test table
    // whole.
    std::vector<char> buf(2048);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_CHAR, buf.data(), buf.size(), ind))) << diag();
    return *ind == SQL_NULL_DATA ? std::string("<null>") : std::string(buf.data());
  }
  std::wstring get_wide(SQLUSMALLINT col, SQLLEN* ind) {
    std::vector<SQLWCHAR> buf(2048);
    // The length is given in bytes, as SQLGetData wants it for wide text too.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_WCHAR, buf.data(), buf.size() * sizeof(SQLWCHAR), ind)))
        << diag();
    return *ind == SQL_NULL_DATA ? std::wstring(L"<null>") : std::wstring(buf.data());
  }
  std::wstring get_wide_in_pieces(SQLUSMALLINT col, size_t chars) {
    // chars counts the terminator, so 7 gives at most 6 characters a piece, and the least that
    // makes progress is 2. The buffer starts zeroed, so a NULL column adds nothing and comes out
    // as an empty string.
    std::vector<SQLWCHAR> buf(chars);
    std::wstring got;
    SQLLEN ind = 0;
    // The limit keeps a driver that never reaches the end of the value from hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
      // Each call on the same column goes on where the last one stopped.
      SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_WCHAR, buf.data(), buf.size() * sizeof(SQLWCHAR), &ind);
      if (rc == SQL_NO_DATA) break;
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diag();
      if (!SQL_SUCCEEDED(rc)) break;
      got += buf.data();
      // SQL_SUCCESS marks the last piece; SQL_SUCCESS_WITH_INFO means that more is to come.
      if (rc == SQL_SUCCESS) break;
    }
    return got;
  }
  std::string get_char_in_pieces(SQLUSMALLINT col, size_t bytes) {
    std::vector<char> buf(bytes);
    std::string got;
    SQLLEN ind = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_CHAR, buf.data(), buf.size(), &ind);
      // An error ends the loop without a failure of its own; the caller sees it as a text that is
      // too short.
      if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
      // A piece may end inside a two-byte character, but the bytes are only joined, so the halves
      // meet again.
      got += buf.data();
      if (rc == SQL_SUCCESS) break;
    }
    return got;
  }

  // Reads the table back, prepared and executed, row by row with SQLFetch.
  void read_back_prepared() {
    ASSERT_EQ(SQLPrepare(stmt_, text("SELECT id, name, note FROM people ORDER BY id"), SQL_NTS), SQL_SUCCESS) << diag();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << diag();
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt_, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 3);
    SQLWCHAR col_name[16];
    SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // The room and the returned length are both in characters here: 16 and 4.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeColW(stmt_, 2, col_name, 16, &len, &type, &size, &digits, &nullable)));
    EXPECT_STREQ(col_name, L"name");
    EXPECT_EQ(len, 4);

    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
    SQLLEN ind = 0;
    EXPECT_EQ(get_char(1, &ind), "1");
    EXPECT_EQ(get_char(2, &ind), name_utf8);
    // Ten bytes for eight characters, since each accented letter takes two.
    EXPECT_EQ(ind, SQLLEN(name_utf8.size()));
    EXPECT_EQ(get_char(3, &ind), long_utf8());
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_EQ(get_wide(1, &ind), L"2");
    EXPECT_EQ(get_wide(2, &ind), L"plain");
    EXPECT_EQ(ind, SQLLEN(5 * sizeof(SQLWCHAR)));
    EXPECT_EQ(get_wide(3, &ind), L"<null>");
    // After a NULL the indicator holds SQL_NULL_DATA and not a length.
    EXPECT_EQ(ind, SQL_NULL_DATA);
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    // Reaching the end of the rows does not close the cursor, and SQLCloseCursor would fail if
    // none were open.
    EXPECT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
  }

  // Reads it again, executed directly from wide text, with SQLFetchScroll,
  // wide values, and values longer than the buffer read in pieces.
  void read_back_direct_wide() {
    // The added x makes the compared name match neither row, so both come back, while the wide
    // statement text still carries accented letters to the driver.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(stmt_, wtext(L"SELECT id, name, note FROM people WHERE name <> '" +
                                                          name_wide + L"x' ORDER BY id"),
                                             SQL_NTS)))
        << diag();
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag();
    SQLLEN ind = 0;
    EXPECT_EQ(get_wide(2, &ind), name_wide);
    EXPECT_EQ(ind, SQLLEN(name_wide.size() * sizeof(SQLWCHAR)));
    // With room for 6 characters a piece, the 300 characters need at least 50 reads.
    EXPECT_EQ(get_wide_in_pieces(3, 7), long_wide());
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(get_char(2, &ind), "plain");
    EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);

    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("SELECT note FROM people WHERE id = 1"), SQL_NTS)));
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    // At most 15 bytes a piece, so at least 25 reads for the 375 bytes.
    EXPECT_EQ(get_char_in_pieces(1, 16), long_utf8());
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }

  // A syntax error reaches the application through SQLGetDiagRecW, widened.
  void syntax_error(const std::string& expected_state) {
    // The accented letter puts a character outside ASCII in the failing statement as well.
    EXPECT_EQ(SQLExecDirectW(stmt_, wtext(L"SELEKT \u00e9 FROM nowhere"), SQL_NTS), SQL_ERROR);
    SQLWCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt_, 1, state, &native, message, 512, &len)));
    std::wstring s(state);
    // An empty expected_state leaves the SQLSTATE unchecked, for a driver whose state the test
    // does not fix.
    if (!expected_state.empty()) {
      EXPECT_EQ(std::string(s.begin(), s.end()), expected_state);
    }
    EXPECT_GT(wcslen(message), 0u);
    EXPECT_GT(len, 0);
    // rfind with position 0 can match only at the very start, so the check is that the message
    // does not begin with the manager's prefix.
    EXPECT_NE(std::wstring(message).rfind(L"[Velto][Driver Manager]", 0), 0u) << "the driver's record, not the manager's";
  }

  // An update and a delete that touch no row: both ran, so each has a row
  // count, and the prepared one runs again.
  void no_row_touched() {
    // The caller must have created the table counted. Its one row holds 1, so a condition of n = 7
    // matches nothing.
    run("INSERT INTO counted VALUES (1)");
    EXPECT_EQ(SQLExecDirect(stmt_, text("UPDATE counted SET n = 2 WHERE n = 7"), SQL_NTS), SQL_NO_DATA) << diag();
    // Starts at -1, so the 0 expected below must have been written by the call.
    SQLLEN rows = -1;
    EXPECT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS) << diag();
    EXPECT_EQ(rows, 0);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(stmt_, text("DELETE FROM counted WHERE n = 7"), SQL_NTS), SQL_SUCCESS) << diag();
    // The second turn shows that SQL_NO_DATA leaves the prepared statement fit to execute again,
    // with no close between the two.
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      EXPECT_EQ(SQLExecute(stmt_), SQL_NO_DATA) << diag();
      // Set back to -1, or the 0 from the turn before would pass unnoticed.
      rows = -1;
      EXPECT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS) << diag();
      EXPECT_EQ(rows, 0);
    }
  }
};

// The test parameter is the ODBC version the application asks for, handed to open.
class Sqlite : public RealStatement, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    VELTO_SKIP_UNLESS_LOADABLE(sqlite_driver);
    // The data source name [lite] is the one open uses, and the database file is inside the
    // sandbox.
    sandbox_.write("odbc.ini", std::string("[lite]\nDriver=") + sqlite_driver + "\nDatabase=" +
                                   sandbox_.path("people.db") + "\n");
    open("lite", "", "", GetParam());
  }
};

// The ODBC 3 application and the ODBC 2 one, which the manager serves
// through the driver's ODBC 2 functions.
INSTANTIATE_TEST_SUITE_P(AppVersion, Sqlite, testing::Values(3, 2));

TEST_P(Sqlite, TableWrittenAndReadBackEveryWay) {
  make_table("CREATE TABLE people (id INTEGER, name VARCHAR(40), note VARCHAR(400))");
  read_back_prepared();
  read_back_direct_wide();
}

// The empty argument means that only the message and its origin are checked.
TEST_P(Sqlite, SyntaxErrorComesBackThroughSQLGetDiagRecW) { syntax_error(""); }

// Characters of two to four bytes, read by a wide caller in pieces too short
// for some of them: every split one comes out whole.
TEST_P(Sqlite, WidePiecesJoinUpCharactersTheDriverSplits) {
  run("CREATE TABLE notes (note VARCHAR(40))");
  // The literal is split before b because b is a hexadecimal digit and would be read as part of
  // the \x80 escape. The value has six characters of 1, 2, 3, 4, 1 and 4 bytes.
  run("INSERT INTO notes VALUES ('a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" "b\xf0\x9f\x98\x80')");
  // One, two and three characters of room beside the terminator.
  for (size_t chars : {2, 3, 4}) {
    SCOPED_TRACE(chars);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("SELECT note FROM notes"), SQL_NTS))) << diag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
    EXPECT_EQ(get_wide_in_pieces(1, chars), L"a\u00e9\u20ac\U0001F600b\U0001F600");
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

// An ODBC 2 application is told SQL_SUCCESS there instead.
TEST_P(Sqlite, ExecutionThatTouchedNoRowHasARowCount) {
  if (GetParam() != 3) GTEST_SKIP() << "SQL_NO_DATA is an ODBC 3 answer";
  run("CREATE TABLE counted (n INTEGER)");
  no_row_touched();
}

// The five-character name "ééééé" (ten bytes) as each function answers a
// wide caller through the 8-bit driver, into room for `chars` characters.
struct wide_answer {
  SQLRETURN rc;
  std::wstring text;
  SQLSMALLINT length;
};

TEST_P(Sqlite, WideNamesComeWholeWhenTheyFitTheCallersBuffer) {
  const std::string name = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  const std::wstring wide = L"\u00e9\u00e9\u00e9\u00e9\u00e9";
  // The double quotes make the accented text an identifier, so it comes back as the column's name.
  run("CREATE TABLE accents (\"" + name + "\" INTEGER)");
  run("INSERT INTO accents VALUES (1)");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("SELECT \"" + name + "\" FROM accents"), SQL_NTS))) << diag();
  const bool odbc3 = GetParam() == 3;
  struct function {
    const char* name;
    // SQLDescribeColW counts in characters and SQLColAttributeW in bytes; the unit lets one set of
    // cases serve both.
    SQLSMALLINT unit;  // of the lengths: 1 characters, else bytes
    std::function<SQLRETURN(SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)> call;
  } functions[] = {
      {"SQLDescribeColW", 1,
       [&](SQLWCHAR* buf, SQLSMALLINT chars, SQLSMALLINT* len) {
         return SQLDescribeColW(stmt_, 1, buf, chars, len, nullptr, nullptr, nullptr, nullptr);
       }},
      {"SQLColAttributeW", SQLSMALLINT(sizeof(SQLWCHAR)),
       [&](SQLWCHAR* buf, SQLSMALLINT chars, SQLSMALLINT* len) {
         // The room arrives in characters and is turned into bytes for these two calls. An ODBC 2
         // application goes through SQLColAttributesW, with its own constant for the name.
         return odbc3 ? SQLColAttributeW(stmt_, 1, SQL_DESC_NAME, buf, SQLSMALLINT(chars * sizeof(SQLWCHAR)), len,
                                         nullptr)
                      : SQLColAttributesW(stmt_, 1, SQL_COLUMN_NAME, buf, SQLSMALLINT(chars * sizeof(SQLWCHAR)), len,
                                          nullptr);
       }},
  };
  for (const function& f : functions) {
    struct expected {
      // The room includes the terminator: 6 is the exact fit for five characters, 5 leaves four of
      // them and 2 leaves one.
      SQLSMALLINT chars;
      SQLRETURN rc;
      std::wstring text;
    } cases[] = {{6, SQL_SUCCESS, wide}, {40, SQL_SUCCESS, wide}, {5, SQL_SUCCESS_WITH_INFO, wide.substr(0, 4)},
                 {2, SQL_SUCCESS_WITH_INFO, wide.substr(0, 1)}};
    for (const expected& e : cases) {
      SCOPED_TRACE(testing::Message() << f.name << " room for " << e.chars);
      SQLWCHAR buf[64];
      // Filling the buffer with a known character shows afterwards whether the element just past
      // the stated room was touched.
      std::fill(std::begin(buf), std::end(buf), SQLWCHAR(L'#'));
      SQLSMALLINT len = -1;
      EXPECT_EQ(f.call(buf, e.chars, &len), e.rc) << diag();
      EXPECT_EQ(std::wstring(buf), e.text);
      EXPECT_EQ(buf[e.chars], SQLWCHAR(L'#')) << "written past the buffer";
      // The length is that of the whole name even when the text was cut, so a caller can tell how
      // much room it needs.
      EXPECT_EQ(len, 5 * f.unit);
      if (e.rc == SQL_SUCCESS_WITH_INFO) {
        // 01004 is the truncation warning. The second diag() is evaluated only if the check fails,
        // so the first one gets to read the record.
        EXPECT_NE(diag().find("01004"), std::string::npos) << diag();
      }
    }
  }
}

// The driver's message, widened, in the caller's characters; with a buffer of
// no room the driver still tells the length. The driver hands each record out
// once: every read follows a failure of its own.
TEST_P(Sqlite, WideDiagnosticMessageComesWholeWhenItFits) {
  if (GetParam() != 3) GTEST_SKIP() << "an ODBC 2 application reads the driver's records through SQLError";
  auto read = [&](SQLWCHAR* buf, SQLSMALLINT chars, SQLSMALLINT* len) {
    // The table does not exist, and its accented name is expected back in the driver's message.
    EXPECT_EQ(SQLExecDirect(stmt_, text("SELECT * FROM \"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\""), SQL_NTS), SQL_ERROR);
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    return SQLGetDiagRecW(SQL_HANDLE_STMT, stmt_, 1, state, &native, buf, chars, len);
  };
  SQLWCHAR buf[512];
  SQLSMALLINT full = 0;
  // A first read with ample room gives the message and length that the tighter reads are measured
  // against.
  ASSERT_EQ(read(buf, 512, &full), SQL_SUCCESS);
  const std::wstring message(buf);
  EXPECT_NE(message.find(L"\u00e9\u00e9\u00e9\u00e9\u00e9"), std::wstring::npos);
  EXPECT_EQ(size_t(full), message.size()) << "characters, not the driver's bytes";

  SQLSMALLINT len = -1;
  // The exact fit: every character and the terminator.
  EXPECT_EQ(read(buf, SQLSMALLINT(full + 1), &len), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(buf), message);
  EXPECT_EQ(len, full);
  // One less than the fit: the last character gives way to the terminator, yet len still tells the
  // full length.
  EXPECT_EQ(read(buf, full, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::wstring(buf), message.substr(0, size_t(full - 1)));
  EXPECT_EQ(len, full);
  len = -1;
  EXPECT_TRUE(SQL_SUCCEEDED(read(nullptr, 0, &len)));
  // Only a lower bound is asked for here: a caller that allocates by this answer must be able to
  // hold the message, and a larger number does no harm.
  EXPECT_GE(len, full) << "enough room for the message";
}

// Asked for the length alone, the driver is given no buffer, and answers it.
TEST_P(Sqlite, WideLengthAloneAcrossKinds) {
  // The name is set before the execution, which opens the cursor that bears it.
  ASSERT_EQ(SQLSetCursorNameW(stmt_, wtext(L"named"), SQL_NTS), SQL_SUCCESS) << diag();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("SELECT 1 AS five5"), SQL_NTS))) << diag();
  SQLSMALLINT len = -1;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetCursorNameW(stmt_, nullptr, 0, &len))) << diag();
  // Both names have five characters. The cursor name and SQLDescribeColW answer 5, a count of
  // characters, while SQLColAttributeW between them answers in bytes.
  EXPECT_EQ(len, 5);
  len = -1;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttributeW(stmt_, 1, SQL_DESC_NAME, nullptr, 0, &len, nullptr))) << diag();
  EXPECT_EQ(len, SQLSMALLINT(5 * sizeof(SQLWCHAR)));
  len = -1;
  EXPECT_EQ(SQLDescribeColW(stmt_, 1, nullptr, 0, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS) << diag();
  EXPECT_EQ(len, 5);
}

// Runs the same shared steps as the SQLite fixture, but against the server that the VELTO_PG_
// variables give the login for.
class Postgres : public RealStatement {
 protected:
  void SetUp() override {
    VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
    sandbox_.write("odbc.ini", velto_test::postgres_data_source());
    open("pg", std::getenv("VELTO_PG_USER"), std::getenv("VELTO_PG_PASSWORD"));
  }
};

TEST_F(Postgres, TableWrittenAndReadBackEveryWay) {
  make_table("CREATE TEMPORARY TABLE people (id INTEGER, name VARCHAR(40), note VARCHAR(400))");
  read_back_prepared();
  read_back_direct_wide();
}

TEST_F(Postgres, BatchGivesOneResultAfterTheOther) {
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("SELECT 1; SELECT 'two'"), SQL_NTS))) << diag();
  SQLLEN ind = 0;
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(get_char(1, &ind), "1");
  // SQLMoreResults drops what is left of the current result and moves to the next, whose rows then
  // need a fetch of their own.
  ASSERT_EQ(SQLMoreResults(stmt_), SQL_SUCCESS) << diag();
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
  EXPECT_EQ(get_wide(1, &ind), L"two");
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
}

// A batch whose first statement gives no rows: the rows of the next are read.
TEST_F(Postgres, BatchOfARowCountThenRows) {
  run("CREATE TEMPORARY TABLE counted (n INTEGER)");
  run("INSERT INTO counted VALUES (1)");
  // The update raises n from 1 to 2 and is the current result after the execution, so its row
  // count is asked for before moving on.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("UPDATE counted SET n = n + 1; SELECT n FROM counted"), SQL_NTS)))
      << diag();
  SQLLEN rows = 0;
  EXPECT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS) << diag();
  EXPECT_EQ(rows, 1);
  ASSERT_EQ(SQLMoreResults(stmt_), SQL_SUCCESS) << diag();
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
  SQLLEN ind = 0;
  // Reading 2 shows that the second statement ran after the update.
  EXPECT_EQ(get_char(1, &ind), "2");
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
  // The end of the rows and the end of the results are told apart, each with its own SQL_NO_DATA.
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
}

// 42601 is the SQLSTATE PostgreSQL gives for a syntax error.
TEST_F(Postgres, SyntaxErrorComesBackThroughSQLGetDiagRecW) { syntax_error("42601"); }

TEST_F(Postgres, ExecutionThatTouchedNoRowHasARowCount) {
  run("CREATE TEMPORARY TABLE counted (n INTEGER)");
  no_row_touched();
}

}  // namespace
