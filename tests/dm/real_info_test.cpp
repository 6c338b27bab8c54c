// SQLGetInfo, SQLGetFunctions and the catalog functions through Debian's
// SQLite and PostgreSQL drivers (both 8-bit), for 8-bit and wide callers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dm/functions.h"
#include "dm/get_functions.h"
#include "real_drivers.h"
#include "sandbox.h"

namespace {

using velto_test::postgres_driver;
using velto_test::sqlite_driver;

// Asks real drivers for information texts, supported functions and catalog rows through the
// manager, and compares what 8-bit and wide callers get. Each test opens one environment,
// connection and statement, then passes them through the shared expect_ helpers. The tables have
// to be created with run before expect_catalog looks for them. Both run and column close the
// cursor when a call succeeded, because the next call uses the same statement.
SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }
// The pointer is valid only as long as the string. A temporary made from a literal lives until the
// end of the full expression, which covers the ODBC call it is passed to.
SQLWCHAR* wtext(const std::wstring& s) { return const_cast<SQLWCHAR*>(s.c_str()); }
// One wide character per byte, so right for ASCII text only; the names compared here are ASCII.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }
std::string lower(std::string s) {
  // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF,
  // which a plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

class RealInfo : public testing::Test {
 protected:
  void TearDown() override {
    // Freed from the inside out: statement, connection, environment. The null checks cover a test
    // that was skipped or an open that stopped halfway.
    if (stmt_ != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (dbc_ != nullptr) {
      SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    // The locale belongs to the whole process, so the one set by open must not carry over into
    // other tests.
    setlocale(LC_ALL, "C");
  }

  // Stops at the first failed step, leaving later handles null for TearDown. Neither uid nor pwd
  // may be null, since text builds a std::string from each.
  void open(const std::string& dsn, const char* uid, const char* pwd) {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    // SQLAllocHandleStd hands out an environment already set to ODBC 3, so no version has to be
    // set before allocating the connection.
    ASSERT_EQ(SQLAllocHandleStd(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    SQLRETURN rc = SQLConnect(dbc_, text(dsn), SQL_NTS, text(uid), SQL_NTS, text(pwd), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << rc;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
  }

  // A skip or a fatal assertion returns from this helper alone, so the calling test has to check
  // for both before it uses the handles.
  void open_sqlite() {
    VELTO_SKIP_UNLESS_LOADABLE(sqlite_driver);
    sandbox_.write("odbc.ini",
                   std::string("[lite]\nDriver=") + sqlite_driver + "\nDatabase=" + sandbox_.path("catalog.db") + "\n");
    open("lite", "", "");
  }

  void open_postgres() {
    VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
    sandbox_.write("odbc.ini", velto_test::postgres_data_source());
    open("pg", std::getenv("VELTO_PG_USER"), std::getenv("VELTO_PG_PASSWORD"));
  }

  // For statements whose rows do not matter. Closing the cursor readies stmt_ for the next one.
  void run(const std::string& sql) {
    SQLRETURN rc = SQLExecDirect(stmt_, text(sql), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql;
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }

  // Runs a catalog call and reads one column of every row as text, narrow or
  // wide as the caller asked, then closes the cursor.
  std::vector<std::string> column(const std::function<SQLRETURN()>& call, SQLUSMALLINT col, bool wide) {
    std::vector<std::string> out;
    SQLRETURN rc = call();
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc;
    // A call that failed has no rows to fetch; the empty result then fails the caller's checks as
    // well.
    if (!SQL_SUCCEEDED(rc)) return out;
    while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
      SQLLEN ind = 0;
      if (wide) {
        SQLWCHAR buf[256] = {};
        // SQLGetData takes the room in bytes for wide text too, hence sizeof and not 256. A longer
        // value is cut and still counts as success.
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_WCHAR, buf, sizeof buf, &ind)));
        std::wstring w(reinterpret_cast<wchar_t*>(buf));
        // A null column becomes the text NULL, since the indicator, not the buffer, tells it from
        // an empty string.
        out.push_back(ind == SQL_NULL_DATA ? "NULL" : std::string(w.begin(), w.end()));
      } else {
        char buf[256] = {};
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_CHAR, buf, sizeof buf, &ind)));
        out.push_back(ind == SQL_NULL_DATA ? "NULL" : buf);
      }
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }

  // Ignores case, so a database that folds the case of names still matches.
  bool has(const std::vector<std::string>& values, const std::string& wanted) {
    for (const std::string& v : values)
      if (lower(v) == lower(wanted)) return true;
    return false;
  }

  // The three text answers the test program shows, asked by both kinds of
  // caller: the same text, the wide length in bytes.
  void expect_info_texts() {
    for (SQLUSMALLINT type : {SQL_DRIVER_NAME, SQL_DRIVER_VER, SQL_DBMS_NAME}) {
      SCOPED_TRACE(type);
      char narrow[256] = {};
      SQLSMALLINT narrow_len = 0;
      ASSERT_EQ(SQLGetInfo(dbc_, type, narrow, sizeof narrow, &narrow_len), SQL_SUCCESS);
      EXPECT_GT(narrow_len, 0);
      // The 8-bit length must equal the text without its terminator, which also rules out a cut
      // answer.
      EXPECT_EQ(size_t(narrow_len), std::string(narrow).size());
      SQLWCHAR wide[256] = {};
      SQLSMALLINT wide_len = 0;
      ASSERT_EQ(SQLGetInfoW(dbc_, type, wide, sizeof wide, &wide_len), SQL_SUCCESS);
      EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide)), widen(narrow));
      // The same text measured in bytes: a name of six letters gives 6 to the 8-bit caller and 24
      // to the wide one where SQLWCHAR takes 4 bytes.
      EXPECT_EQ(wide_len, SQLSMALLINT(narrow_len * sizeof(SQLWCHAR)));
    }
  }

  // A wide caller that asks for the length alone is told the answer's length
  // in bytes; one with room for the terminator alone is told of the cut (a
  // driver that cuts may count only what it wrote).
  void expect_wide_length_alone() {
    for (SQLUSMALLINT type : {SQL_DRIVER_NAME, SQL_DBMS_NAME}) {
      SCOPED_TRACE(type);
      char narrow[256] = {};
      ASSERT_EQ(SQLGetInfo(dbc_, type, narrow, sizeof narrow, nullptr), SQL_SUCCESS);
      // The expected length, in bytes and without the terminator, worked out from the 8-bit
      // answer.
      const auto bytes = SQLSMALLINT(std::string(narrow).size() * sizeof(SQLWCHAR));
      SQLSMALLINT len = -1;
      // Asking for the length with a null buffer is not a cut, so the answer must be plain
      // SQL_SUCCESS.
      EXPECT_EQ(SQLGetInfoW(dbc_, type, nullptr, 0, &len), SQL_SUCCESS);
      EXPECT_EQ(len, bytes);
      // Filled with a marker, so the zero expected below can only come from the call.
      SQLWCHAR terminator_only[1] = {L'#'};
      len = -1;
      EXPECT_EQ(SQLGetInfoW(dbc_, type, terminator_only, sizeof terminator_only, &len), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(terminator_only[0], SQLWCHAR(0));
      EXPECT_GT(len, 0);
    }
  }

  // What the driver reports supported, it exports (in one of its forms).
  void expect_functions_exported(const char* library) {
    // A bitmap with 16 function numbers to an element. Number 54, SQLTables, is bit 6 of element
    // 3, since 54 = 3 * 16 + 6.
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    // RTLD_NOLOAD succeeds only for a library already in the process, so this looks at the copy
    // the connection uses instead of loading one. It still takes a reference, which dlclose gives
    // back.
    void* lib = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    std::vector<bool> exported(SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16);
    // The two tables run in parallel by entry index. Entries that share a function number mark the
    // same slot, so one exported form is enough; a form that is absent never clears it.
    for (int i = 1; i < dmf_end; ++i)
      if (dlsym(lib, odbcapi_symtab[i]) != nullptr) exported[FunctionNumbers[i]] = true;
    dlclose(lib);
    int reported = 0;
    for (int n = 1; n < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++n) {
      if (SQL_FUNC_EXISTS(bitmap, n) != SQL_TRUE) continue;
      ++reported;
      // Checked in one direction only: a driver may export a function without reporting it.
      EXPECT_TRUE(exported[n]) << "reported but not exported: " << n;
    }
    // Keeps the loop above from passing on an empty or nearly empty bitmap.
    EXPECT_GT(reported, 30);
    for (SQLUSMALLINT core : {SQL_API_SQLEXECDIRECT, SQL_API_SQLTABLES, SQL_API_SQLCOLUMNS, SQL_API_SQLFETCH})
      EXPECT_EQ(SQL_FUNC_EXISTS(bitmap, core), SQL_TRUE) << core;
    SQLUSMALLINT one = 0;
    // Asking for a single function writes one value, not a bitmap. SQLDataSources is implemented
    // by the driver manager, so it must be reported whatever the driver exports.
    ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_SQLDATASOURCES, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_TRUE);
  }

  // SQLTables, SQLColumns, SQLPrimaryKeys, SQLStatistics and SQLGetTypeInfo
  // over table `table` (columns id, name; id the primary key).
  void expect_catalog(const std::string& table, bool wide) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    // A named string, because the lambdas below take its pointer when column runs them.
    const std::wstring wtable = widen(table);
    // Column 3 of the SQLTables result is TABLE_NAME.
    std::vector<std::string> tables =
        wide ? column([&] { return SQLTablesW(stmt_, nullptr, 0, nullptr, 0, wtext(wtable), SQL_NTS, nullptr, 0); }, 3,
                      true)
             : column([&] { return SQLTables(stmt_, nullptr, 0, nullptr, 0, text(table), SQL_NTS, nullptr, 0); }, 3,
                      false);
    EXPECT_TRUE(has(tables, table));

    // Column 4 is COLUMN_NAME, here and in the SQLPrimaryKeys result below.
    std::vector<std::string> columns =
        wide ? column([&] { return SQLColumnsW(stmt_, nullptr, 0, nullptr, 0, wtext(wtable), SQL_NTS, nullptr, 0); }, 4,
                      true)
             : column([&] { return SQLColumns(stmt_, nullptr, 0, nullptr, 0, text(table), SQL_NTS, nullptr, 0); }, 4,
                      false);
    EXPECT_TRUE(has(columns, "id"));
    EXPECT_TRUE(has(columns, "name"));

    std::vector<std::string> keys =
        wide ? column([&] { return SQLPrimaryKeysW(stmt_, nullptr, 0, nullptr, 0, wtext(wtable), SQL_NTS); }, 4, true)
             : column([&] { return SQLPrimaryKeys(stmt_, nullptr, 0, nullptr, 0, text(table), SQL_NTS); }, 4, false);
    // Exactly one row: the key has a single column, and a pattern or name passed on wrongly could
    // bring in more or none.
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_TRUE(has(keys, "id"));

    // SQL_INDEX_ALL asks for unique and other indexes alike. Only the presence of rows is checked,
    // as their number depends on the driver.
    std::vector<std::string> stats = wide ? column(
                                                [&] {
                                                  return SQLStatisticsW(stmt_, nullptr, 0, nullptr, 0, wtext(wtable),
                                                                        SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
                                                },
                                                3, true)
                                          : column(
                                                [&] {
                                                  return SQLStatistics(stmt_, nullptr, 0, nullptr, 0, text(table),
                                                                       SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
                                                },
                                                3, false);
    EXPECT_FALSE(stats.empty());

    // Column 1 is TYPE_NAME; SQL_ALL_TYPES lists each type the driver offers.
    std::vector<std::string> types = wide ? column([&] { return SQLGetTypeInfoW(stmt_, SQL_ALL_TYPES); }, 1, true)
                                          : column([&] { return SQLGetTypeInfo(stmt_, SQL_ALL_TYPES); }, 1, false);
    EXPECT_GT(types.size(), 3u);
  }

  velto_test::ConfigSandbox sandbox_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

TEST_F(RealInfo, SqliteInfoFunctionsAndCatalog) {
  open_sqlite();
  // The macros inside open_sqlite end that helper, not this test, so without this check the calls
  // below would run on null handles.
  if (IsSkipped() || HasFatalFailure()) return;
  expect_info_texts();
  expect_wide_length_alone();
  expect_functions_exported(sqlite_driver);
  run("CREATE TABLE velto_people (id INTEGER PRIMARY KEY, name TEXT)");
  // In SQLite an INTEGER PRIMARY KEY is the rowid itself and makes no index, so this one gives
  // SQLStatistics an index to list.
  run("CREATE INDEX velto_people_name ON velto_people(name)");
  expect_catalog("velto_people", false);
  expect_catalog("velto_people", true);
}

TEST_F(RealInfo, PostgresInfoFunctionsAndCatalog) {
  open_postgres();
  if (IsSkipped() || HasFatalFailure()) return;
  expect_info_texts();
  expect_wide_length_alone();
  expect_functions_exported(postgres_driver);
  // Unlike the SQLite file in the sandbox, the server's tables outlast a run that stopped early.
  // The child goes first because its foreign key refers to the parent.
  run("DROP TABLE IF EXISTS velto_info_child");
  run("DROP TABLE IF EXISTS velto_info_parent");
  run("CREATE TABLE velto_info_parent (id INTEGER PRIMARY KEY, name TEXT)");
  run("CREATE TABLE velto_info_child (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES velto_info_parent(id))");
  expect_catalog("velto_info_parent", false);
  expect_catalog("velto_info_parent", true);

  // Column 8: the foreign-key column of the child.
  for (bool wide : {false, true}) {
    std::vector<std::string> fk =
        wide ? column(
                   [&] {
                     // The table holding the primary key is named first, the one holding the
                     // foreign key second.
                     return SQLForeignKeysW(stmt_, nullptr, 0, nullptr, 0, wtext(L"velto_info_parent"), SQL_NTS,
                                            nullptr, 0, nullptr, 0, wtext(L"velto_info_child"), SQL_NTS);
                   },
                   8, true)
             : column(
                   [&] {
                     return SQLForeignKeys(stmt_, nullptr, 0, nullptr, 0, text("velto_info_parent"), SQL_NTS, nullptr,
                                           0, nullptr, 0, text("velto_info_child"), SQL_NTS);
                   },
                   8, false);
    // Compares the whole list, so a second row or a different case fails as well as a missing one.
    EXPECT_EQ(fk, std::vector<std::string>{"parent"}) << (wide ? "wide" : "narrow");
  }
  run("DROP TABLE velto_info_child");
  run("DROP TABLE velto_info_parent");

  // An explicit descriptor: the driver's handle behind it, then released.
  SQLHANDLE desc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &desc), SQL_SUCCESS);
  // The argument works both ways: it brings in the manager's descriptor and is overwritten with
  // the driver's handle for it.
  void* driver_desc = desc;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DRIVER_HDESC, &driver_desc, sizeof driver_desc, nullptr), SQL_SUCCESS);
  EXPECT_NE(driver_desc, nullptr);
  // An unchanged value would mean that the manager's own handle came back instead of the driver's.
  EXPECT_NE(driver_desc, desc);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
}

}  // namespace
