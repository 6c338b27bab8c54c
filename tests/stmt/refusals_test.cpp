// Which calls a statement refuses in each of its states, and while a call of
// another function is still executing: every state is reached through the
// functions themselves on the test driver, and every function is called in
// it. A refused call queues its SQLSTATE and never reaches the driver.
#include <functional>
#include <string>

#include "connected.h"

namespace {

using velto_test::Connected;

SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

// A function called with arguments it accepts, and what becomes of the call
// in each state 0 to 9 (allocated, prepared, executed with a warning,
// executed, cursor open, fetched, rowset fetched, and the three need-data
// states): 'o' handed to the driver; refused with 's' S1010, 'c' 24000 or
// 'n' S1015. `pending` is what becomes of it while a call of another function
// is still executing.
struct function_call {
  const char* name;
  std::function<SQLRETURN(SQLHSTMT)> call;
  const char* in_state;
  char pending;
};

// The first column's name through SQLColAttributes or SQLColAttribute.
template <auto attribute, SQLUSMALLINT field>
SQLRETURN column_name(SQLHSTMT h) {
  SQLCHAR name[16];
  SQLSMALLINT len = 0;
  return attribute(h, 1, field, name, sizeof name, &len, nullptr);
}

const function_call functions[] = {
    {"SQLPrepare", [](SQLHSTMT h) { return SQLPrepare(h, text("SELECT 1"), SQL_NTS); }, "oooooccsss", 's'},
    {"SQLSetCursorName", [](SQLHSTMT h) { return SQLSetCursorName(h, text("c1"), SQL_NTS); }, "oocccccsss", 's'},
    {"SQLGetCursorName",
     [](SQLHSTMT h) {
       SQLCHAR name[16];
       SQLSMALLINT len = 0;
       return SQLGetCursorName(h, name, sizeof name, &len);
     },
     "nnnnooosss", 's'},
    {"SQLExecute", [](SQLHSTMT h) { return SQLExecute(h); }, "sooooccsss", 's'},
    {"SQLExecDirect", [](SQLHSTMT h) { return SQLExecDirect(h, text("SELECT 1"), SQL_NTS); }, "oooooccsss", 's'},
    {"SQLRowCount",
     [](SQLHSTMT h) {
       SQLLEN n = 0;
       return SQLRowCount(h, &n);
     },
     "ssooooosss", 's'},
    {"SQLNumResultCols",
     [](SQLHSTMT h) {
       SQLSMALLINT n = 0;
       return SQLNumResultCols(h, &n);
     },
     "soooooosss", 's'},
    {"SQLDescribeCol",
     [](SQLHSTMT h) {
       SQLCHAR name[16];
       SQLSMALLINT len = 0;
       return SQLDescribeCol(h, 1, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr);
     },
     "oooooooooo", 'o'},
    {"SQLColAttributes", column_name<SQLColAttributes, SQL_COLUMN_NAME>, "soooooosss", 's'},
    {"SQLColAttribute", column_name<SQLColAttribute, SQL_DESC_NAME>, "oooooooooo", 'o'},
    {"SQLFetch", [](SQLHSTMT h) { return SQLFetch(h); }, "ssoooossss", 's'},
    {"SQLExtendedFetch",
     [](SQLHSTMT h) {
       SQLULEN rows = 0;
       SQLUSMALLINT status[1];
       return SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, &rows, status);
     },
     "ssooososss", 's'},
    {"SQLFetchScroll", [](SQLHSTMT h) { return SQLFetchScroll(h, SQL_FETCH_NEXT, 0); }, "ssooososss", 's'},
    {"SQLGetData",
     [](SQLHSTMT h) {
       char value[16];
       SQLLEN ind = 0;
       return SQLGetData(h, 1, SQL_C_CHAR, value, sizeof value, &ind);
     },
     "sscccoosss", 's'},
    {"SQLMoreResults", [](SQLHSTMT h) { return SQLMoreResults(h); }, "ooooooosss", 's'},
    {"SQLCloseCursor", [](SQLHSTMT h) { return SQLCloseCursor(h); }, "ooooooosss", 's'},
    {"SQLFreeStmt", [](SQLHSTMT h) { return SQLFreeStmt(h, SQL_CLOSE); }, "ooooooosss", 's'},
    {"SQLBindCol",
     [](SQLHSTMT h) {
       static char value[16];
       static SQLLEN ind;
       return SQLBindCol(h, 1, SQL_C_CHAR, value, sizeof value, &ind);
     },
     "ooooooooss", 's'},
    {"SQLBindParameter",
     [](SQLHSTMT h) {
       static char value[16] = "v";
       static SQLLEN ind = SQL_NTS;
       return SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, sizeof value, &ind);
     },
     "ooooooosss", 's'},
    {"SQLParamOptions",
     [](SQLHSTMT h) {
       static SQLULEN processed;
       return SQLParamOptions(h, 1, &processed);
     },
     "ooooooosss", 's'},
    {"SQLNumParams",
     [](SQLHSTMT h) {
       SQLSMALLINT n = 0;
       return SQLNumParams(h, &n);
     },
     "soooooosss", 's'},
    {"SQLDescribeParam",
     [](SQLHSTMT h) {
       SQLSMALLINT type = 0, digits = 0, nullable = 0;
       SQLULEN size = 0;
       return SQLDescribeParam(h, 1, &type, &size, &digits, &nullable);
     },
     "soooooosss", 's'},
    {"SQLPutData", [](SQLHSTMT h) { return SQLPutData(h, SQLPOINTER("x"), 1); }, "sssssssooo", 's'},
    {"SQLParamData",
     [](SQLHSTMT h) {
       SQLPOINTER token = nullptr;
       return SQLParamData(h, &token);
     },
     "sssssssooo", 's'},
    {"SQLSetPos", [](SQLHSTMT h) { return SQLSetPos(h, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE); }, "sscccoosss", 's'},
    {"SQLTables",
     [](SQLHSTMT h) { return SQLTables(h, nullptr, 0, nullptr, 0, text("t"), SQL_NTS, nullptr, 0); }, "oooooccsss",
     's'},
    {"SQLColumns",
     [](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, nullptr, 0, text("t"), SQL_NTS, nullptr, 0); }, "oooooccsss",
     's'},
    {"SQLGetTypeInfo", [](SQLHSTMT h) { return SQLGetTypeInfo(h, SQL_ALL_TYPES); }, "oooooccsss", 's'},
};

// A new statement of c brought into state s by the functions themselves: the
// need-data states by an execution whose parameter is sent at execution, the
// value asked for (st_must_put), then a piece of it sent (st_can_put).
SQLHSTMT in_state(Connected& c, int s) {
  SQLHSTMT h = nullptr;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &h), SQL_SUCCESS);
  c.driver.command(s == st_executed ? "reset\nrowcount 1" : "reset\ncolumns v:INTEGER\nrow 1\nrow 2");
  if (s == st_executed_info) c.driver.command("rc SQLExecute SQL_SUCCESS_WITH_INFO");
  static char at_execution[8];
  static SQLLEN at_execution_ind = SQL_DATA_AT_EXEC;
  if (stmt_in_need_data(s)) {
    EXPECT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, at_execution,
                               sizeof at_execution, &at_execution_ind),
              SQL_SUCCESS);
  }
  if (s >= st_prepared) {
    EXPECT_EQ(SQLPrepare(h, text("SELECT v FROM t WHERE v = ?"), SQL_NTS), SQL_SUCCESS);
  }
  if (s >= st_executed_info) {
    EXPECT_EQ(SQLExecute(h), stmt_in_need_data(s)     ? SQL_NEED_DATA
                             : s == st_executed_info ? SQL_SUCCESS_WITH_INFO
                                                     : SQL_SUCCESS);
  }
  if (s == st_fetched) {
    EXPECT_EQ(SQLFetch(h), SQL_SUCCESS);
  }
  if (s == st_ext_fetched) {
    EXPECT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  }
  SQLPOINTER token = nullptr;
  if (s >= st_must_put) {
    EXPECT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
  }
  if (s == st_can_put) {
    EXPECT_EQ(SQLPutData(h, SQLPOINTER("abc"), 3), SQL_SUCCESS);
  }
  EXPECT_EQ(static_cast<statement_rec*>(h)->state, s) << "the state was not reached";
  c.driver.command("clear-log");
  return h;
}

// What became of the call just made, as a letter of the table.
char outcome(Connected& c, SQLHSTMT h, SQLRETURN rc) {
  if (!c.driver.log().empty()) return 'o';
  if (rc != SQL_ERROR) return '?';
  const std::string state = velto_test::diag_state(SQL_HANDLE_STMT, h);
  return state == "S1010" ? 's' : state == "24000" ? 'c' : state == "S1015" ? 'n' : '?';
}

TEST(Refusals, EachStateRefusesWhatItsFunctionsMayNotDoThere) {
  Connected c(TESTDRV3_PATH, 3);
  for (int s = 0; s < st_count; ++s) {
    for (const function_call& f : functions) {
      SCOPED_TRACE(testing::Message() << f.name << " in state " << s);
      SQLHSTMT h = in_state(c, s);
      EXPECT_EQ(outcome(c, h, f.call(h)), f.in_state[s]);
      SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
  }
}

// A statement that was never prepared has nothing to execute again, whatever
// result it stands on (here one of a catalog function).
TEST(Refusals, ExecuteNeedsAPreparedStatement) {
  Connected c(TESTDRV3_PATH, 3);
  for (int s : {st_cursor_open, st_fetched, st_ext_fetched}) {
    SCOPED_TRACE(s);
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &h), SQL_SUCCESS);
    c.driver.command("reset\ncolumns v:INTEGER\nrow 1\nrow 2");
    ASSERT_EQ(SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    if (s == st_fetched) {
      ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    }
    if (s == st_ext_fetched) {
      ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    }
    c.driver.command("clear-log");
    EXPECT_EQ(outcome(c, h, SQLExecute(h)), 's');
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
}

// While SQLExecDirect is still executing, only it goes on, and the result
// description, which waits for nothing.
TEST(Refusals, AnotherFunctionsPendingCallRefusesAllButTheResultDescription) {
  Connected c(TESTDRV3_PATH, 3);
  for (const function_call& f : functions) {
    SCOPED_TRACE(f.name);
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &h), SQL_SUCCESS);
    c.driver.command("reset\ncolumns v:INTEGER\nrow 1\nrc SQLExecDirect SQL_STILL_EXECUTING always");
    ASSERT_EQ(SQLExecDirect(h, text("SELECT v FROM t"), SQL_NTS), SQL_STILL_EXECUTING);
    c.driver.command("clear-log");
    EXPECT_EQ(outcome(c, h, f.call(h)), std::string(f.name) == "SQLExecDirect" ? 'o' : f.pending);
    c.driver.command("reset");
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, text("SELECT v FROM t"), SQL_NTS))) << "the pending call ends";
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
}

}  // namespace
