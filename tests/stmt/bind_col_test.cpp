// SQLBindCol: its refusals, what the driver is bound with, the statement's
// wide bindings, and the widening of wide columns on an 8-bit driver after
// each fetch, column-wise and row-wise.
#include <cstring>
#include <cwchar>
#include <string>

#include "connected.h"

namespace {

using velto_test::Connected;

// Runs SQLBindCol and the fetch calls against the test drivers and checks three places: the
// driver's log, the statement's wide_bindings list and the caller's buffers. A wide column on an
// 8-bit driver is bound there as SQL_C_CHAR over the caller's own buffer and recorded in the list;
// a later fetch walks that record to widen the text in place and rewrite the indicator in bytes.
// The list therefore has to follow later binds and unbinds, or a fetch would rewrite memory the
// application has taken back. Tests build their own Connected, so neither bindings nor scripted
// results pass between them.
struct check_case {
  const char* what;
  SQLSMALLINT c_type;
  SQLLEN buffer_length;
  int32_t state;
  int32_t pending;
  const char* sqlstate;  // "" when the driver gets the binding
};

// The table's first row is wrong twice, with C type 12 and length -1, and expects S1003, which
// shows that the C type is checked before the length. The fetched state appears twice: refused
// while a fetch is still pending, accepted once nothing is.
TEST(BindCol, ChecksComeInTheirOrderAndBindNothingWhenRefused) {
  const check_case cases[] = {
      {"C type", 12, -1, st_prepared, 0, "S1003"},
      {"negative buffer length", SQL_C_CHAR, -1, st_prepared, 0, "S1090"},
      {"can put", SQL_C_CHAR, 8, st_can_put, 0, "S1010"},
      {"must put", SQL_C_CHAR, 8, st_must_put, 0, "S1010"},
      {"a call still executing", SQL_C_CHAR, 8, st_fetched, dmf_SQLFetch, "S1010"},
      {"need data", SQL_C_CHAR, 8, st_need_data, 0, ""},
      {"fetched", SQL_C_WCHAR, 8, st_fetched, 0, ""},
  };
  for (const check_case& t : cases) {
    SCOPED_TRACE(t.what);
    Connected c(TESTDRV3_PATH, 3);
    // The state is written straight into the record, with no real call leading to it, so the
    // checks are seen alone.
    c.stmt()->state = t.state;
    c.stmt()->async_fn = t.pending;
    char buffer[8];
    SQLLEN ind = 0;
    SQLRETURN rc = SQLBindCol(c.hstmt, 1, t.c_type, buffer, t.buffer_length, &ind);
    // Put back at rest before the diagnostics are read and before c is destroyed, so that its
    // disconnect can drop the statement.
    c.stmt()->async_fn = 0;
    c.stmt()->state = st_allocated;
    if (*t.sqlstate == '\0') {
      EXPECT_EQ(rc, SQL_SUCCESS);
      EXPECT_TRUE(c.driver.called("SQLBindCol"));
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(c.state(), t.sqlstate);
      EXPECT_FALSE(c.driver.called("SQLBindCol"));
      EXPECT_EQ(c.stmt()->wide_bindings, nullptr);
    }
  }
}

// Counts by walking the list, so a rebind that added a second node for a column would show as a
// higher number.
size_t wide_entries(const statement_rec* s) {
  size_t n = 0;
  for (const wide_binding* b = s->wide_bindings; b != nullptr; b = b->next) ++n;
  return n;
}

// Follows one statement's list through a whole life: two columns recorded, one replaced, both
// removed by different means, then three cases that must leave it empty.
TEST(BindCol, WideColumnsOnAnEightBitDriverAreBoundAsEightBitAndRecorded) {
  Connected c(TESTDRV3_PATH, 3);
  SQLWCHAR first[100], second[100];
  SQLLEN ind = 0;
  ASSERT_EQ(SQLBindCol(c.hstmt, 2, SQL_C_WCHAR, first, 400, &ind), SQL_SUCCESS);
  // SQL_C_CHAR is 1. Only the type is changed on the way: the driver still gets the caller's
  // address and the full 400 bytes, because the widening happens later in that same buffer.
  EXPECT_EQ(c.driver.arg("SQLBindCol", "ctype"), "1");
  EXPECT_EQ(c.driver.arg("SQLBindCol", "buflen"), "400");
  EXPECT_EQ(c.driver.arg("SQLBindCol", "target"), velto_test::TestDriver::ptr(first));
  ASSERT_EQ(SQLBindCol(c.hstmt, 3, SQL_C_WCHAR, second, 400, &ind), SQL_SUCCESS);
  // Column 2 is bound a second time, so its node is updated where it stands: the count stays at 2
  // and column 2 is still at the head, now with the new buffer and length 200.
  ASSERT_EQ(SQLBindCol(c.hstmt, 2, SQL_C_WCHAR, second, 200, nullptr), SQL_SUCCESS);
  ASSERT_EQ(wide_entries(c.stmt()), 2u);
  EXPECT_EQ(c.stmt()->wide_bindings->column, 2);
  EXPECT_EQ(c.stmt()->wide_bindings->data, second);
  EXPECT_EQ(c.stmt()->wide_bindings->buffer_length, 200);

  // Unbinding, and binding as another type, remove the entry.
  ASSERT_EQ(SQLBindCol(c.hstmt, 2, SQL_C_WCHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(c.driver.arg("SQLBindCol", "target"), "0");
  ASSERT_EQ(wide_entries(c.stmt()), 1u);
  SQLINTEGER number = 0;
  // Column 3 holds the last entry. Bound as a number it must leave the list, or a fetch would
  // treat the integer as text to widen.
  ASSERT_EQ(SQLBindCol(c.hstmt, 3, SQL_C_SLONG, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->wide_bindings, nullptr);

  // The bookmark column is passed on as it is, and recorded nowhere.
  ASSERT_EQ(SQLBindCol(c.hstmt, 0, SQL_C_WCHAR, first, 400, &ind), SQL_SUCCESS);
  // SQL_C_WCHAR is -8, so column 0 reaches even the 8-bit driver with the type the caller gave.
  EXPECT_EQ(c.driver.arg("SQLBindCol", "ctype"), "-8");
  EXPECT_EQ(c.stmt()->wide_bindings, nullptr);

  // A refusal by the driver leaves the list as it was.
  c.driver.command("rc SQLBindCol SQL_ERROR");
  EXPECT_EQ(SQLBindCol(c.hstmt, 4, SQL_C_WCHAR, first, 400, &ind), SQL_ERROR);
  EXPECT_EQ(c.stmt()->wide_bindings, nullptr);

  // The scripted error served one call only, so this bind succeeds and gives SQL_UNBIND an entry
  // to clear.
  ASSERT_EQ(SQLBindCol(c.hstmt, 4, SQL_C_WCHAR, first, 400, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(c.hstmt, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_EQ(c.stmt()->wide_bindings, nullptr);
}

// A wide driver takes SQL_C_WCHAR (-8) itself and needs no record. The ODBC 2 driver gets the
// older timestamp code 11 in place of SQL_C_TYPE_TIMESTAMP, which is 93.
TEST(BindCol, OtherDriversGetTheTypeAsMapped) {
  {
    Connected c(TESTDRVW_PATH, 3);
    SQLWCHAR value[10];
    ASSERT_EQ(SQLBindCol(c.hstmt, 1, SQL_C_WCHAR, value, sizeof value, nullptr), SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLBindCol", "ctype"), "-8");
    EXPECT_EQ(c.stmt()->wide_bindings, nullptr);
  }
  {
    Connected c(TESTDRV2_PATH, 3);
    SQL_TIMESTAMP_STRUCT ts;
    ASSERT_EQ(SQLBindCol(c.hstmt, 1, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, nullptr), SQL_SUCCESS);
    EXPECT_EQ(c.driver.arg("SQLBindCol", "ctype"), "11");
  }
}

TEST(WideBinding, FetchWidensOnlyWhatWasFetchedAndWarnsWhenItCuts) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result("columns v:VARCHAR(40)\nrow \xc3\xa9t\xc3\xa9\nrow a much longer value");
  SQLWCHAR value[8];  // 32 bytes: seven characters and a terminator
  SQLLEN ind = 0;
  ASSERT_EQ(SQLBindCol(c.hstmt, 1, SQL_C_WCHAR, value, sizeof value, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  EXPECT_STREQ(value, L"\u00e9t\u00e9");
  // The driver's text is 5 bytes of UTF-8 for 3 characters; the indicator is restated as 3 wide
  // characters, 12 bytes at 4 bytes each.
  EXPECT_EQ(ind, SQLLEN(3 * sizeof(SQLWCHAR)));
  EXPECT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.state(), "01004");
  EXPECT_STREQ(value, L"a much ");
  // A mark that a fetch without a row must leave in place, since there is no new text to widen.
  value[0] = L'#';
  EXPECT_EQ(SQLFetch(c.hstmt), SQL_NO_DATA);
  EXPECT_EQ(value[0], L'#');
}

// A column bound as another type after a wide binding: no fetch touches the
// old buffer again.
TEST(WideBinding, ARebindLeavesTheOldBufferAlone) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result("columns v:VARCHAR(40)\nrow 12\nrow 34");
  SQLWCHAR old[8];
  ASSERT_EQ(SQLBindCol(c.hstmt, 1, SQL_C_WCHAR, old, sizeof old, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  EXPECT_STREQ(old, L"12");
  char narrow[8];
  // This bind has to drop the wide record. Were it kept, the next fetch would read the wide "12"
  // in old as 8-bit text, which ends after the first byte, and turn it into "1".
  ASSERT_EQ(SQLBindCol(c.hstmt, 1, SQL_C_CHAR, narrow, sizeof narrow, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.hstmt), SQL_SUCCESS);
  EXPECT_STREQ(narrow, "34");
  EXPECT_STREQ(old, L"12");
}

// Rowsets column-wise and row-wise, with the bind offset; a short last
// rowset leaves the rows it did not fetch alone.
TEST(WideBinding, RowsetsColumnWiseAndRowWise) {
  Connected c(TESTDRV3_PATH, 3);
  c.open_result("columns id:INTEGER,v:VARCHAR(40)\nrow 1,\xc3\xa9\nrow 2,NULL\nrow 3,abc\nrow 4,d");
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(3), 0), SQL_SUCCESS);
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);

  // Column-wise rows lie one buffer length apart, here 16 bytes: three characters and a
  // terminator, which "abc" fills exactly.
  SQLWCHAR values[3][4];
  SQLLEN ind[3];
  ASSERT_EQ(SQLBindCol(c.hstmt, 2, SQL_C_WCHAR, values, sizeof values[0], ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_STREQ(values[0], L"\u00e9");
  EXPECT_EQ(ind[0], SQLLEN(sizeof(SQLWCHAR)));
  EXPECT_EQ(ind[1], SQL_NULL_DATA);
  EXPECT_STREQ(values[2], L"abc");
  EXPECT_EQ(ind[2], SQLLEN(3 * sizeof(SQLWCHAR)));
  // One row of the four is left. Rows 1 and 2 still hold text widened by the fetch before;
  // widening it again would cut "abc" to "a" and set its indicator to 4.
  ASSERT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 1u);
  EXPECT_STREQ(values[0], L"d");
  EXPECT_STREQ(values[2], L"abc");
  EXPECT_EQ(ind[2], SQLLEN(3 * sizeof(SQLWCHAR)));

  struct row {
    SQLINTEGER id;
    SQLLEN id_ind;
    SQLWCHAR v[4];
    SQLLEN v_ind;
  } rows[4];  // bound one row in: the bind offset moves every address by a row
  memset(rows, 0, sizeof rows);
  SQLLEN offset = sizeof(row);
  // A bind type other than zero makes the step from row to row this size, for data and indicators
  // alike.
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_BIND_TYPE, SQLPOINTER(sizeof(row)), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(c.hstmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  // Drops the column-wise binding first, since values would otherwise be addressed with the
  // row-wise step and offset.
  ASSERT_EQ(SQLFreeStmt(c.hstmt, SQL_UNBIND), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(c.hstmt, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].id_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(c.hstmt, 2, SQL_C_WCHAR, rows[0].v, sizeof rows[0].v, &rows[0].v_ind), SQL_SUCCESS);
  // Goes back to the first three rows. With the offset, result row 1 lands in rows[1] and result
  // row 3 in rows[3], for the driver's writes and for the widening.
  ASSERT_EQ(SQLFetchScroll(c.hstmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(rows[3].id, 3);
  EXPECT_STREQ(rows[1].v, L"\u00e9");
  EXPECT_EQ(rows[2].v_ind, SQL_NULL_DATA);
  EXPECT_STREQ(rows[3].v, L"abc");
  EXPECT_EQ(rows[3].v_ind, SQLLEN(3 * sizeof(SQLWCHAR)));
  EXPECT_EQ(rows[0].v[0], L'\0');
}

}  // namespace
