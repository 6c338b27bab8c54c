// SQLEndTran and SQLTransact over the test drivers: the checks made before the
// driver is called, which of the driver's two functions serves, the
// environment-wide form, and what a commit or rollback makes of every
// statement state by the driver's cursor commit and rollback behaviours.
#include <string>
#include <vector>

#include "info_session.h"

using namespace info_test;

namespace {

std::string driver_state(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, nullptr, 0, &len))) return "none";
  return reinterpret_cast<char*>(state);
}

// A connection whose driver reports the given cursor behaviours.
struct BehaviourSession : Session {
  BehaviourSession(const std::string& path, SQLUSMALLINT commit, SQLUSMALLINT rollback, int app_version = 3)
      : Session(path, app_version, false) {
    driver.command("info16 23 " + std::to_string(commit) + "\ninfo16 24 " + std::to_string(rollback));
    connect();
  }
};

TEST(Transact, NothingToEndRightAfterConnecting) {
  Session s(TESTDRV3_PATH, 3);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(nullptr, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_FALSE(s.driver.called("SQLEndTran"));
  EXPECT_FALSE(s.driver.called("SQLTransact"));

  SQLHSTMT stmt = s.statement();
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(s.driver.arg("SQLEndTran", "type"), "2");
  EXPECT_EQ(s.driver.arg("SQLEndTran", "completion"), "1");
  // Freeing the statement leaves the connection with work it may have done.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(s.driver.count("SQLEndTran"), 2);
}

TEST(Transact, RefusedBeforeTheDriver) {
  Session s(TESTDRV3_PATH, 3);
  SQLHSTMT stmt = s.statement();
  s.driver.command("clear-log");
  struct row {
    const char* what;
    SQLRETURN (*call)(Session&, SQLHSTMT);
    SQLRETURN rc;
    SQLSMALLINT type;  // where the diagnostic is read
    const char* state;
  };
  const row rows[] = {
      {"completion 2 on the connection",
       [](Session& s, SQLHSTMT) { return SQLEndTran(SQL_HANDLE_DBC, s.dbc, 2); }, SQL_ERROR, SQL_HANDLE_DBC, "S1012"},
      {"completion -1 (65535) on the connection",
       [](Session& s, SQLHSTMT) { return SQLEndTran(SQL_HANDLE_DBC, s.dbc, -1); }, SQL_ERROR, SQL_HANDLE_DBC, "S1012"},
      {"completion 2 on the environment",
       [](Session& s, SQLHSTMT) { return SQLTransact(s.env, SQL_NULL_HDBC, 2); }, SQL_ERROR, SQL_HANDLE_ENV, "S1012"},
      {"completion 65535 on the environment",
       [](Session& s, SQLHSTMT) { return SQLEndTran(SQL_HANDLE_ENV, s.env, SQLSMALLINT(65535)); }, SQL_ERROR,
       SQL_HANDLE_ENV, "S1012"},
      {"a statement handle",
       [](Session&, SQLHSTMT h) { return SQLEndTran(SQL_HANDLE_STMT, h, SQL_COMMIT); }, SQL_INVALID_HANDLE, 0, ""},
      {"a descriptor type", [](Session& s, SQLHSTMT) { return SQLEndTran(SQL_HANDLE_DESC, s.dbc, SQL_COMMIT); },
       SQL_INVALID_HANDLE, 0, ""},
      {"a statement given as a connection",
       [](Session&, SQLHSTMT h) { return SQLEndTran(SQL_HANDLE_DBC, h, SQL_COMMIT); }, SQL_INVALID_HANDLE, 0, ""},
      {"a connection given as an environment",
       [](Session& s, SQLHSTMT) { return SQLEndTran(SQL_HANDLE_ENV, s.dbc, SQL_COMMIT); }, SQL_INVALID_HANDLE, 0, ""},
      {"a null connection", [](Session&, SQLHSTMT) { return SQLEndTran(SQL_HANDLE_DBC, nullptr, SQL_COMMIT); },
       SQL_INVALID_HANDLE, 0, ""},
      {"no handle at all", [](Session&, SQLHSTMT) { return SQLTransact(nullptr, nullptr, SQL_COMMIT); },
       SQL_INVALID_HANDLE, 0, ""},
      // A bad connection handle is not made up for by a good environment.
      {"a bad connection beside a good environment",
       [](Session& s, SQLHSTMT h) { return SQLTransact(s.env, h, SQL_COMMIT); }, SQL_INVALID_HANDLE, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(s, stmt), r.rc);
    if (r.type == SQL_HANDLE_DBC) {
      EXPECT_EQ(driver_state(SQL_HANDLE_DBC, s.dbc), r.state);
    }
    if (r.type == SQL_HANDLE_ENV) {
      // An ODBC 2 reader of the environment sees it too.
      SQLCHAR state[6] = {};
      SQLINTEGER native = 1;
      SQLCHAR message[256];
      SQLSMALLINT len = 0;
      ASSERT_EQ(SQLError(s.env, nullptr, nullptr, state, &native, message, sizeof message, &len), SQL_SUCCESS);
      EXPECT_STREQ(reinterpret_cast<char*>(state), r.state);
    }
  }
  EXPECT_FALSE(s.driver.called("SQLEndTran"));
  EXPECT_FALSE(s.driver.called("SQLTransact"));
  EXPECT_EQ(s.conn()->state, conn_stmt_allocated);
}

TEST(Transact, UnknownCompletionComesBeforeTheConnectionState) {
  Session s(TESTDRV3_PATH, 3, false);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, 7), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "S1012");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "08003");
  // The call's own diagnostics replace those of the previous one.
  EXPECT_EQ(queued(SQL_HANDLE_DBC, s.dbc).size(), 1u);
}

TEST(Transact, StatementWaitingForDataOrStillRunning) {
  for (const char* script : {"rc SQLExecDirect SQL_NEED_DATA", "rc SQLExecDirect SQL_STILL_EXECUTING"}) {
    SCOPED_TRACE(script);
    Session s(TESTDRV3_PATH, 3);
    SQLHSTMT stmt = s.statement();
    s.driver.command(script);
    SQLExecDirect(stmt, text("INSERT"), SQL_NTS);
    const int32_t before = static_cast<statement_rec*>(stmt)->state;
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "S1010");
    EXPECT_FALSE(s.driver.called("SQLEndTran"));
    EXPECT_EQ(static_cast<statement_rec*>(stmt)->state, before);
    // Refused, but dropped all the same, so that the connection can go.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
}

TEST(Transact, DriverFunctionByTheVersions) {
  struct row {
    const char* driver;
    int app;
    const char* called;  // empty: neither, IM001
  };
  const row rows[] = {
      {TESTDRV3_PATH, 3, "SQLEndTran"},
      {TESTDRV3_PATH, 2, "SQLTransact"},       // the ODBC 2 form while the driver has it
      {TESTDRV3_ONLY_PATH, 2, "SQLEndTran"},   // an ODBC 3 driver without it
      {TESTDRV2_PATH, 3, "SQLTransact"},       // an ODBC 2 driver
      {TXN_DRV_NOTRANSACT_PATH, 3, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.driver << " app " << r.app);
    Session s(r.driver, r.app);
    s.statement();
    s.driver.command("clear-log");
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK);
    if (*r.called == '\0') {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "IM001");
      continue;
    }
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(s.driver.count(r.called), 1);
    EXPECT_EQ(s.driver.arg(r.called, "type"), "2");
    EXPECT_EQ(s.driver.arg(r.called, "completion"), "1");
    if (std::string(r.called) == "SQLTransact") {
      EXPECT_EQ(s.driver.arg(r.called, "henv"), velto_test::TestDriver::ptr(nullptr));
    }
  }
}

TEST(Transact, DriverRefusalChangesNothing) {
  BehaviourSession s(TESTDRV3_PATH, SQL_CB_DELETE, SQL_CB_DELETE);
  SQLHSTMT stmt = s.statement();
  ASSERT_EQ(SQLPrepare(stmt, text("SELECT"), SQL_NTS), SQL_SUCCESS);
  s.driver.command("rc SQLEndTran SQL_ERROR\ndiag SQLEndTran 40001 7 serialization failure");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(static_cast<statement_rec*>(stmt)->state, st_prepared);
  // The driver's record is the connection's, behind nothing of the manager's.
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "none");
  EXPECT_EQ(driver_state(SQL_HANDLE_DBC, s.dbc), "40001");
}

TEST(Transact, EveryConnectionOfTheEnvironment) {
  Session s(TESTDRV3_PATH, 3);
  s.statement();
  SQLHDBC second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, s.env, &second), SQL_SUCCESS);

  // The connected one commits; the one never connected fails the call.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, s.env, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(s.driver.count("SQLEndTran"), 1);
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, second), "08003");
  EXPECT_EQ(first_queued(SQL_HANDLE_DBC, s.dbc), "none");
  EXPECT_EQ(first_queued(SQL_HANDLE_ENV, s.env), "none");

  // Both connected: the driver is called once for each, and a warning of one
  // is the warning of all.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(second, text("ds"), SQL_NTS, nullptr, 0, nullptr, 0)));
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, second, &other), SQL_SUCCESS);
  s.driver.command("clear-log\nrc SQLEndTran SQL_SUCCESS_WITH_INFO");
  EXPECT_EQ(SQLTransact(s.env, SQL_NULL_HDBC, SQL_ROLLBACK), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(s.driver.count("SQLEndTran"), 2);

  // A failure on the first connection tried does not spare the second.
  s.driver.command("clear-log\nrc SQLEndTran SQL_ERROR");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, s.env, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(s.driver.count("SQLEndTran"), 2);

  SQLDisconnect(second);
  SQLFreeHandle(SQL_HANDLE_DBC, second);
}

// What a commit or rollback makes of a statement in each state. Each setup
// brings a fresh statement into one state; the rows give the state it must be
// in afterwards under each pair of cursor behaviours.
struct setup {
  const char* what;
  void (*run)(Session&, SQLHSTMT);
};

void prepare(Session&, SQLHSTMT h) { ASSERT_EQ(SQLPrepare(h, text("SELECT"), SQL_NTS), SQL_SUCCESS); }
void executed_info(Session& s, SQLHSTMT h) {
  prepare(s, h);
  s.driver.command("rc SQLExecute SQL_SUCCESS_WITH_INFO");
  ASSERT_EQ(SQLExecute(h), SQL_SUCCESS_WITH_INFO);
}
void executed(Session& s, SQLHSTMT h) {
  s.driver.command("clear-results");
  ASSERT_EQ(SQLExecDirect(h, text("UPDATE"), SQL_NTS), SQL_SUCCESS);
}
void cursor_open(Session& s, SQLHSTMT h) {
  s.driver.command("clear-results\ncolumns a:INTEGER\nrow 1\nrow 2");
  ASSERT_EQ(SQLExecDirect(h, text("SELECT"), SQL_NTS), SQL_SUCCESS);
}
void fetched(Session& s, SQLHSTMT h) {
  cursor_open(s, h);
  ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
}
void ext_fetched(Session& s, SQLHSTMT h) {
  cursor_open(s, h);
  ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
}
void catalog_open(Session& s, SQLHSTMT h) {
  s.driver.command("clear-results\ncolumns TABLE_NAME:VARCHAR\nrow t");
  ASSERT_EQ(SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
}
void catalog_fetched(Session& s, SQLHSTMT h) {
  catalog_open(s, h);
  ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
}

const setup setups[] = {
    {"allocated", [](Session&, SQLHSTMT) {}},
    {"prepared", prepare},
    {"executed with a warning", executed_info},
    {"executed without a result", executed},
    {"cursor open", cursor_open},
    {"fetched", fetched},
    {"rowset fetched", ext_fetched},
    {"catalog result open (not prepared)", catalog_open},
    {"catalog result fetched (not prepared)", catalog_fetched},
};
constexpr size_t setup_count = std::size(setups);

struct outcome {
  int32_t state;
  int32_t prepared;
};
constexpr outcome A{st_allocated, 0}, P{st_prepared, 1};
// The state a setup left, untouched by the transaction.
constexpr outcome U{-1, -1};

struct behaviour_row {
  SQLUSMALLINT commit, rollback;
  outcome after[setup_count];
};

const behaviour_row behaviour_rows[] = {
    // Either behaviour deleting deletes prepared statements, whatever the completion.
    {SQL_CB_PRESERVE, SQL_CB_DELETE, {A, A, A, A, A, A, A, U, U}},
    {SQL_CB_DELETE, SQL_CB_PRESERVE, {A, A, A, A, A, A, A, U, U}},
    {SQL_CB_DELETE, SQL_CB_DELETE, {A, A, A, A, A, A, A, A, A}},
    // Closing keeps what was prepared; results that were not prepared are gone.
    {SQL_CB_CLOSE, SQL_CB_CLOSE, {A, P, P, P, P, P, P, A, A}},
    {SQL_CB_CLOSE, SQL_CB_PRESERVE, {A, P, P, P, P, P, P, U, U}},
    {SQL_CB_CLOSE, SQL_CB_DELETE, {A, A, A, A, A, A, A, A, A}},
    {SQL_CB_PRESERVE, SQL_CB_PRESERVE, {U, U, U, U, U, U, U, U, U}},
};

TEST(Transact, StatementStatesByCursorBehaviour) {
  for (const behaviour_row& b : behaviour_rows) {
    for (SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK}) {
      SCOPED_TRACE(testing::Message() << "commit behaviour " << b.commit << ", rollback behaviour " << b.rollback
                                      << ", completion " << completion);
      BehaviourSession s(TESTDRV3_PATH, b.commit, b.rollback);
      std::vector<SQLHSTMT> stmts;
      std::vector<statement_rec> before;
      for (const setup& u : setups) {
        stmts.push_back(s.statement());
        u.run(s, stmts.back());
        before.push_back(*static_cast<statement_rec*>(stmts.back()));
      }
      s.driver.command("clear-log");
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, completion), SQL_SUCCESS);
      EXPECT_EQ(s.driver.count("SQLEndTran"), 1);

      for (size_t i = 0; i < setup_count; ++i) {
        SCOPED_TRACE(setups[i].what);
        const statement_rec* now = static_cast<statement_rec*>(stmts[i]);
        const outcome want = b.after[i];
        if (want.state < 0) {
          EXPECT_EQ(now->state, before[i].state);
          EXPECT_EQ(now->prepared, before[i].prepared);
          EXPECT_EQ(now->cursor_state, before[i].cursor_state);
          continue;
        }
        EXPECT_EQ(now->state, want.state);
        EXPECT_EQ(now->prepared, want.prepared);
        // A prepared statement keeps its cursor name; every closed one has no cursor.
        if (before[i].state != st_allocated && before[i].state != st_prepared) {
          EXPECT_EQ(now->cursor_state, cur_none);
        }
        // What the application meets next: a prepared statement executes again,
        // a deleted one must be prepared first.
        s.driver.command("clear-log");
        const SQLRETURN rc = SQLExecute(stmts[i]);
        if (want.state == st_prepared) {
          EXPECT_TRUE(s.driver.called("SQLExecute"));
        } else {
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_FALSE(s.driver.called("SQLExecute"));
        }
      }
    }
  }
}

TEST(Transact, OdbcTwoEntryMovesStatementsToo) {
  BehaviourSession s(TESTDRV3_PATH, SQL_CB_CLOSE, SQL_CB_CLOSE, 2);
  SQLHSTMT stmt = s.statement();
  cursor_open(s, stmt);
  ASSERT_EQ(SQLTransact(SQL_NULL_HENV, s.dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(static_cast<statement_rec*>(stmt)->state, st_prepared);
}

TEST(Transact, BehavioursPostponedByAConnectWarningAreReadFirst) {
  Session s(TESTDRV3_PATH, 3, false);
  s.driver.command("info16 23 1\ninfo16 24 1\nrc SQLConnect SQL_SUCCESS_WITH_INFO\ndiag SQLConnect 01000 0 welcome");
  ASSERT_EQ(SQLConnect(s.dbc, text("ds"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_FALSE(s.driver.called("SQLGetInfo"));
  SQLHSTMT stmt = s.statement();
  cursor_open(s, stmt);
  s.driver.command("clear-log");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
  const std::vector<std::string> log = s.driver.log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front().rfind("SQLGetInfo", 0), 0u);
  EXPECT_EQ(log.back().rfind("SQLEndTran", 0), 0u);
  // Close, not the delete a record never filled in would mean.
  EXPECT_EQ(static_cast<statement_rec*>(stmt)->state, st_prepared);
}

}  // namespace
