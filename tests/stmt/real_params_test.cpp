// Parameters, data at execution and column binding through Debian's SQLite
// and PostgreSQL ODBC drivers, both 8-bit drivers, for 8-bit and wide callers:
// every value goes in and comes back byte for byte.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diag_records.h"
#include "real_drivers.h"
#include "real_session.h"
#include "stmt/statement.h"

namespace {

using velto_test::postgres_driver;
using velto_test::sqlite_driver;

// The ODBC calls take non-const pointers, hence the cast. The pointer is borrowed from the string,
// so with a temporary argument it is good only until the end of the full expression that makes the
// call.
SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }
SQLWCHAR* wtext(const std::wstring& s) { return const_cast<SQLWCHAR*>(s.c_str()); }

// Text of about `bytes` bytes in UTF-8: ASCII with characters of two, three
// and four bytes among it, and its wide form.
std::string utf8_text(size_t bytes) {
  // One round of the five parts is 12 + 2 + 3 + 4 + 1 = 22 bytes but only 16 characters, so a byte
  // count can't pass for a character count in what is built from it.
  static const char* const parts[] = {"plain ascii ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\n"};
  std::string s;
  // Whole parts are added until the size is reached, so no character is cut and the result may run
  // over by up to 11 bytes. For 1 << 20 it comes out exact: 47662 rounds make 1048564 bytes and
  // one more "plain ascii " makes 1048576.
  for (size_t i = 0; s.size() < bytes; ++i) s += parts[i % 5];
  return s;
}
std::wstring widened(const std::string& utf8) {
  // No character takes less than one byte, so the byte count is always room enough for the wide
  // form; it is cut to the real length afterwards.
  std::wstring w(utf8.size(), L'\0');
  // mbstowcs decodes by the process locale, which therefore has to be a UTF-8 one. On bytes it
  // can't decode it returns size_t(-1), and resize then throws instead of giving a short string.
  w.resize(mbstowcs(w.data(), utf8.c_str(), w.size()));
  return w;
}

// The test parameter is the driver's name, so each test body runs once for each driver and asks
// postgres() where the two differ. The statement stmt_, the sandbox_ directory and open() come
// from RealSession.
class RealParams : public velto_test::RealSession, public testing::WithParamInterface<const char*> {
 protected:
  // Compared as strings, since == on two const char* would compare addresses.
  bool postgres() const { return std::string(GetParam()) == postgres_driver; }

  void SetUp() override {
    // A driver that can't be loaded skips the test before any file is written or connection
    // opened.
    VELTO_SKIP_UNLESS_LOADABLE(GetParam());
    if (postgres()) {
      sandbox_.write("odbc.ini", velto_test::postgres_data_source());
      open("pg", std::getenv("VELTO_PG_USER"), std::getenv("VELTO_PG_PASSWORD"));
    } else {
      // The section name [db] is the data source name passed to open below, and the two must stay
      // the same. The database file lies in the sandbox.
      sandbox_.write("odbc.ini", std::string("[db]\nDriver=") + sqlite_driver + "\nDatabase=" +
                                     sandbox_.path("params.db") + "\n");
      open("db", "", "");
    }
  }

  std::string diag() {
    // Joins the statement's records, one a line, for failure messages and for searching by
    // SQLSTATE.
    std::string out;
    for (const auto& r : velto_test::diag_records(SQL_HANDLE_STMT, stmt_, false)) out += r.state + " " + r.message + "\n";
    return out;
  }
  std::string sqlstate() {
    // Looks at the first record only; with no record to read, the answer is an empty string, which
    // equals none of the expected states.
    velto_test::diag_record r;
    return velto_test::read_record(SQL_HANDLE_STMT, stmt_, 1, &r) ? r.state : "";
  }
  void run(const std::string& sql) {
    // SQL_SUCCEEDED lets SQL_SUCCESS_WITH_INFO through but not SQL_NO_DATA. A failed ASSERT here
    // leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text(sql), SQL_NTS))) << sql << ": " << diag();
    // Closing the cursor frees the statement for its next execution; parameter and column bindings
    // stay as they are.
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  void create(const std::string& columns) {
    // On PostgreSQL the table is temporary and goes with the session, so the fixed name t can't
    // collide with a table left by an earlier run.
    run(std::string(postgres() ? "CREATE TEMPORARY TABLE" : "CREATE TABLE") + " t (" + columns + ")");
  }
  void select(const std::string& sql) {
    // A result left open by an earlier select would make the next execution fail with a cursor
    // state error. Unlike run, this leaves its own result open for the caller to fetch.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text(sql), SQL_NTS))) << sql << ": " << diag();
  }
  SQLLEN count_rows() {
    select("SELECT COUNT(*) FROM t");
    // Stays -1 if the fetch or the read fails, so a failure can't look like an empty table.
    SQLINTEGER n = -1;
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return n;
  }
  std::string get_char(SQLUSMALLINT col, SQLLEN* ind) {
    // Room for 511 bytes and the terminator. A longer value would be cut and still pass the check,
    // so this is for short columns only; ind must not be null, as it is read below.
    std::vector<char> buf(512);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_CHAR, buf.data(), SQLLEN(buf.size()), ind))) << diag();
    return *ind == SQL_NULL_DATA ? "<null>" : std::string(buf.data());
  }
  std::wstring get_wide(SQLUSMALLINT col, SQLLEN* ind) {
    std::vector<SQLWCHAR> buf(512);
    // The buffer length is in bytes even for wide text, hence the multiplication; giving 512 would
    // offer the driver a fraction of the room.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_WCHAR, buf.data(), SQLLEN(buf.size() * sizeof(SQLWCHAR)),
                                         ind)))
        << diag();
    return *ind == SQL_NULL_DATA ? L"<null>" : std::wstring(buf.data());
  }
};

INSTANTIATE_TEST_SUITE_P(Drivers, RealParams, testing::Values(sqlite_driver, postgres_driver),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // The suffix becomes part of the test name, where gtest allows only
                           // letters, digits and underscores, so a driver path could not serve as
                           // it is.
                           return std::string(info.param) == postgres_driver ? "postgres" : "sqlite";
                         });

// One row a kind of caller: integers of three sizes, a double, 8-bit text,
// wide text and a NULL, bound once and executed with new values each time.
TEST_P(RealParams, EveryCommonTypeGoesInAndComesBack) {
  // The two databases spell the type of the double column differently; the rest of the table is
  // the same.
  create(std::string("id INTEGER, small SMALLINT, big BIGINT, d ") + (postgres() ? "DOUBLE PRECISION" : "DOUBLE") +
         ", name VARCHAR(40), wname VARCHAR(40), note VARCHAR(40)");
  // SQLBindParameter stores the addresses of these variables, and they are read at SQLExecute.
  // They are declared outside the loops so that they outlive every execution that uses them.
  SQLINTEGER id = 0;
  SQLSMALLINT small = 0;
  SQLBIGINT big = 0;
  SQLDOUBLE d = 0;
  char name[41] = "";
  SQLWCHAR wname[41] = L"";
  SQLLEN name_ind = SQL_NTS, wname_ind = SQL_NTS, null_ind = SQL_NULL_DATA;
  char note[8] = "unused";
  for (bool wide_caller : {false, true}) {
    SCOPED_TRACE(wide_caller ? "wide caller" : "8-bit caller");
    // Drops the bindings of the previous caller's round before the statement is prepared anew.
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    const std::string insert = "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)";
    ASSERT_EQ(wide_caller ? SQLPrepareW(stmt_, wtext(widened(insert)), SQL_NTS) : SQLPrepare(stmt_, text(insert), SQL_NTS),
              SQL_SUCCESS)
        << diag();
    // Without an indicator a fixed-size parameter is simply taken as not null, so the numbers pass
    // nullptr.
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &small, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name, sizeof name, &name_ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 6, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR, 40, 0, wname, sizeof wname,
                               &wname_ind),
              SQL_SUCCESS);
    // The indicator alone makes this a NULL; the text in note must not reach the table.
    ASSERT_EQ(SQLBindParameter(stmt_, 7, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, note, sizeof note, &null_ind),
              SQL_SUCCESS);
    for (int i = 0; i < 3; ++i) {
      // Ids are 0 to 2 for the 8-bit caller and 10 to 12 for the wide one, so the reading loop
      // gets i back as id % 10.
      id = (wide_caller ? 10 : 0) + i;
      // The values need their full types: -300 does not fit one byte and 5000000000 does not fit
      // 32 bits. The doubles 0.25, 1.25 and 2.25 are exact in binary, so they can be compared with
      // == later.
      small = SQLSMALLINT(-300 - i);
      big = 5000000000LL + i;
      d = 0.25 + i;
      snprintf(name, sizeof name, "Zo\xc3\xab %d", i);
      swprintf(wname, 41, L"caf\u00e9 \u20ac\U0001F600 %d", i);
      // Both ways of giving a length are used: a terminated string, and for i == 1 a count in
      // bytes. The text has 9 characters, so with a four-byte SQLWCHAR that is 36.
      wname_ind = i == 1 ? SQLLEN(wcslen(wname) * sizeof(SQLWCHAR)) : SQL_NTS;
      const SQLLEN wname_ind_was = wname_ind;
      ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag();
      // The application's wide value is its own again after each execution.
      EXPECT_EQ(wname_ind, wname_ind_was);
      EXPECT_EQ(std::wstring(wname).substr(0, 4), L"caf\u00e9");
    }
  }

  // The wname column is selected twice, because it is read once as wide text and once as 8-bit
  // text, and a second SQLGetData on one column would continue the first.
  select("SELECT id, small, big, d, name, wname, note, wname FROM t ORDER BY id");
  for (int id_expected : {0, 1, 2, 10, 11, 12}) {
    SCOPED_TRACE(id_expected);
    // For id 12, i is 2, so the row must hold -302, 5000000002 and 2.25.
    const int i = id_expected % 10;
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
    SQLINTEGER got_id = -1;
    SQLSMALLINT got_small = 0;
    SQLBIGINT got_big = 0;
    SQLDOUBLE got_d = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &got_id, 0, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_SSHORT, &got_small, 0, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_SBIGINT, &got_big, 0, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt_, 4, SQL_C_DOUBLE, &got_d, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(got_id, id_expected);
    EXPECT_EQ(got_small, -300 - i);
    EXPECT_EQ(got_big, 5000000000LL + i);
    EXPECT_EQ(got_d, 0.25 + i);
    EXPECT_EQ(get_char(5, &ind), "Zo\xc3\xab " + std::to_string(i));
    EXPECT_EQ(get_wide(6, &ind), L"caf\u00e9 \u20ac\U0001F600 " + std::to_wstring(i));
    EXPECT_EQ(get_char(7, &ind), "<null>");
    // Wide text went in and 8-bit text is asked for: the stored bytes must be plain UTF-8.
    EXPECT_EQ(get_char(8, &ind), "caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80 " + std::to_string(i));
  }
  // Six executions made six rows and no more.
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

// Three rows of parameters at once, the wide ones narrowed row by row.
TEST_P(RealParams, ParameterArrayInsertsEveryRow) {
  create("id INTEGER, name VARCHAR(20)");
  SQLULEN processed = 0;
  // From here on one execution takes three sets of parameters from the bound arrays, and the
  // driver reports through processed how many it went through.
  ASSERT_EQ(SQLParamOptions(stmt_, 3, &processed), SQL_SUCCESS) << diag();
  SQLINTEGER ids[3] = {1, 2, 3};
  SQLWCHAR names[3][8] = {L"\u00e9t\u00e9", L"plain", L"\u20ac\u20ac"};
  // One indicator a row: the middle one gives its length in bytes, the outer two are terminated
  // strings.
  SQLLEN name_ind[3] = {SQL_NTS, 5 * sizeof(SQLWCHAR), SQL_NTS};
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
  // For an array the buffer length is also the step from one row to the next: row r starts at
  // names + r, which is r * 8 characters on.
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR, 20, 0, names, sizeof names[0],
                             name_ind),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("INSERT INTO t VALUES (?, ?)"), SQL_NTS))) << diag();
  EXPECT_EQ(processed, 3u);
  // Narrowing must not be done in the caller's own array; the last row shows it still wide.
  EXPECT_STREQ(names[2], L"\u20ac\u20ac");
  // The array size belongs to the statement and outlasts the execution, so it is set back to 1
  // before the statement is used for a query.
  ASSERT_EQ(SQLParamOptions(stmt_, 1, &processed), SQL_SUCCESS);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);

  select("SELECT id, name FROM t ORDER BY id");
  for (const wchar_t* expected : {L"\u00e9t\u00e9", L"plain", L"\u20ac\u20ac"}) {
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
    SQLLEN ind = 0;
    EXPECT_EQ(get_wide(2, &ind), expected);
  }
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

// A 1 MB text sent in pieces, 8-bit and wide, comes back byte for byte.
TEST_P(RealParams, OneMegabyteSentInPiecesComesBackWhole) {
  create("id INTEGER, body TEXT");
  const std::string body = utf8_text(1 << 20);
  const std::wstring wide_body = widened(body);
  ASSERT_GE(body.size(), size_t(1) << 20);
  SQLINTEGER id = 0;
  SQLLEN body_ind = 0;
  // Its value is never used: the address is the mark bound in place of a buffer, and SQLParamData
  // hands it back to say which parameter wants data.
  int token = 0;
  // Bound once for both rounds; only the value of id changes between them.
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide pieces" : "8-bit pieces");
    id = wide ? 2 : 1;
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, wide ? SQL_C_WCHAR : SQL_C_CHAR, SQL_LONGVARCHAR,
                               body.size(), 0, &token, 0, &body_ind),
              SQL_SUCCESS);
    // The length the application sends, in its own units; the SQLite driver
    // takes text in more than one piece only when it is told the length.
    body_ind = SQL_LEN_DATA_AT_EXEC(SQLLEN(wide ? wide_body.size() * sizeof(SQLWCHAR) : body.size()));
    // Nothing is inserted yet: SQL_NEED_DATA says that a parameter is still to be sent. The first
    // SQLParamData then names it, the pieces follow, and a last SQLParamData completes the
    // execution.
    ASSERT_EQ(SQLExecDirect(stmt_, text("INSERT INTO t VALUES (?, ?)"), SQL_NTS), SQL_NEED_DATA) << diag();
    SQLPOINTER named = nullptr;
    ASSERT_EQ(SQLParamData(stmt_, &named), SQL_NEED_DATA) << diag();
    EXPECT_EQ(named, &token);
    // Pieces of an odd number of bytes: characters are split between them.
    const char* bytes = wide ? reinterpret_cast<const char*>(wide_body.data()) : body.data();
    const size_t total = wide ? wide_body.size() * sizeof(SQLWCHAR) : body.size();
    // The 1048576 bytes of 8-bit text go in 16 pieces, the last of 65521 bytes. In the wide form
    // 65537 is 4 * 16384 + 1, so the first piece ends one byte into a character.
    for (size_t at = 0; at < total; at += 65537) {
      const size_t n = std::min<size_t>(65537, total - at);
      ASSERT_EQ(SQLPutData(stmt_, const_cast<char*>(bytes + at), SQLLEN(n)), SQL_SUCCESS) << at << ": " << diag();
    }
    // SQL_SUCCESS rather than SQL_NEED_DATA: no other parameter waits, and the row is now
    // inserted.
    ASSERT_EQ(SQLParamData(stmt_, &named), SQL_SUCCESS) << diag();
  }

  // Read back whole: as 8-bit text, and as wide text (whose buffer must hold
  // four bytes for each 8-bit byte the driver hands the manager).
  select("SELECT id, body FROM t ORDER BY id");
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
  std::vector<char> narrow(body.size() + 1);
  SQLLEN ind = 0;
  // Plain SQL_SUCCESS matters here, since a value cut short would give SQL_SUCCESS_WITH_INFO.
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, narrow.data(), SQLLEN(narrow.size()), &ind), SQL_SUCCESS) << diag();
  EXPECT_EQ(ind, SQLLEN(body.size()));
  // EXPECT_TRUE on the comparison keeps a mismatch from printing two texts of a megabyte each.
  EXPECT_TRUE(std::string(narrow.data()) == body);
  // The second row is the one sent in wide pieces.
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
  std::vector<SQLWCHAR> wide(body.size() + 1);
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_WCHAR, wide.data(), SQLLEN(wide.size() * sizeof(SQLWCHAR)), &ind), SQL_SUCCESS)
      << diag();
  EXPECT_EQ(ind, SQLLEN(wide_body.size() * sizeof(SQLWCHAR)));
  EXPECT_TRUE(std::wstring(wide.data()) == wide_body);
}

// The same rows fetched a rowset at a time into bound columns, column-wise
// and row-wise, as 8-bit and as wide text.
TEST_P(RealParams, BoundColumnsFetchRowsetsEitherWay) {
  create("id INTEGER, name VARCHAR(20)");
  const wchar_t* names[] = {L"\u00e9t\u00e9", L"plain", L"\u20ac\U0001F600", L"", L"z"};
  for (int i = 0; i < 5; ++i) {
    // id, name and ind live for one turn of the loop only, so the bindings are reset at the start
    // of each turn and once more after the loop; otherwise the statement would keep addresses of
    // dead variables.
    SQLINTEGER id = i + 1;
    SQLWCHAR name[8];
    wcscpy(name, names[i]);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    // The fourth row becomes NULL whatever name holds, which is why its entry in names is empty.
    SQLLEN ind = i == 3 ? SQL_NULL_DATA : SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR, 20, 0, name, sizeof name, &ind),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("INSERT INTO t VALUES (?, ?)"), SQL_NTS))) << diag();
  }
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);

  // Checks one fetched row in both forms; the id picks the expected name, names[id - 1].
  auto expect_row = [&](SQLINTEGER id, const SQLWCHAR* wide, SQLLEN wide_ind, const char* narrow, SQLLEN narrow_ind) {
    SCOPED_TRACE(id);
    const int i = id - 1;
    // For a NULL only the indicator means anything, so the buffers are not looked at.
    if (i == 3) {
      EXPECT_EQ(wide_ind, SQL_NULL_DATA);
      EXPECT_EQ(narrow_ind, SQL_NULL_DATA);
      return;
    }
    EXPECT_STREQ(wide, names[i]);
    // Both lengths are in bytes. For the third name, two characters, the wide one is 8 with a
    // four-byte SQLWCHAR and the 8-bit one is 3 + 4 = 7.
    EXPECT_EQ(wide_ind, SQLLEN(wcslen(names[i]) * sizeof(SQLWCHAR)));
    char expected[32];
    wcstombs(expected, names[i], sizeof expected);
    EXPECT_STREQ(narrow, expected);
    EXPECT_EQ(narrow_ind, SQLLEN(strlen(expected)));
  };

  // Column-wise.
  select("SELECT id, name, name FROM t ORDER BY id");
  // Each fetch now fills up to three rows, so every array bound below needs three elements.
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(3), 0), SQL_SUCCESS) << diag();
  SQLINTEGER ids[3];
  SQLWCHAR wide[3][8];
  char narrow[3][32];
  SQLLEN id_ind[3], wide_ind[3], narrow_ind[3];
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, ids, 0, id_ind), SQL_SUCCESS) << diag();
  // In column-wise binding the buffer length is the step between rows, so it is the size of one
  // element and not of the whole array.
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_WCHAR, wide, sizeof wide[0], wide_ind), SQL_SUCCESS) << diag();
  ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, narrow, sizeof narrow[0], narrow_ind), SQL_SUCCESS) << diag();
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag();
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(ids[r], r + 1);
    expect_row(ids[r], wide[r], wide_ind[r], narrow[r], narrow_ind[r]);
  }
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag();
  // Five rows in rowsets of three leave two for the second fetch; the third slot still holds old
  // data and is not read.
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(ids[r], r + 4);
    expect_row(ids[r], wide[r], wide_ind[r], narrow[r], narrow_ind[r]);
  }
  EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
  // Drops the column-wise bindings before the same columns are bound to the structures.
  SQLFreeStmt(stmt_, SQL_UNBIND);

  // Row-wise.
  struct row {
    SQLINTEGER id;
    SQLLEN id_ind;
    SQLWCHAR wide[8];
    SQLLEN wide_ind;
    char narrow[32];
    SQLLEN narrow_ind;
  } rows[3];
  select("SELECT id, name, name FROM t ORDER BY id");
  // From here the driver steps by sizeof(row), padding included, for values and indicators alike.
  // Only the addresses in rows[0] are bound; row r is found r * sizeof(row) bytes further on. The
  // rowset size of three set above still holds.
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, SQLPOINTER(sizeof(row)), 0), SQL_SUCCESS) << diag();
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].id_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_WCHAR, rows[0].wide, sizeof rows[0].wide, &rows[0].wide_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, rows[0].narrow, sizeof rows[0].narrow, &rows[0].narrow_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag();
  for (const row& r : rows) expect_row(r.id, r.wide, r.wide_ind, r.narrow, r.narrow_ind);
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag();
  // Again only two rows are left, so rows[2] is not checked.
  expect_row(rows[0].id, rows[0].wide, rows[0].wide_ind, rows[0].narrow, rows[0].narrow_ind);
  expect_row(rows[1].id, rows[1].wide, rows[1].wide_ind, rows[1].narrow, rows[1].narrow_ind);
}

// A wide output parameter: the 8-bit text the driver writes is widened in
// place, and the wide input beside it is the application's own again.
TEST_P(RealParams, WideOutputParameterComesBackWide) {
  if (!postgres()) GTEST_SKIP() << "the SQLite driver has no output parameters";
  SQLWCHAR out[16] = L"";
  SQLLEN out_ind = 0;
  SQLWCHAR in[16] = L"\u00c9T\u00c9 \u20ac";
  SQLLEN in_ind = SQL_NTS;
  // The first marker is the function's return value. The 15 characters of the column size and a
  // terminator fill the 16 elements of out.
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_VARCHAR, 15, 0, out, sizeof out, &out_ind),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR, 15, 0, in, sizeof in, &in_ind),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(stmt_, wtext(L"{? = call lower(?)}"), SQL_NTS))) << diag();
  EXPECT_STREQ(out, L"\u00e9t\u00e9 \u20ac");
  // Five characters come back, so the length is five wide characters in bytes, not the 9 bytes the
  // same text has in UTF-8.
  EXPECT_EQ(out_ind, SQLLEN(5 * sizeof(SQLWCHAR)));
  EXPECT_STREQ(in, L"\u00c9T\u00c9 \u20ac");
  EXPECT_EQ(in_ind, SQL_NTS);
}

// Bad input gets a diagnostic and changes nothing: the table keeps its row
// and the statement goes on working.
TEST_P(RealParams, BadInputChangesNoData) {
  create("id INTEGER, name VARCHAR(5)");
  run("INSERT INTO t VALUES (1, 'kept')");
  char value[16] = "x";
  SQLLEN ind = SQL_NTS;
  // Parameters are counted from 1, so 0 is refused. The S1 states expected here are the ODBC 2
  // form of the HY class.
  EXPECT_EQ(SQLBindParameter(stmt_, 0, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0, value, 0, &ind), SQL_ERROR);
  EXPECT_EQ(sqlstate(), "S1093");
  EXPECT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, 12, SQL_VARCHAR, 5, 0, value, 0, &ind), SQL_ERROR);
  EXPECT_EQ(sqlstate(), "S1003");
  // No execution is waiting for data, so sending a piece is a call out of order.
  EXPECT_EQ(SQLPutData(stmt_, value, 1), SQL_ERROR);
  EXPECT_EQ(sqlstate(), "S1010");
  select("SELECT name FROM t");
  // A negative buffer length is refused, and so is the unknown C type after it; neither leaves a
  // binding behind.
  EXPECT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, value, -1, &ind), SQL_ERROR);
  EXPECT_EQ(sqlstate(), "S1090");
  EXPECT_EQ(SQLBindCol(stmt_, 1, 12, value, sizeof value, &ind), SQL_ERROR);
  EXPECT_EQ(sqlstate(), "S1003");
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  // Had one of the refused calls bound value, the fetch would have written "kept" over it.
  EXPECT_STREQ(value, "x");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(count_rows(), 1);

  if (postgres()) {
    // A value longer than its column is the server's to refuse, 8-bit or wide.
    SQLINTEGER id = 2;
    SQLWCHAR wide[16] = L"much too long";
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    for (bool is_wide : {false, true}) {
      // 13 characters against a column of 5; with the terminator they fit the 16 bytes of value.
      // The indicator is set to SQL_NTS only if the driver reads it so, as the buffer length
      // passed below is 0.
      strcpy(value, "much too long");
      ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, is_wide ? SQL_C_WCHAR : SQL_C_CHAR, SQL_VARCHAR, 5, 0,
                                 is_wide ? static_cast<SQLPOINTER>(wide) : value, 0, &ind),
                SQL_SUCCESS);
      EXPECT_EQ(SQLExecDirect(stmt_, text("INSERT INTO t VALUES (?, ?)"), SQL_NTS), SQL_ERROR);
      // 22001 is the SQLSTATE for character data too long for its column.
      EXPECT_NE(diag().find("22001"), std::string::npos) << diag();
    }
    EXPECT_STREQ(wide, L"much too long");
    // Both refused inserts left the table with its one row.
    EXPECT_EQ(count_rows(), 1);
  }
}

}  // namespace
