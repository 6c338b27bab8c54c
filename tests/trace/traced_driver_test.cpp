// Tracing switched on by the configuration, through Debian's SQLite ODBC
// driver: the first environment starts the trace, passwords never reach it,
// and a value of 1 MB shows its box without a read past the buffer.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "real_drivers.h"
#include "real_session.h"

namespace {

SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

class TracedDriver : public velto_test::RealSession {
 protected:
  void SetUp() override {
    VELTO_SKIP_UNLESS_LOADABLE(velto_test::sqlite_driver);
    // The SQLite driver writes a trace of its own to the file its data
    // source's TraceFile names; /dev/null takes it.
    sandbox_.write("odbc.ini", "[ODBC]\nTrace = 1\nTraceFile = " + trace_path() + "\n\n[demo]\nDriver = " +
                                   velto_test::sqlite_driver + "\nDatabase = " + sandbox_.path("demo.db") +
                                   "\nTracefile = /dev/null\n");
    allocate();
  }

  std::string trace_path() const { return sandbox_.path("trace.log"); }
  std::string trace() const {
    std::ifstream in(trace_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(TracedDriver, PasswordsNeverReachTheTrace) {
  if (IsSkipped()) return;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc_, text("demo"), SQL_NTS, text("me"), SQL_NTS, text("Hunter2pw"), 9)));
  SQLDisconnect(dbc_);
  SQLCHAR out[1024];
  SQLSMALLINT length = 0;
  std::string connection = std::string("DRIVER=") + velto_test::sqlite_driver + ";Database=" + sandbox_.path("demo.db") +
                           ";Tracefile=/dev/null;UID=me;Password = Hunter3pw;PWD={Hunter4;pw}";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, text(connection), SQL_NTS, out, sizeof out, &length,
                                             SQL_DRIVER_NOPROMPT)));
  std::string t = trace();
  EXPECT_NE(t.find("ENTER SQLAllocEnv\n"), std::string::npos) << "the first environment starts the trace";
  EXPECT_NE(t.find("| ****  "), std::string::npos) << t;
  for (const char* secret : {"Hunter2", "hunter2", "HUNTER2", "Hunter3", "Hunter4"})
    EXPECT_EQ(t.find(secret), std::string::npos) << secret << " in the trace:\n" << t;
}

// The box of the exit record of the first SQLGetData after `from`: its
// count of full lines of `c`, and whether the mark of a longer text follows.
struct Box {
  size_t full_lines = 0;
  bool truncated = false;
  std::string record;
};
Box getdata_box(const std::string& trace, size_t from, char c) {
  Box box;
  size_t exit = trace.find("EXIT  SQLGetData with return code", from);
  if (exit == std::string::npos) return box;
  box.record = trace.substr(exit, trace.find("\n\n", exit) - exit);
  const std::string line = "\t\t\t\t  | " + std::string(40, c) + " |\n";
  for (size_t at = box.record.find(line); at != std::string::npos; at = box.record.find(line, at + 1)) ++box.full_lines;
  box.truncated = box.record.find("| (truncated)                              |\n") != std::string::npos;
  return box;
}

// Values of 1.2 MB read into buffers of exactly 1 MB on the heap, so that the
// address sanitizer sees any read past them: the box shows the first 40,000
// bytes and the mark of a longer text.
TEST_F(TracedDriver, AMegabyteValue) {
  if (IsSkipped()) return;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc_, text("demo"), SQL_NTS, nullptr, 0, nullptr, 0)));
  ASSERT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
  const size_t megabyte = 1 << 20;
  std::unique_ptr<char[]> value(new char[megabyte]);
  SQLLEN indicator = 0;
  const std::string query = "SELECT hex(zeroblob(600000))";
  ASSERT_EQ(SQLExecDirect(stmt_, text(query), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_CHAR, value.get(), megabyte, &indicator)));
  SQLCloseCursor(stmt_);
  const size_t narrow_done = trace().size();
  // Wide text: the manager widens the driver's 8-bit text in the buffer.
  ASSERT_EQ(SQLExecDirect(stmt_, text(query), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_WCHAR, value.get(), megabyte, &indicator)));
  SQLCloseCursor(stmt_);
  // The same value bound to the column: the fetch shows no value.
  ASSERT_EQ(SQLExecDirect(stmt_, text(query), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, value.get(), megabyte, &indicator), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_)));
  SQLCloseCursor(stmt_);

  const std::string t = trace();
  Box narrow = getdata_box(t, 0, '0');
  EXPECT_EQ(narrow.full_lines, 1000u);
  EXPECT_TRUE(narrow.truncated);
  EXPECT_NE(narrow.record.find("(1200000)"), std::string::npos) << "the indicator reports the whole value";
  Box wide = getdata_box(t, narrow_done, '0');
  EXPECT_EQ(wide.full_lines, 1000u) << wide.record.substr(0, 400);
  EXPECT_TRUE(wide.truncated);
  EXPECT_NE(t.find("ENTER SQLBindCol\n"), std::string::npos);
}

}  // namespace
