// Statement attributes, cancel, scrolling, positioned operations and
// descriptors through Debian's SQLite and PostgreSQL ODBC drivers.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <cstring>
#include <cwchar>
#include <thread>
#include <vector>

#include "diag_records.h"
#include "real_drivers.h"
#include "sandbox.h"
#include "stmt/statement.h"

namespace {

using velto_test::postgres_driver;
using velto_test::sqlite_driver;

SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// One connection with one statement; more statements or connections on demand.
class RealSession : public testing::Test {
 protected:
  void open(const std::string& dsn, const char* uid = "", const char* pwd = "") {
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    dsn_ = dsn;
    uid_ = uid;
    pwd_ = pwd;
    dbc_ = connect();
    stmt_ = statement(dbc_);
  }
  SQLHDBC connect() {
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(SQLAllocConnect(env_, &dbc), SQL_SUCCESS);
    SQLRETURN rc = SQLConnect(dbc, text(dsn_), SQL_NTS, text(uid_), SQL_NTS, text(pwd_), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc << ": " << diag(SQL_HANDLE_DBC, dbc);
    more_dbcs_.push_back(dbc);
    return dbc;
  }
  SQLHSTMT statement(SQLHDBC dbc) {
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    stmts_.push_back(stmt);
    return stmt;
  }
  void TearDown() override {
    // The SQLite driver does not disconnect while it has statements.
    for (SQLHSTMT stmt : stmts_) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    for (SQLHDBC dbc : more_dbcs_) {
      SQLDisconnect(dbc);
      SQLFreeConnect(dbc);
    }
    if (env_ != nullptr) SQLFreeEnv(env_);
    setlocale(LC_ALL, "C");
  }

  // "STATE message" lines of the handle's records.
  static std::string diag(SQLSMALLINT type, SQLHANDLE handle) {
    std::string out;
    for (const auto& r : velto_test::diag_records(type, handle, false)) out += r.state + " " + r.message + "\n";
    return out;
  }
  std::string diag() { return diag(SQL_HANDLE_STMT, stmt_); }
  static std::string first_state(SQLSMALLINT type, SQLHANDLE handle) { return diag(type, handle).substr(0, 5); }

  void run(SQLHSTMT stmt, const std::string& sql) {
    SQLRETURN rc = SQLExecDirect(stmt, text(sql), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << diag(SQL_HANDLE_STMT, stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }

  velto_test::ConfigSandbox sandbox_;
  std::string dsn_, uid_, pwd_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
  std::vector<SQLHDBC> more_dbcs_;
  std::vector<SQLHSTMT> stmts_;  // freed at the end unless a test freed it
};

class Postgres : public RealSession {
 protected:
  void SetUp() override {
    VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
    sandbox_.write("odbc.ini", velto_test::postgres_data_source());
    open("pg", std::getenv("VELTO_PG_USER"), std::getenv("VELTO_PG_PASSWORD"));
  }
};

// A query that would run for half a minute is cancelled from a second thread:
// the first call comes back at once with the driver's cancel diagnostic, and
// the connection goes on.
TEST_F(Postgres, CancelFromASecondThreadEndsALongQuery) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  SQLRETURN executed = SQL_SUCCESS;
  bool done = false;
  std::thread running([&] {
    executed = SQLExecDirect(stmt_, text("SELECT pg_sleep(30)"), SQL_NTS);
    __atomic_store_n(&done, true, __ATOMIC_RELEASE);
  });
  // The cancel reaches the server only once the query runs there; until then
  // it finds nothing to cancel, so it is repeated.
  while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE) && clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(stmt_))) << diag();
  }
  running.join();
  EXPECT_LT(clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(executed, SQL_ERROR);
  EXPECT_EQ(diag().substr(0, 5), "57014") << diag();
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("SELECT 42"), SQL_NTS))) << diag();
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag();
  SQLINTEGER answer = 0;
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &answer, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(answer, 42);
}

// psqlODBC has no SQLSetScrollOptions: the manager sets the statement
// attributes, once the driver says its static cursors are read-only capable.
TEST_F(Postgres, ScrollOptionsAreSetAsStatementAttributes) {
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetScrollOptions(stmt_, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 3))) << diag();
  SQLULEN cursor = 0, rowset = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &cursor, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(cursor, SQL_CURSOR_STATIC);
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ROWSET_SIZE, &rowset, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(rowset, 3u);
  // The rowset of SQLExtendedFetch is those three rows.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, text("SELECT generate_series(1, 10)"), SQL_NTS))) << diag();
  SQLULEN fetched = 0;
  SQLUSMALLINT status[3] = {};
  ASSERT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_LAST, 0, &fetched, status), SQL_SUCCESS) << diag();
  EXPECT_EQ(fetched, 3u);
  SQLINTEGER value = 0;
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS) << diag();
  EXPECT_EQ(value, 8);
}

// Both drivers, on a table of 25 rows: a static cursor scrolled with a row
// array of 10 and a row-status array, positioned within the rowset, a row
// deleted through it, descriptors and what they refuse.
class BothDrivers : public RealSession, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "pg") {
      VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
      sandbox_.write("odbc.ini", velto_test::postgres_data_source());
      open("pg", std::getenv("VELTO_PG_USER"), std::getenv("VELTO_PG_PASSWORD"));
    } else {
      VELTO_SKIP_UNLESS_LOADABLE(sqlite_driver);
      sandbox_.write("odbc.ini", std::string("[lite]\nDriver=") + sqlite_driver + "\nDatabase=" +
                                     sandbox_.path("rows.db") + "\n");
      open("lite");
    }
    run(stmt_, std::string(postgres() ? "CREATE TEMPORARY TABLE" : "CREATE TABLE") +
                   " t (id INTEGER PRIMARY KEY, name VARCHAR(20))");
    for (int i = 1; i <= 25; ++i)
      run(stmt_, "INSERT INTO t VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
  }
  bool postgres() const { return GetParam() == "pg"; }

  // A scrollable cursor over the table with a row array of 10, updatable
  // where the driver can make it so.
  void open_scrollable(SQLHSTMT stmt) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, SQLPOINTER(SQL_CURSOR_STATIC), 0)))
        << diag(SQL_HANDLE_STMT, stmt);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, SQLPOINTER(SQL_CONCUR_ROWVER), 0)))
        << diag(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(10), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, text("SELECT id, name FROM t ORDER BY id"), SQL_NTS)))
        << diag(SQL_HANDLE_STMT, stmt);
  }

  // Binds the ids, and the names as wide text, which the manager widens from
  // the 8-bit drivers' text.
  void bind_columns() {
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, ids_, 0, id_indicators_), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_WCHAR, names_, sizeof names_[0], name_indicators_), SQL_SUCCESS) << diag();
  }
  std::vector<int> rowset_ids() { return std::vector<int>(ids_, ids_ + fetched_); }
  static std::vector<int> ids_from(int first, int count) {
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) ids.push_back(first + i);
    return ids;
  }
  int count_where(const std::string& condition) {
    SQLHSTMT stmt = statement(dbc_);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, text("SELECT count(*) FROM t WHERE " + condition), SQL_NTS)))
        << diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLINTEGER n = -1;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmts_.pop_back();
    return n;
  }

  SQLUSMALLINT status_[10] = {};
  SQLULEN fetched_ = 0;
  SQLINTEGER ids_[10] = {};
  SQLLEN id_indicators_[10] = {};
  SQLWCHAR names_[10][8] = {};
  SQLLEN name_indicators_[10] = {};
};

INSTANTIATE_TEST_SUITE_P(Drivers, BothDrivers, testing::Values("pg", "lite"));

TEST_P(BothDrivers, ScrollingARowArrayThenDeletingThroughTheCursor) {
  open_scrollable(stmt_);
  bind_columns();
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 5), SQL_SUCCESS) << diag();
  EXPECT_EQ(fetched_, 10u);
  EXPECT_EQ(status_[9], SQL_ROW_SUCCESS);
  EXPECT_EQ(rowset_ids(), ids_from(5, 10));
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_LAST, 0), SQL_SUCCESS) << diag();
  EXPECT_EQ(rowset_ids(), ids_from(16, 10));
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << diag();
  const std::vector<int> prior = rowset_ids();
  EXPECT_EQ(prior.size(), 10u);
  EXPECT_EQ(prior, ids_from(prior.front(), 10));
  if (postgres()) {
    EXPECT_EQ(prior, ids_from(6, 10));
  } else {
    EXPECT_LT(prior.front(), 16);  // the SQLite driver steps back from its last row, not the rowset
  }
  // The whole rowset of the row array size is widened, one SQL_ROWSET_SIZE
  // row or not.
  EXPECT_STREQ(names_[0], (L"n" + std::to_wstring(prior.front())).c_str());
  EXPECT_STREQ(names_[9], (L"n" + std::to_wstring(prior.back())).c_str());
  EXPECT_EQ(name_indicators_[9], SQLLEN(3 * sizeof(SQLWCHAR)));
  // A short last rowset: five rows and five without, which stay as they were.
  for (SQLWCHAR* name : names_) wcscpy(name, L"none");
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 21), SQL_SUCCESS) << diag();
  EXPECT_EQ(fetched_, 5u);
  EXPECT_EQ(status_[4], SQL_ROW_SUCCESS);
  EXPECT_EQ(status_[5], SQL_ROW_NOROW);
  EXPECT_STREQ(names_[4], L"n25");
  EXPECT_STREQ(names_[5], L"none");

  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag();
  ASSERT_EQ(SQLSetPos(stmt_, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
  if (postgres()) {
    // The SQLite driver positions from the end of its last rowset instead.
    char name[8] = {};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS) << diag();
    EXPECT_STREQ(name, "n3");
  }
  // Row numbers the manager cannot hold are refused, never cut to another row.
  EXPECT_EQ(SQLSetPos(stmt_, (SQLSETPOSIROW{1} << 16) + 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(diag().substr(0, 5), "S1107");
  EXPECT_EQ(count_where("id > 0"), 25);
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag();
  EXPECT_TRUE(SQL_SUCCEEDED(SQLSetPos(stmt_, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE))) << diag();
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(count_where("id > 0"), 24);
  if (postgres()) {
    EXPECT_EQ(count_where("id = 2"), 0);
  }
}

// The statement's descriptor handles are the manager's, never the driver's;
// what the driver does with them comes back as it answered.
TEST_P(BothDrivers, DescriptorsOfAResult) {
  open_scrollable(stmt_);
  SQLHDESC ird = nullptr, ard = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(ird, static_cast<statement_rec*>(stmt_)->implicit_desc[desc_ird]);
  EXPECT_EQ(ard, static_cast<statement_rec*>(stmt_)->implicit_desc[desc_ard]);
  char name[16] = {};
  SQLINTEGER length = 0;
  SQLLEN type = 0;
  if (!postgres()) {
    // The SQLite driver's descriptor functions are placeholders that fail.
    EXPECT_EQ(SQLGetDescField(ird, 2, SQL_DESC_NAME, name, sizeof name, &length), SQL_ERROR);
    SQLHDESC mine = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &mine), SQL_ERROR);
    return;
  }
  ASSERT_EQ(SQLGetDescField(ird, 2, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_STREQ(name, "name");
  EXPECT_EQ(length, 4);
  SQLWCHAR wide[16] = {};
  ASSERT_EQ(SQLGetDescFieldW(ird, 1, SQL_DESC_NAME, wide, sizeof wide, &length), SQL_SUCCESS);
  EXPECT_STREQ(wide, L"id");
  EXPECT_EQ(length, SQLINTEGER(2 * sizeof(SQLWCHAR)));
  ASSERT_EQ(SQLGetDescField(ird, 2, SQL_DESC_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_VARCHAR);

  // Column 1 bound through the ARD, for the row array.
  SQLINTEGER ids[10] = {};
  SQLLEN indicators[10] = {};
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_TYPE, SQLPOINTER(SQL_C_SLONG), 0), SQL_SUCCESS) << diag();
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, ids, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_INDICATOR_PTR, indicators, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH_PTR, indicators, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 11), SQL_SUCCESS) << diag();
  EXPECT_EQ(ids[0], 11);
  EXPECT_EQ(ids[9], 20);

  // The ARD copied to a descriptor of the application's, which a second
  // statement then fetches through.
  SQLHDESC mine = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &mine), SQL_SUCCESS) << diag(SQL_HANDLE_DBC, dbc_);
  ASSERT_EQ(SQLCopyDesc(ard, mine), SQL_SUCCESS) << diag(SQL_HANDLE_DESC, ard);
  SQLHSTMT second = statement(dbc_);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(second, SQL_ATTR_APP_ROW_DESC, mine, 0))) << diag(SQL_HANDLE_STMT, second);
  SQLHDESC answer = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(second, SQL_ATTR_APP_ROW_DESC, &answer, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(answer, mine);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(second, text("SELECT id FROM t WHERE id > 20 ORDER BY id"), SQL_NTS)));
  memset(ids, 0, sizeof ids);
  ASSERT_EQ(SQLFetch(second), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, second);
  EXPECT_EQ(ids[0], 21);
  EXPECT_EQ(ids[4], 25);
  SQLFreeHandle(SQL_HANDLE_DESC, mine);
}

// Bad input changes nothing.
TEST_P(BothDrivers, BadInputIsRefusedWithNoEffect) {
  open_scrollable(stmt_);
  SQLHDESC ird = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  // The descriptor of another connection, and this statement's own IRD.
  SQLHDBC other = connect();
  SQLHDESC foreign = nullptr;
  SQLHSTMT other_stmt = statement(other);
  ASSERT_EQ(SQLGetStmtAttr(other_stmt, SQL_ATTR_APP_ROW_DESC, &foreign, 0, nullptr), SQL_SUCCESS);
  for (SQLHDESC wrong : {foreign, ird}) {
    EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, wrong, 0), SQL_ERROR);
    EXPECT_EQ(first_state(SQL_HANDLE_STMT, stmt_), "HY017");
  }
  SQLHDESC ard = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(ard, static_cast<statement_rec*>(stmt_)->implicit_desc[desc_ard]);
  // An implicit descriptor is not freed.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
  EXPECT_EQ(first_state(SQL_HANDLE_DESC, ard), "HY017");
  // An IRD written to: the driver refuses (psqlODBC with HY091), and the
  // result is described as before.
  EXPECT_EQ(SQLSetDescField(ird, 2, SQL_DESC_NAME, (SQLPOINTER) "other", SQL_NTS), SQL_ERROR);
  if (postgres()) {
    char name[16] = {};
    ASSERT_EQ(SQLGetDescField(ird, 2, SQL_DESC_NAME, name, sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "name");
  }
  // Row array sizes the manager cannot hold, and an attribute no one knows.
  for (SQLULEN bad : {SQLULEN(-1), SQLULEN(1) << 40}) {
    EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(bad), 0), SQL_ERROR);
    EXPECT_EQ(first_state(SQL_HANDLE_STMT, stmt_), "HY024");
  }
  EXPECT_EQ(SQLSetStmtAttr(stmt_, 12345, SQLPOINTER(1), 0), SQL_ERROR);
  EXPECT_EQ(diag().find("[Velto]"), std::string::npos) << "the driver's own answer: " << diag();
  SQLULEN rows = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(rows, 10u);
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag();
  EXPECT_EQ(fetched_, 10u);
}

}  // namespace
