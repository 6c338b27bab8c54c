// Records of calls made at once from several threads never mix: each record
// is whole, its lines together, in the trace file.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"

namespace {

// Runs four threads that each make 200 SQLGetInfo calls on a connection of their own, with tracing
// switched on through the sandbox's odbc.ini. When all have finished, the trace is read back, cut
// into records and matched against one pattern for entry and one for exit. The settings are
// written before the first ODBC call, and the file is read after the handles are freed.
TEST(TraceThreads, RecordsOfConcurrentCallsStayWhole) {
  velto_test::ConfigSandbox sandbox;
  const std::string path = sandbox.path("trace.log");
  sandbox.write("odbc.ini", "[ODBC]\nTrace = 1\nTraceFile = " + path + "\n");
  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  constexpr int threads = 4, calls = 200;
  std::vector<SQLHDBC> connections(threads);
  for (SQLHDBC& dbc : connections) ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  std::vector<std::thread> running;
  for (SQLHDBC dbc : connections) {
    // The handle is captured by value because the loop variable ends while the thread still runs.
    running.emplace_back([dbc] {
      SQLCHAR version[32];
      SQLSMALLINT length = 0;
      for (int i = 0; i < calls; ++i) SQLGetInfo(dbc, SQL_DM_VER, version, sizeof version, &length);
    });
  }
  // The threads must be done before their connections are freed.
  for (std::thread& t : running) t.join();
  for (SQLHDBC dbc : connections) SQLFreeConnect(dbc);
  SQLFreeEnv(env);

  std::ifstream in(path, std::ios::binary);
  std::string trace(std::istreambuf_iterator<char>(in), {});
  // The records of SQLGetInfo, at entry and at exit, line by line.
  const std::string time = R"(\n\[\d{6}\.\d{6}\]\n)", thread = R"(Application     [0-9A-F]{8} )";
  const std::string arguments = R"(\t\tSQLHDBC           0x[0-9a-f]+\n\t\tSQLUSMALLINT      171 \(SQL_DM_VER\)\n)";
  const std::regex entry(time + thread + "ENTER SQLGetInfo\n" + arguments +
                         R"(\t\tSQLPOINTER        0x[0-9a-f]+\n\t\tSQLSMALLINT       32\n\t\tSQLSMALLINT     \* 0x[0-9a-f]+\n)");
  // The version fills 15 columns and 25 spaces pad the box to 40; the length in parentheses is the
  // same 15.
  const std::regex exit(time + thread + R"(EXIT  SQLGetInfo with return code 0 \(SQL_SUCCESS\)\n)" + arguments +
                        R"(\t\tSQLPOINTER        0x[0-9a-f]+\n\t\t\t\t  \| [0-9.]{15} {25} \|\n)" +
                        R"(\t\tSQLSMALLINT       32\n\t\tSQLSMALLINT     \* 0x[0-9a-f]+ \(15\)\n)");
  int entries = 0, exits = 0;
  const std::string marker = "\n[";
  for (size_t at = trace.find(marker); at != std::string::npos;) {
    // Searching from at + 1 steps past the marker that opens this record; the last record runs to
    // the end of the file.
    size_t next = trace.find(marker, at + 1);
    std::string record = trace.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (record.find(" SQLGetInfo") != std::string::npos) {
      // The whole record has to match, so a line from another thread inside it fails.
      if (std::regex_match(record, entry)) ++entries;
      else if (std::regex_match(record, exit)) ++exits;
      else ADD_FAILURE() << "a record not whole:" << record;
    }
    at = next;
  }
  // A record missing altogether fails nothing in the loop, so the totals must be 4 * 200 = 800
  // each.
  EXPECT_EQ(entries, threads * calls);
  EXPECT_EQ(exits, threads * calls);
}

}  // namespace
