// The eleven catalog functions through their plain, A and W entries: what
// reaches the driver, the checks before it, and the statement's state after.
#include <functional>

#include "info_session.h"
#include "stmt/catalog.h"

using namespace info_test;

namespace {

using narrow_call = std::function<SQLRETURN(SQLHSTMT, SQLCHAR* const*, const SQLSMALLINT*)>;
using wide_call = std::function<SQLRETURN(SQLHSTMT, SQLWCHAR* const*, const SQLSMALLINT*)>;

// Drives the catalog functions from one table, so that a check written once runs over their plain,
// A and W entries. A test picks a member and an entry, call() supplies names of the matching
// character type, and the driver's log then shows which function was reached and with what. Where
// the entry and the driver differ in kind, the names pass through the statement's conversion
// slots, which are given back when the call ends but kept while it is still executing. The
// remaining tests call single functions to fix the order of the checks, the SQLSTATE of refusals
// and the statement's state afterwards.
struct member {
  const char* name;
  // How many name and length pairs the function takes. call() hands over six regardless; the tests
  // loop over this many only.
  int names;
  narrow_call plain, a;
  wide_call w;
};

// clang-format off
#define NAMES3 n[0], l[0], n[1], l[1], n[2], l[2]
// These lists use n and l, the parameters of the lambda in ENTRY, and so expand properly only
// inside an entry's call expression.
#define NAMES4 NAMES3, n[3], l[3]
#define NAMES6 NAMES4, n[4], l[4], n[5], l[5]
// One entry point as a callable over six names of its kind; `call` calls f.
#define ENTRY(fn, C, call) \
  [](SQLHSTMT h, C* const* n, const SQLSMALLINT* l) { (void)n, (void)l; auto f = fn; return call; }
// One call expression yields three callables, since f stands in turn for the plain, A and W
// function. The name's spelling is kept too, because the log is searched by it.
#define MEMBER(name, count, call) \
  member{#name, count, ENTRY(name, SQLCHAR, call), ENTRY(name##A, SQLCHAR, call), ENTRY(name##W, SQLWCHAR, call)}
// clang-format on

const member members[] = {
    MEMBER(SQLGetTypeInfo, 0, f(h, SQL_ALL_TYPES)),
    MEMBER(SQLSpecialColumns, 3, f(h, SQL_BEST_ROWID, NAMES3, SQL_SCOPE_CURROW, SQL_NULLABLE)),
    MEMBER(SQLStatistics, 3, f(h, NAMES3, SQL_INDEX_ALL, SQL_QUICK)),
    MEMBER(SQLTables, 4, f(h, NAMES4)),
    MEMBER(SQLColumnPrivileges, 4, f(h, NAMES4)),
    MEMBER(SQLColumns, 4, f(h, NAMES4)),
    MEMBER(SQLForeignKeys, 6, f(h, NAMES6)),
    MEMBER(SQLPrimaryKeys, 3, f(h, NAMES3)),
    MEMBER(SQLProcedureColumns, 4, f(h, NAMES4)),
    MEMBER(SQLProcedures, 3, f(h, NAMES3)),
    MEMBER(SQLTablePrivileges, 3, f(h, NAMES3)),
};

// The two tables must agree index by index: the log is searched for the narrow spelling even when
// the wide one was passed. Names are two characters long, so length 2 covers a whole name.
const char* const narrow_names[] = {"n0", "n1", "n2", "n3", "n4", "n5"};
const wchar_t* const wide_names[] = {L"n0", L"n1", L"n2", L"n3", L"n4", L"n5"};

// plain and a take the same SQLCHAR names and differ only in the function called; w takes SQLWCHAR
// names.
enum class entry { plain, a, w };

// Calls a member with the six names of the caller's kind, each given with
// `length` (2, or SQL_NTS), except that name `bad` (when given) has length -1.
SQLRETURN call(const member& m, entry e, SQLHSTMT h, SQLSMALLINT length = 2, int bad = -1) {
  SQLSMALLINT lengths[6];
  std::fill(std::begin(lengths), std::end(lengths), length);
  // SQL_NTS is -3, so -1 is neither a length nor the mark for terminated text.
  if (bad >= 0) lengths[bad] = -1;
  if (e == entry::w) {
    SQLWCHAR* n[6];
    for (int i = 0; i < 6; ++i) n[i] = wtext(wide_names[i]);
    return m.w(h, n, lengths);
  }
  SQLCHAR* n[6];
  for (int i = 0; i < 6; ++i) n[i] = text(narrow_names[i]);
  return (e == entry::plain ? m.plain : m.a)(h, n, lengths);
}

// Runs each member through six pairings of driver and entry. An 8-bit driver is reached under the
// plain name and a Unicode driver under the W name, whichever entry the application used.
TEST(Catalog, EveryEntryReachesTheDriverInItsKind) {
  struct row {
    const char* driver;
    entry e;
    // True where the entry's character type is not the driver's, so that the names have to be
    // converted on the way.
    bool converted;
  };
  const row rows[] = {
      {TESTDRV3_PATH, entry::plain, false}, {TESTDRV3_PATH, entry::a, false}, {TESTDRV3_PATH, entry::w, true},
      {TESTDRVW_PATH, entry::plain, true},  {TESTDRVW_PATH, entry::a, true},  {TESTDRVW_PATH, entry::w, false},
  };
  for (const row& r : rows) {
    Session s(r.driver, 3);
    const bool unicode = std::string(r.driver) == TESTDRVW_PATH;
    for (const member& m : members) {
      SCOPED_TRACE(testing::Message() << m.name << " entry " << int(r.e) << " on " << r.driver);
      SQLHSTMT h = s.statement();
      // Empties the log, so that the line found below belongs to this call and not to the previous
      // member or statement.
      s.driver.command("clear-log");
      ASSERT_EQ(call(m, r.e, h), SQL_SUCCESS);
      std::string called = m.name;
      if (unicode) called += 'W';
      const std::string line = s.driver.last(called);
      ASSERT_FALSE(line.empty());
      for (int i = 0; i < m.names; ++i) {
        // Searching with the quotes round the name matches it whole and not as part of a longer
        // text.
        const std::string quoted = std::string(1, '"').append(narrow_names[i]).append(1, '"');
        EXPECT_NE(line.find(quoted), std::string::npos) << line;
      }
      if (m.names > 0) {
        // A converted name is passed on as terminated text, SQL_NTS or -3, because the caller's
        // count of 2 belonged to the other encoding. An unconverted name keeps its 2.
        // SQLGetTypeInfo has no names and so no length to look for.
        EXPECT_NE(line.find(r.converted ? "_len=-3" : "_len=2"), std::string::npos) << line;
      }
      auto* stmt = static_cast<statement_rec*>(h);
      EXPECT_EQ(stmt->state, st_cursor_open);
      // The call has finished, so the slots its converted names used must be free again.
      EXPECT_EQ(stmt->conv_vars_used, 0);
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h), SQL_SUCCESS);
    }
  }
}

// Every name of every member is looked at, the last one included.
TEST(Catalog, EveryNameLengthIsChecked) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT h = s.statement();
  s.driver.command("clear-log");
  for (const member& m : members) {
    for (int bad = 0; bad < m.names; ++bad) {
      for (entry e : {entry::plain, entry::a, entry::w}) {
        SCOPED_TRACE(testing::Message() << m.name << " name " << bad << " entry " << int(e));
        // The other names carry SQL_NTS, so the refusal can only come from the one at index bad.
        // The same statement serves for the whole loop, as a refused call leaves it usable.
        EXPECT_EQ(call(m, e, h, SQL_NTS, bad), SQL_ERROR);
        EXPECT_EQ(first_queued(SQL_HANDLE_STMT, h), "S1090");
      }
    }
  }
  EXPECT_EQ(s.driver.log().size(), 0u);
}

// SQL_ROWVER and SQL_SCOPE_SESSION are both 2, SQL_NO_NULLS and SQL_INDEX_UNIQUE are 0 and
// SQL_ENSURE is 1; the log shows these numbers.
TEST(Catalog, OptionsReachTheDriverInTheirPlaces) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT h = s.statement();
  ASSERT_EQ(SQLSpecialColumns(h, SQL_ROWVER, nullptr, 0, nullptr, 0, text("t"), SQL_NTS, SQL_SCOPE_SESSION,
                              SQL_NO_NULLS),
            SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLSpecialColumns", "idtype"), "2");
  EXPECT_EQ(s.driver.arg("SQLSpecialColumns", "scope"), "2");
  EXPECT_EQ(s.driver.arg("SQLSpecialColumns", "nullable"), "0");
  // Closes the cursor that the first call opened, so that the second starts without one.
  ASSERT_EQ(SQLFreeStmt(h, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLStatisticsW(h, nullptr, 0, nullptr, 0, wtext(L"t"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_ENSURE),
            SQL_SUCCESS);
  // The W entry was called, but this driver is 8-bit, so the call is logged under the plain name.
  EXPECT_EQ(s.driver.arg("SQLStatistics", "unique"), "0");
  EXPECT_EQ(s.driver.arg("SQLStatistics", "reserved"), "1");
}

TEST(Catalog, ChecksBeforeTheDriver) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT h = s.statement();
  s.driver.command("clear-log");
  struct row {
    std::function<SQLRETURN()> run;
    const char* state;
  };
  // Two rows pass identifier type 3: with good lengths it gives S1097, with a length of -5 it
  // gives S1090, so lengths are checked first. A bad length is refused even when its name is null.
  const row rows[] = {
      {[&] { return SQLColumns(h, nullptr, -1, nullptr, SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS); }, "S1090"},
      {[&] { return SQLColumns(h, nullptr, SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS, text("c"), -2); }, "S1090"},
      {[&] { return SQLSpecialColumns(h, 3, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0); }, "S1097"},
      {[&] { return SQLSpecialColumns(h, 3, nullptr, -5, nullptr, 0, nullptr, 0, 0, 0); }, "S1090"},
      {[&] { return SQLSpecialColumns(h, SQL_ROWVER, nullptr, 0, nullptr, 0, nullptr, 0, 3, 0); }, "S1098"},
      {[&] { return SQLSpecialColumns(h, SQL_ROWVER, nullptr, 0, nullptr, 0, nullptr, 0, 2, 2); }, "S1099"},
      {[&] { return SQLStatistics(h, nullptr, 0, nullptr, 0, nullptr, 0, 2, SQL_QUICK); }, "S1100"},
      {[&] { return SQLStatistics(h, nullptr, 0, nullptr, 0, nullptr, 0, SQL_INDEX_ALL, 2); }, "S1101"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.state);
    EXPECT_EQ(r.run(), SQL_ERROR);
    EXPECT_EQ(first_queued(SQL_HANDLE_STMT, h), r.state);
  }
  EXPECT_EQ(s.driver.log().size(), 0u);

  // An absent name reaches the driver as such.
  ASSERT_EQ(SQLColumns(h, nullptr, SQL_NTS, nullptr, SQL_NTS, text("t"), SQL_NTS, nullptr, SQL_NTS), SQL_SUCCESS);
  // A null name with SQL_NTS is valid: it must arrive as a null pointer and not as an empty
  // string, since the two mean different things to a catalog function.
  EXPECT_EQ(s.driver.arg("SQLColumns", "catalog"), "NULL");
}

// Each row sets the record's fields, makes one SQLTables call and compares what is left. A refusal
// changes nothing. A driver error on a prepared statement loses the preparation and falls back to
// allocated, whereas success opens a cursor and keeps it.
TEST(Catalog, StatementStatesBeforeAndAfter) {
  Session s(TESTDRV3_PATH, 3);
  auto* stmt = static_cast<statement_rec*>(s.statement());
  struct row {
    int32_t state;
    int32_t prepared;
    int32_t async_fn;
    const char* driver_rc;  // null: the driver is not called
    SQLRETURN rc;
    // SQLSTATE expected from the manager, or "none" when the call got through, even if the driver
    // then failed it.
    const char* refusal;
    int32_t state_after;
    int32_t prepared_after;
  };
  const row rows[] = {
      {st_fetched, 0, 0, nullptr, SQL_ERROR, "24000", st_fetched, 0},
      {st_ext_fetched, 1, 0, nullptr, SQL_ERROR, "24000", st_ext_fetched, 1},
      {st_need_data, 0, 0, nullptr, SQL_ERROR, "S1010", st_need_data, 0},
      {st_allocated, 0, dmf_SQLColumns, nullptr, SQL_ERROR, "S1010", st_allocated, 0},
      {st_prepared, 1, 0, "SQL_ERROR", SQL_ERROR, "none", st_allocated, 0},
      {st_prepared, 1, 0, "SQL_SUCCESS", SQL_SUCCESS, "none", st_cursor_open, 1},
      {st_cursor_open, 1, 0, "SQL_ERROR", SQL_ERROR, "none", st_cursor_open, 1},
      {st_executed, 0, 0, "SQL_SUCCESS_WITH_INFO", SQL_SUCCESS_WITH_INFO, "none", st_cursor_open, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "state " << r.state << " driver " << (r.driver_rc ? r.driver_rc : "-"));
    stmt->state = r.state;
    stmt->prepared = r.prepared;
    stmt->async_fn = r.async_fn;
    s.driver.command("reset");
    if (r.driver_rc != nullptr) s.driver.command(std::string("rc SQLTables ") + r.driver_rc);
    EXPECT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), r.rc);
    EXPECT_EQ(s.driver.called("SQLTables"), r.driver_rc != nullptr);
    EXPECT_EQ(first_queued(SQL_HANDLE_STMT, stmt), r.refusal);
    EXPECT_EQ(stmt->state, r.state_after);
    EXPECT_EQ(stmt->prepared, r.prepared_after);
    EXPECT_EQ(stmt->async_fn, r.async_fn);
  }
  stmt->async_fn = 0;
}

// While the driver is still executing it may go on reading the names it was given, so the
// converted copies must outlive the call that made them.
TEST(Catalog, AsynchronousCallKeepsItsConvertedNames) {
  Session s(TESTDRV3_PATH, 3);
  auto* stmt = static_cast<statement_rec*>(s.statement());
  s.driver.command("rc SQLTables SQL_STILL_EXECUTING");
  SQLWCHAR* n[] = {wtext(L"c"), wtext(L"s"), wtext(L"t"), wtext(L"v")};
  ASSERT_EQ(SQLTablesW(stmt, n[0], SQL_NTS, n[1], SQL_NTS, n[2], SQL_NTS, n[3], SQL_NTS), SQL_STILL_EXECUTING);
  EXPECT_EQ(stmt->async_fn, dmf_SQLTables);
  // The state moves only when the call completes; until then async_fn alone marks the statement as
  // busy.
  EXPECT_EQ(stmt->state, st_allocated);
  const char* const narrowed[] = {"c", "s", "t", "v"};
  for (int slot = 0; slot < 4; ++slot) EXPECT_STREQ(static_cast<char*>(stmt->conv_vars[slot].buffer), narrowed[slot]);

  EXPECT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_STMT, stmt), "S1010");
  // A bad length is reported as S1090 even now, so the length check comes before the one for a
  // pending call.
  EXPECT_EQ(SQLColumns(stmt, nullptr, -7, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_STMT, stmt), "S1090");
  // Neither refusal may release the slots, as they still belong to the pending SQLTables.
  EXPECT_NE(stmt->conv_vars[0].buffer, nullptr);

  // Calling the same function again is how the application polls. The driver now finishes, which
  // clears async_fn, opens the cursor and releases the slots.
  ASSERT_EQ(SQLTablesW(stmt, n[0], SQL_NTS, n[1], SQL_NTS, n[2], SQL_NTS, n[3], SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(stmt->async_fn, 0);
  EXPECT_EQ(stmt->state, st_cursor_open);
  EXPECT_EQ(stmt->conv_vars_used, 0);
}

// When the driver lacks the wide entry the call fails with IM001. There is no falling back to the
// driver's narrow SQLTables, and the slot for the converted "c" is not left in use.
TEST(Catalog, UnicodeDriverNeedsTheWideEntry) {
  Session s(INFO_DRVW_NOTABLESW_PATH, 3);
  SQLHSTMT h = s.statement();
  EXPECT_EQ(SQLTables(h, text("c"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_STMT, h), "IM001");
  EXPECT_FALSE(s.driver.called("SQLTables"));
  EXPECT_EQ(static_cast<statement_rec*>(h)->conv_vars_used, 0);
}

TEST(Catalog, TypeInfoPassesTheTypeUnchanged) {
  Session s(TESTDRV2_PATH, 3);
  SQLHSTMT h = s.statement();
  ASSERT_EQ(SQLGetTypeInfoW(h, SQL_TYPE_DATE), SQL_SUCCESS);
  // SQL_TYPE_DATE is 91. The ODBC 2 driver gets that number and not the older SQL_DATE, which is
  // 9.
  EXPECT_EQ(s.driver.arg("SQLGetTypeInfo", "type"), "91");
}

TEST(Catalog, NameThatCannotBeConvertedIsRefused) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT h = s.statement();
  const wchar_t bad[] = {0xD800, 0};  // a lone surrogate has no UTF-8 form
  EXPECT_EQ(SQLTablesW(h, nullptr, 0, nullptr, 0, wtext(bad), SQL_NTS, nullptr, 0), SQL_ERROR);
  // The whole call is refused with S1000, as a name that was shortened or altered would ask the
  // driver about other tables.
  EXPECT_EQ(first_queued(SQL_HANDLE_STMT, h), "S1000");
  EXPECT_FALSE(s.driver.called("SQLTables"));
  EXPECT_EQ(static_cast<statement_rec*>(h)->state, st_allocated);
}

}  // namespace
