// Commit and rollback through Debian's SQLite and PostgreSQL drivers: with
// autocommit off a rolled-back row is gone and a committed one stays, as a
// second connection sees it; SQLEndTran on an environment ends the work of
// each of its connections; a prepared statement survives a commit as the
// driver's cursor behaviours say.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "real_drivers.h"
#include "sandbox.h"

namespace {

using velto_test::postgres_driver;
using velto_test::sqlite_driver;

// ODBC takes non-const character pointers even for input it only reads, hence the const_cast. The
// pointer is valid as long as s is: a temporary such as "SELECT COUNT(*) FROM " + table_ lasts to
// the end of the full call expression, but the result must not be kept in a variable beyond it.
SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// Fixture that owns one environment and the connections open() makes in it. A test first calls
// use_sqlite() or use_postgres(), which write the configuration and name the data source and
// table, then checks IsSkipped(), and then opens connections.
class RealTransact : public testing::Test {
 protected:
  void TearDown() override {
    if (!table_.empty() && !dbcs_.empty()) {
      // Whatever a failed test left open would hold the table.
      SQLEndTran(SQL_HANDLE_ENV, env_, SQL_ROLLBACK);
      // Failure is allowed because the isolation and catalog tests set table_ without creating the
      // table.
      run(dbcs_.front(), "DROP TABLE " + table_, true);
      // The first connection may still have autocommit off, and then the DROP would stay
      // uncommitted without this.
      SQLEndTran(SQL_HANDLE_ENV, env_, SQL_COMMIT);
    }
    // Handles go from the inside out: a connection is disconnected before it is freed, and an
    // environment cannot be freed while connections are allocated in it.
    for (SQLHDBC dbc : dbcs_) {
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  void use_sqlite() {
    VELTO_SKIP_UNLESS_LOADABLE(sqlite_driver);
    sandbox_.write("odbc.ini", std::string("[lite]\nDriver=") + sqlite_driver + "\nDatabase=" +
                                   sandbox_.path("txn.db") + "\nTimeout=5000\n");
    dsn_ = "lite";
    table_ = "txn_rows";
  }

  void use_postgres() {
    VELTO_SKIP_UNLESS_LOADABLE(postgres_driver);
    sandbox_.write("odbc.ini", velto_test::postgres_data_source());
    dsn_ = "pg";
    uid_ = velto_test::env_value("VELTO_PG_USER");
    pwd_ = velto_test::env_value("VELTO_PG_PASSWORD");
    // Tests of other processes share the server.
    table_ = "velto_txn_" + std::to_string(getpid());
  }

  SQLHDBC open() {
    // The first call makes the environment and later calls share it, which is what lets one
    // SQLEndTran on env_ reach all the connections. SQLAllocHandleStd also declares an ODBC 3
    // application, so no SQLSetEnvAttr is needed before the connection is allocated.
    if (env_ == nullptr) {
      EXPECT_EQ(SQLAllocHandleStd(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    }
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
    SQLRETURN rc = SQLConnect(dbc, text(dsn_), SQL_NTS, text(uid_), SQL_NTS, text(pwd_), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc;
    // Recorded even when the connect failed, so that TearDown still frees the handle.
    dbcs_.push_back(dbc);
    return dbc;
  }

  // Runs one statement on its own handle; a failure fails the test unless allowed.
  void run(SQLHDBC dbc, const std::string& sql, bool may_fail = false) {
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    SQLRETURN rc = SQLExecDirect(stmt, text(sql), SQL_NTS);
    if (!may_fail) {
      // SQL_NO_DATA is what ODBC 3 returns for an update or delete that touched no rows, so it
      // does not count as a failure.
      EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql << ": " << rc;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }

  // Counts the rows of table_ as dbc sees them, its own uncommitted ones included, and answers -1
  // if a step of the query fails. With autocommit off the SELECT itself opens a transaction, which
  // freeing the statement does not end.
  long rows(SQLHDBC dbc) {
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    long n = -1;
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    // The buffer length 0 given to SQLGetData is harmless: ODBC ignores it for a fixed-length type
    // such as SQL_C_SLONG.
    if (SQL_SUCCEEDED(SQLExecDirect(stmt, text("SELECT COUNT(*) FROM " + table_), SQL_NTS)) &&
        SQL_SUCCEEDED(SQLFetch(stmt)) && SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &ind))) {
      n = value;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return n;
  }

  void autocommit_off(SQLHDBC dbc) {
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, SQLPOINTER(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
              SQL_SUCCESS);
    // SQL_AUTOCOMMIT_OFF is 0, so the variable starts at another value; a call that wrote nothing
    // would leave 99 and fail the comparison.
    SQLUINTEGER value = 99;
    ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &value, SQL_IS_UINTEGER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, SQLUINTEGER{SQL_AUTOCOMMIT_OFF});
  }

  // The first column of the first row as text.
  std::string scalar(SQLHDBC dbc, const std::string& sql) {
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    char buf[128] = {};
    SQLLEN ind = 0;
    std::string out = "<failed>";
    if (SQL_SUCCEEDED(SQLExecDirect(stmt, text(sql), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(stmt)) &&
        SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind))) {
      out = buf;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return out;
  }

  // Rollback then commit on one connection, seen from another.
  void round_trip() {
    SQLHDBC writer = open();
    SQLHDBC reader = open();
    // Created while the writer still autocommits, so the table is committed at once and the
    // rollbacks below cannot remove it. The reader keeps autocommit on throughout and so counts
    // what is committed at that moment.
    run(writer, "CREATE TABLE " + table_ + " (x INTEGER)");
    autocommit_off(writer);

    run(writer, "INSERT INTO " + table_ + " VALUES (1)");
    EXPECT_EQ(rows(writer), 1);
    // The writer has just counted 1 with its own row pending; after the rollback both connections
    // count 0.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, writer, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(rows(reader), 0);
    EXPECT_EQ(rows(writer), 0);

    run(writer, "INSERT INTO " + table_ + " VALUES (2)");
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, writer, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(rows(reader), 1);
    // The ODBC 2 form ends the next one the same way.
    run(writer, "INSERT INTO " + table_ + " VALUES (3)");
    // A null environment with a connection handle ends the work of that connection. Row 3 goes,
    // and the reader still counts 1, the committed row 2.
    ASSERT_EQ(SQLTransact(SQL_NULL_HENV, writer, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(rows(reader), 1);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, writer, SQL_COMMIT), SQL_SUCCESS);
  }

  // A statement prepared before a commit can be executed after it unless the
  // driver reports that a transaction end deletes prepared statements.
  void prepared_across_commit() {
    SQLHDBC dbc = open();
    run(dbc, "CREATE TABLE " + table_ + " (x INTEGER)");
    autocommit_off(dbc);
    SQLUSMALLINT commit = 0, rollback = 0;
    // SQL_CB_DELETE is 0, the value both variables start with, so both calls must succeed before
    // the comparison below means anything.
    ASSERT_EQ(SQLGetInfo(dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &commit, sizeof commit, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetInfo(dbc, SQL_CURSOR_ROLLBACK_BEHAVIOR, &rollback, sizeof rollback, nullptr), SQL_SUCCESS);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, text("INSERT INTO " + table_ + " VALUES (5)"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    // Either behaviour is enough to expect the error, although only a commit has happened: with
    // SQL_CB_CLOSE for commit and SQL_CB_DELETE for rollback, the second SQLExecute must still
    // fail.
    const bool deleted = commit == SQL_CB_DELETE || rollback == SQL_CB_DELETE;
    SCOPED_TRACE(testing::Message() << "cursor commit behaviour " << commit << ", rollback behaviour " << rollback);
    SQLRETURN rc = SQLExecute(stmt);
    if (deleted) {
      EXPECT_EQ(rc, SQL_ERROR);
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS);
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
      // One row from each execution of the same prepared INSERT.
      EXPECT_EQ(rows(dbc), 2);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }

  velto_test::ConfigSandbox sandbox_;
  std::string dsn_, uid_, pwd_, table_;
  SQLHENV env_ = nullptr;
  std::vector<SQLHDBC> dbcs_;
};

TEST_F(RealTransact, SqliteRollbackThenCommit) {
  use_sqlite();
  // The skip inside use_sqlite() returns from that helper alone, so the test body has to stop
  // itself before it opens a connection.
  if (IsSkipped()) return;
  round_trip();
}

TEST_F(RealTransact, SqlitePreparedAcrossCommit) {
  use_sqlite();
  if (IsSkipped()) return;
  prepared_across_commit();
}

TEST_F(RealTransact, PostgresRollbackThenCommit) {
  use_postgres();
  if (IsSkipped()) return;
  round_trip();
}

TEST_F(RealTransact, PostgresPreparedAcrossCommit) {
  use_postgres();
  if (IsSkipped()) return;
  prepared_across_commit();
}

TEST_F(RealTransact, PostgresEnvironmentEndsEveryConnection) {
  use_postgres();
  if (IsSkipped()) return;
  SQLHDBC first = open();
  SQLHDBC second = open();
  // Autocommit is still on here, so the second connection can see the table at once.
  run(first, "CREATE TABLE " + table_ + " (x INTEGER)");
  autocommit_off(first);
  autocommit_off(second);

  run(first, "INSERT INTO " + table_ + " VALUES (1)");
  run(second, "INSERT INTO " + table_ + " VALUES (2)");
  // One call must undo two separate transactions, one on each connection.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(rows(first), 0);
  EXPECT_EQ(rows(second), 0);

  run(first, "INSERT INTO " + table_ + " VALUES (1)");
  run(second, "INSERT INTO " + table_ + " VALUES (2)");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_COMMIT), SQL_SUCCESS);
  // Each sees the other's row: both were committed.
  EXPECT_EQ(rows(first), 2);
  EXPECT_EQ(rows(second), 2);
  // With autocommit off the two counts opened new transactions; this ends both.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_COMMIT), SQL_SUCCESS);
}

TEST_F(RealTransact, PostgresIsolationSetAndReadBack) {
  use_postgres();
  if (IsSkipped()) return;
  SQLHDBC dbc = open();
  // Set through one kind of call and read through the other, then the reverse below. The query of
  // current_setting asks the server itself, so a value merely remembered on the client side would
  // not pass.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, SQLPOINTER(SQL_TXN_SERIALIZABLE), SQL_IS_UINTEGER),
            SQL_SUCCESS);
  SQLUINTEGER level = 0;
  ASSERT_EQ(SQLGetConnectAttrW(dbc, SQL_ATTR_TXN_ISOLATION, &level, SQL_IS_UINTEGER, nullptr), SQL_SUCCESS);
  EXPECT_EQ(level, SQLUINTEGER{SQL_TXN_SERIALIZABLE});
  EXPECT_EQ(scalar(dbc, "SELECT current_setting('transaction_isolation')"), "serializable");
  ASSERT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_TXN_ISOLATION, SQLPOINTER(SQL_TXN_READ_COMMITTED), SQL_IS_UINTEGER),
            SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &level, SQL_IS_UINTEGER, nullptr), SQL_SUCCESS);
  EXPECT_EQ(level, SQLUINTEGER{SQL_TXN_READ_COMMITTED});
  EXPECT_EQ(scalar(dbc, "SELECT current_setting('transaction_isolation')"), "read committed");
}

TEST_F(RealTransact, PostgresCatalogReadByBothKinds) {
  use_postgres();
  if (IsSkipped()) return;
  SQLHDBC dbc = open();
  char narrow[128] = {};
  SQLINTEGER narrow_len = 0;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, narrow, sizeof narrow, &narrow_len), SQL_SUCCESS);
  EXPECT_EQ(std::string(narrow), velto_test::env_value("VELTO_PG_DATABASE"));
  EXPECT_EQ(narrow_len, SQLINTEGER(std::string(narrow).size()));
  SQLWCHAR wide[128] = {};
  SQLINTEGER wide_len = 0;
  ASSERT_EQ(SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, wide, sizeof wide, &wide_len), SQL_SUCCESS);
  const std::wstring w(reinterpret_cast<wchar_t*>(wide));
  // Each wide character is narrowed to one char, which compares correctly for an ASCII catalog
  // name.
  EXPECT_EQ(std::string(w.begin(), w.end()), narrow);
  // The wide call reports its length in bytes, not characters: with a 4-byte SQLWCHAR a name of 5
  // characters gives 20, where the narrow call gives 5.
  EXPECT_EQ(wide_len, SQLINTEGER(w.size() * sizeof(SQLWCHAR)));
}

}  // namespace
