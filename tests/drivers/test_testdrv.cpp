// The test drivers themselves, called directly (not through the manager): what
// each build exports, and that the log, the script and the block point work.
#include <gtest/gtest.h>

#include <thread>

#include "sql.h"
#include "sqlext.h"
#include "sqlucode.h"
#include "testdrv_client.h"

using velto_test::TestDriver;

namespace {

// Calls a driver entry by name; the name must be exported.
#define CALL(drv, name, ...) (drv).entry<decltype(name)>(#name)(__VA_ARGS__)

// One row of the export table: a library path, names that dlsym must find through it, and names
// that it must not. As dlsym on a handle also searches the library's dependencies, an entry in
// `absent` may not come from any of those either.
struct Exports {
  const char* path;
  std::vector<const char*> present;
  std::vector<const char*> absent;
};

// A name can stand on either side depending on the build: SQLPrepare is present in the plain ODBC
// 3 build and absent from its variant without it, where SQLPrepareA remains. A change to what a
// build exports needs the matching row changed here.
TEST(TestDriverExports, EachBuildExportsItsKind) {
  const Exports cases[] = {
      {TESTDRV3_PATH,
       {"SQLAllocHandle", "SQLAllocEnv", "SQLConnect", "SQLPrepare", "SQLExtendedFetch", "SQLFetchScroll", "SQLError"},
       {"SQLConnectW", "SQLPrepareA", "SQLDataSources", "SQLDrivers"}},
      {TESTDRVW_PATH,
       {"SQLConnectW", "SQLPrepareW", "SQLGetInfoW", "SQLFetch", "SQLSetStmtOption", "SQLAllocHandle"},
       {"SQLConnect", "SQLPrepare", "SQLGetInfo", "SQLConnectA", "SQLDataSourcesW"}},
      {TESTDRV2_PATH,
       {"SQLAllocEnv", "SQLAllocConnect", "SQLAllocStmt", "SQLExtendedFetch", "SQLError", "SQLTransact",
        "SQLColAttributes", "SQLSetConnectOption"},
       {"SQLAllocHandle", "SQLGetDiagRec", "SQLFetchScroll", "SQLEndTran", "SQLSetConnectAttr", "SQLGetEnvAttr",
        "SQLSetEnvAttr", "SQLColAttribute", "SQLCloseCursor", "SQLFreeHandle", "SQLConnectW"}},
      {TESTDRV3_NOPREPARE_PATH, {"SQLPrepareA", "SQLExecDirect"}, {"SQLPrepare", "SQLPrepareW"}},
      {TESTDRVW_NOPREPARE_PATH, {"SQLPrepare", "SQLConnectW"}, {"SQLPrepareW"}},
      {TESTDRV3_ONLY_PATH,
       {"SQLAllocHandle", "SQLEndTran", "SQLGetDiagRec"},
       {"SQLAllocEnv", "SQLError", "SQLTransact", "SQLExtendedFetch", "SQLSetConnectOption"}},
  };
  for (const Exports& c : cases) {
    // Opened anew for each row and closed at the end of the iteration. The constructor throws when
    // the library cannot be loaded, which ends the whole test, not just this row.
    TestDriver drv(c.path);
    EXPECT_NE(dlsym(drv.handle(), "testdrv_control"), nullptr) << c.path;
    for (const char* name : c.present) EXPECT_NE(dlsym(drv.handle(), name), nullptr) << c.path << " " << name;
    for (const char* name : c.absent) EXPECT_EQ(dlsym(drv.handle(), name), nullptr) << c.path << " " << name;
  }
}

// A non-null dlsym result does not tell which library defines the symbol. The test maps the
// address back to its library with dladdr and expects the helper, so this build really does offer
// an SQLConnectW that is not its own.
TEST(TestDriverExports, ForeignConnectWIsFoundThroughADependency) {
  TestDriver drv(TESTDRV3_FOREIGNW_PATH);
  void* found = dlsym(drv.handle(), "SQLConnectW");
  ASSERT_NE(found, nullptr);
  Dl_info info{};
  // Unlike most C calls, dladdr returns zero on failure, and dli_fname may be read only after it
  // succeeds.
  ASSERT_NE(dladdr(found, &info), 0);
  EXPECT_TRUE(std::string(info.dli_fname).ends_with("testdrv_connectw.so")) << info.dli_fname;
}

// An ODBC 3 environment and a connected connection of an ODBC 3 build.
struct Connected {
  // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
  // allow. The connection stays unconnected, so that a test can script a failing SQLConnect before
  // it calls connect().
  explicit Connected(TestDriver& d) : drv(d) {
    EXPECT_EQ(CALL(drv, SQLAllocHandle, SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    // The version must be set before a connection is allocated on the environment, as ODBC
    // requires. The number travels in the pointer argument itself, not behind it.
    EXPECT_EQ(CALL(drv, SQLSetEnvAttr, env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
    EXPECT_EQ(CALL(drv, SQLAllocHandle, SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  // Allocates the statement too, since that needs an open connection; `stmt` stays null until
  // then. A failed ASSERT leaves only this method, and the test goes on.
  void connect() {
    ASSERT_EQ(CALL(drv, SQLConnect, dbc, (SQLCHAR*)"DS1", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(CALL(drv, SQLAllocHandle, SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  // A reference, so the TestDriver must be declared before this object and outlive it.
  TestDriver& drv;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
};

TEST(TestDriverLog, RecordsTheNameAsCalledAndItsArguments) {
  TestDriver drv(TESTDRVW_PATH);
  SQLHENV env;
  SQLHDBC dbc;
  ASSERT_EQ(CALL(drv, SQLAllocEnv, &env), SQL_SUCCESS);
  ASSERT_EQ(CALL(drv, SQLAllocConnect, env, &dbc), SQL_SUCCESS);
  SQLWCHAR dsn[] = L"Dätä";
  // The length counts characters, so 2 cuts "Dätä" to "Dä". The log keeps each length as passed:
  // 2, then -3 for SQL_NTS, then 0 beside the null password.
  ASSERT_EQ(CALL(drv, SQLConnectW, dbc, dsn, 2, (SQLWCHAR*)L"bob", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  SQLWCHAR name[16];
  SQLSMALLINT len;
  // SQLGetInfoW measures its buffer and the returned length in bytes, hence the sizeof here and 2
  // * sizeof(SQLWCHAR) for two characters below.
  ASSERT_EQ(CALL(drv, SQLGetInfoW, dbc, SQL_DATA_SOURCE_NAME, name, sizeof name, &len), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"Dä");
  EXPECT_EQ(len, 2 * sizeof(SQLWCHAR));

  EXPECT_EQ(drv.last("SQLConnectW"), "SQLConnectW dsn=\"Dä\" dsn_len=2 uid=\"bob\" uid_len=-3 pwd=NULL pwd_len=0");
  EXPECT_EQ(drv.arg("SQLGetInfoW", "type"), "2");
  EXPECT_EQ(drv.count("SQLAllocEnv"), 1);
  // Log lines are matched on their whole first word, so the SQLConnectW call does not count as
  // SQLConnect.
  EXPECT_FALSE(drv.called("SQLConnect"));
  EXPECT_EQ(CALL(drv, SQLDisconnect, (SQLHDBC)&len), SQL_INVALID_HANDLE) << "only the driver's own handles pass";
}

TEST(TestDriverScript, ReturnCodesAndDiagnostics) {
  TestDriver drv(TESTDRV3_PATH);
  Connected c(drv);
  // A scripted SQL_ERROR skips the call itself, so the connection stays closed and can be
  // connected later in the test. The diag names no entry and so attaches to the next call that
  // answers with an error or with info.
  drv.command("rc SQLConnect SQL_ERROR\ndiag 28000 18 login failed");
  EXPECT_EQ(CALL(drv, SQLConnect, c.dbc, (SQLCHAR*)"DS1", SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);

  SQLCHAR state[6], text[8];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  // The message has 12 characters and the buffer 8 bytes: 7 characters and the terminator fit,
  // giving "login f", while `len` still reports 12.
  EXPECT_EQ(CALL(drv, SQLGetDiagRec, SQL_HANDLE_DBC, c.dbc, 1, state, &native, text, sizeof text, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ((char*)state, "28000");
  EXPECT_EQ(native, 18);
  EXPECT_STREQ((char*)text, "login f");
  EXPECT_EQ(len, 12);
  SQLINTEGER count = 0;
  // Record 0 is the header. The count is still 1 because SQLGetDiagRec leaves the record in place,
  // whereas SQLError below uses it up and its second call finds nothing. The SQLError calls must
  // therefore come last.
  EXPECT_EQ(CALL(drv, SQLGetDiagField, SQL_HANDLE_DBC, c.dbc, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(CALL(drv, SQLError, nullptr, c.dbc, nullptr, state, &native, text, sizeof text, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(CALL(drv, SQLError, nullptr, c.dbc, nullptr, state, &native, text, sizeof text, &len), SQL_NO_DATA);

  c.connect();  // the scripted code served one call only
  // Information types are given by number: 23 is SQL_CURSOR_COMMIT_BEHAVIOR, whose value 1 is
  // SQL_CB_CLOSE, and 6 is SQL_DRIVER_NAME.
  drv.command("version-rc SQL_SUCCESS_WITH_INFO\ninfo16 23 1\ninfo 6 other.so");
  EXPECT_EQ(CALL(drv, SQLSetEnvAttr, c.env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS_WITH_INFO);
  SQLUSMALLINT behaviour = 0;
  EXPECT_EQ(CALL(drv, SQLGetInfo, c.dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour, 2, nullptr), SQL_SUCCESS);
  EXPECT_EQ(behaviour, SQL_CB_CLOSE);
  SQLCHAR name[32];
  EXPECT_EQ(CALL(drv, SQLGetInfo, c.dbc, SQL_DRIVER_NAME, name, sizeof name, nullptr), SQL_SUCCESS);
  EXPECT_STREQ((char*)name, "other.so");
}

TEST(TestDriverScript, DriverOdbcVersionFollowsTheBuild) {
  for (auto [path, version] : {std::pair{TESTDRV3_PATH, "03.50"}, {TESTDRV2_PATH, "02.50"}}) {
    TestDriver drv(path);
    SQLHENV env;
    SQLHDBC dbc;
    // The ODBC 2 allocation calls work in both builds, while Connected needs SQLAllocHandle, which
    // the ODBC 2 build does not export. The version is asked for without connecting.
    ASSERT_EQ(CALL(drv, SQLAllocEnv, &env), SQL_SUCCESS);
    ASSERT_EQ(CALL(drv, SQLAllocConnect, env, &dbc), SQL_SUCCESS);
    SQLCHAR text[16];
    ASSERT_EQ(CALL(drv, SQLGetInfo, dbc, SQL_DRIVER_ODBC_VER, text, sizeof text, nullptr), SQL_SUCCESS);
    EXPECT_STREQ((char*)text, version) << path;
  }
}

TEST(TestDriverResults, FetchesRowsetsPiecesAndTheNextResult) {
  TestDriver drv(TESTDRV3_PATH);
  Connected c(drv);
  c.connect();
  // Rows and counts belong to the result set current at that point of the script, so `rowcount 7`
  // after `result` describes the second set, which has no columns.
  drv.command(
      "columns id:INTEGER,name:VARCHAR(20) NOT NULL\nrow 1,alice\nrow 2,NULL\nrow 3,carol\n"
      "result\nrowcount 7");
  SQLINTEGER key = 42;
  SQLLEN null = SQL_NULL_DATA;
  ASSERT_EQ(CALL(drv, SQLBindParameter, c.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
            SQL_SUCCESS);
  // A null value needs no buffer: the indicator alone marks it. Both parameters are read through
  // their pointers at execution, so `key` and `null` must stay alive until then.
  ASSERT_EQ(CALL(drv, SQLBindParameter, c.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 9, 0, nullptr, 0, &null),
            SQL_SUCCESS);
  ASSERT_EQ(CALL(drv, SQLExecDirect, c.stmt, (SQLCHAR*)"select ?, ?", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(drv.last("SQLExecDirect"), "SQLExecDirect text=\"select ?, ?\" text_len=-3 p1=42 p2=NULL");

  SQLSMALLINT columns = 0, type = 0, digits = 0, nullable = 0, len = 0;
  SQLULEN size = 0;
  SQLCHAR name[8];
  ASSERT_EQ(CALL(drv, SQLNumResultCols, c.stmt, &columns), SQL_SUCCESS);
  EXPECT_EQ(columns, 2);
  ASSERT_EQ(CALL(drv, SQLDescribeCol, c.stmt, 2, name, sizeof name, &len, &type, &size, &digits, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ((char*)name, "name");
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(nullable, SQL_NO_NULLS);

  SQLINTEGER ids[2];
  SQLLEN id_ind[2];
  SQLUSMALLINT status[2];
  SQLULEN fetched = 0;
  // With a rowset of 2, the three rows arrive as {1, 2} and then {3}. The statement keeps the
  // addresses of `status` and `fetched`, and later fetches write there again.
  ASSERT_EQ(CALL(drv, SQLSetStmtAttr, c.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
  ASSERT_EQ(CALL(drv, SQLSetStmtAttr, c.stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
  ASSERT_EQ(CALL(drv, SQLSetStmtAttr, c.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  // Only the first column is bound; the second is left for SQLGetData. The buffer length may be 0
  // because the integer type fixes the distance between rows.
  ASSERT_EQ(CALL(drv, SQLBindCol, c.stmt, 1, SQL_C_SLONG, ids, 0, id_ind), SQL_SUCCESS);
  ASSERT_EQ(CALL(drv, SQLFetchScroll, c.stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(status[1], SQL_ROW_SUCCESS);

  // SQLGetData reads the first row of the rowset, text in pieces when short.
  char piece[4];
  SQLLEN ind = 0;
  // Four bytes hold three characters and a terminator, so "alice" comes as "ali" with the full
  // length 5 in the indicator, then as "ce". A further call answers SQL_NO_DATA instead of an
  // empty text.
  EXPECT_EQ(CALL(drv, SQLGetData, c.stmt, 2, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(piece, "ali");
  EXPECT_EQ(ind, 5);
  EXPECT_EQ(CALL(drv, SQLGetData, c.stmt, 2, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS);
  EXPECT_STREQ(piece, "ce");
  EXPECT_EQ(CALL(drv, SQLGetData, c.stmt, 2, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_NO_DATA);

  // SQLFetch uses the same rowset size and pointers as SQLFetchScroll. Only one row is left, so
  // the second status becomes SQL_ROW_NOROW and ids[1] is not looked at.
  ASSERT_EQ(CALL(drv, SQLFetch, c.stmt), SQL_SUCCESS);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(status[1], SQL_ROW_NOROW);
  EXPECT_EQ(CALL(drv, SQLFetch, c.stmt), SQL_NO_DATA);

  EXPECT_EQ(CALL(drv, SQLMoreResults, c.stmt), SQL_SUCCESS);
  SQLLEN rows = 0;
  EXPECT_EQ(CALL(drv, SQLRowCount, c.stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(CALL(drv, SQLMoreResults, c.stmt), SQL_NO_DATA);
}

TEST(TestDriverResults, Odbc2ExtendedFetchAndWideGetData) {
  TestDriver drv(TESTDRV2_PATH);
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  ASSERT_EQ(CALL(drv, SQLAllocEnv, &env), SQL_SUCCESS);
  ASSERT_EQ(CALL(drv, SQLAllocConnect, env, &dbc), SQL_SUCCESS);
  ASSERT_EQ(CALL(drv, SQLConnect, dbc, (SQLCHAR*)"DS2", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(CALL(drv, SQLAllocStmt, dbc, &stmt), SQL_SUCCESS);
  drv.command("columns v:WVARCHAR\nrow x\nrow NULL\nrow ü");
  ASSERT_EQ(CALL(drv, SQLPrepare, stmt, (SQLCHAR*)"select", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(CALL(drv, SQLExecute, stmt), SQL_SUCCESS);
  // SQLExtendedFetch takes its rowset size from this option, and receives the row count and status
  // array as arguments rather than from statement attributes.
  ASSERT_EQ(CALL(drv, SQLSetStmtOption, stmt, SQL_ROWSET_SIZE, 3), SQL_SUCCESS);
  // Room for one character and its terminator per row. The length passed to SQLBindCol, sizeof
  // values[0], is also the distance from one row's text to the next.
  SQLWCHAR values[3][2];
  SQLLEN ind[3];
  SQLUSMALLINT status[3];
  SQLULEN fetched = 0;
  ASSERT_EQ(CALL(drv, SQLBindCol, stmt, 1, SQL_C_WCHAR, values, sizeof values[0], ind), SQL_SUCCESS);
  ASSERT_EQ(CALL(drv, SQLExtendedFetch, stmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(std::wstring(values[0]), L"x");
  EXPECT_EQ(ind[1], SQL_NULL_DATA);
  EXPECT_EQ(std::wstring(values[2]), L"ü");
  // The indicator counts bytes without the terminator: "ü" is one wide character, however many
  // bytes it takes in the script.
  EXPECT_EQ(ind[2], SQLLEN(sizeof(SQLWCHAR)));
  EXPECT_EQ(drv.arg("SQLExtendedFetch", "orientation"), "1");
}

TEST(TestDriverBlock, HoldsACallUntilReleasedOrCancelled) {
  TestDriver drv(TESTDRV3_PATH);
  Connected c(drv);
  c.connect();
  // Must be armed before the thread starts, or its call could pass through unheld.
  drv.block("SQLGetInfo");
  SQLRETURN rc = SQL_ERROR;
  std::thread caller([&] {
    SQLUSMALLINT v;
    rc = CALL(drv, SQLGetInfo, c.dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &v, 2, nullptr);
  });
  // Without this wait the main thread's own SQLGetInfo could arrive first, take the block and
  // hang, as only this thread releases it.
  drv.wait_blocked("SQLGetInfo");
  SQLUSMALLINT v;
  EXPECT_EQ(CALL(drv, SQLGetInfo, c.dbc, SQL_CURSOR_ROLLBACK_BEHAVIOR, &v, 2, nullptr), SQL_SUCCESS)
      << "only the next call blocks";
  // The gauge keeps the highest number of threads inside the driver at once: the held caller and
  // this thread make 2.
  EXPECT_EQ(drv.gauge(), 2);
  drv.release("SQLGetInfo");
  // `rc` is shared without a lock, so it is read only after the join.
  caller.join();
  EXPECT_EQ(rc, SQL_SUCCESS);

  drv.block("SQLExecute");
  ASSERT_EQ(CALL(drv, SQLPrepare, c.stmt, (SQLCHAR*)"select", SQL_NTS), SQL_SUCCESS);
  std::thread executor([&] { rc = CALL(drv, SQLExecute, c.stmt); });
  drv.wait_blocked("SQLExecute");
  // Cancelling from another thread ends the wait by itself, so no release follows. The held
  // SQLExecute then fails with HY008, and `rc` changes from the SQL_SUCCESS left by the first
  // half.
  EXPECT_EQ(CALL(drv, SQLCancel, c.stmt), SQL_SUCCESS);
  executor.join();
  EXPECT_EQ(rc, SQL_ERROR);
  SQLCHAR state[6];
  EXPECT_EQ(CALL(drv, SQLGetDiagRec, SQL_HANDLE_STMT, c.stmt, 1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_STREQ((char*)state, "HY008");
}

}  // namespace
