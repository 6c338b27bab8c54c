// Tracing switched on from the configuration: the section "ODBC" at the
// first environment, a data source's own section at connect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dm/global_lock.h"
#include "drvconn_support.h"
#include "trace/trace_file.h"
#include "unprivileged.h"

using namespace conn_test;
using namespace drvconn_test;

namespace {

// A file that cannot be opened reads as an empty string, which has_header() then rejects.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name is fetched under the global lock and comes back as an allocated string, or null, which
// reads here as empty. It is copied before it is freed.
std::string trace_name() {
  global_lock_guard lock;
  char* name = trace_get_filename();
  std::string copy = name != nullptr ? name : "";
  std::free(name);
  return copy;
}

bool has_header(const std::string& text) {
  // rfind with position 0 can match only at the very start, so text left in front of the header
  // fails the check.
  return text.rfind("** Velto Trace file\n** Trace started on ", 0) == 0 &&
         text.find("\n** Driver Manager: ") != std::string::npos;
}

// No environment is alive when each test begins.
class FirstEnvironment : public ::testing::Test {
 protected:
  void TearDown() override {
    for (SQLHENV env : envs_) EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
  }
  SQLHENV alloc() {
    SQLHENV env = nullptr;
    EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    envs_.push_back(env);
    return env;
  }
  // Frees the newest environment, so envs_ must not be empty. Removing it from the list keeps
  // TearDown from freeing it twice.
  void free_one() {
    EXPECT_EQ(SQLFreeEnv(envs_.back()), SQL_SUCCESS);
    envs_.pop_back();
  }
  velto_test::ConfigSandbox sandbox_;
  std::vector<SQLHENV> envs_;
};

TEST_F(FirstEnvironment, TraceOnInTheOdbcSectionStartsAtTheFirstAndStopsWithTheLast) {
  std::string log = sandbox_.path("first.log");
  sandbox_.write("odbc.ini", "[ODBC]\nTrace=Yes\nTraceFile=" + log + "\n");
  alloc();
  EXPECT_EQ(ODBCSharedTraceFlag, 1);
  EXPECT_TRUE(has_header(file_text(log))) << file_text(log);

  // The second environment reads nothing.
  sandbox_.write("odbc.ini", "[ODBC]\nTrace=Yes\nTraceFile=" + sandbox_.path("second.log") + "\n");
  alloc();
  EXPECT_EQ(trace_name(), log);
  free_one();
  // One environment is still alive, so tracing goes on; freeing that one below clears the flag and
  // writes the closing line.
  EXPECT_EQ(ODBCSharedTraceFlag, 1);
  free_one();
  EXPECT_EQ(ODBCSharedTraceFlag, 0);
  EXPECT_NE(file_text(log).find("\n** Trace finished on "), std::string::npos);
}

TEST_F(FirstEnvironment, OnYesAndOneInAnyCaseStartTracing) {
  for (const char* value : {"on", "ON", "yes", "1"}) {
    SCOPED_TRACE(value);
    // A file of its own each time: root never opens an existing trace file.
    std::string log = sandbox_.path(std::string("on-") + value + ".log");
    sandbox_.write("odbc.ini", std::string("[ODBC]\nTrace=") + value + "\nTraceFile=" + log + "\n");
    alloc();
    EXPECT_EQ(ODBCSharedTraceFlag, 1);
    EXPECT_TRUE(has_header(file_text(log)));
    // Freeing the sole environment makes the next alloc() a first one again, which is when the
    // section is read.
    free_one();
    EXPECT_EQ(ODBCSharedTraceFlag, 0);
  }
}

TEST_F(FirstEnvironment, OtherValuesLeaveTracingOff) {
  for (const char* ini : {"[ODBC]\nTrace=2\n", "[ODBC]\nTrace=true\n", "[ODBC]\nTraceFile=/x/y.log\n", ""}) {
    SCOPED_TRACE(ini);
    // The empty case has no configuration file at all.
    std::filesystem::remove(sandbox_.path("odbc.ini"));
    if (*ini) sandbox_.write("odbc.ini", ini);
    alloc();
    EXPECT_EQ(ODBCSharedTraceFlag, 0);
    // The file name is taken even though tracing stays off: the third case yields /x/y.log, and
    // the cases without TraceFile yield the default.
    EXPECT_EQ(trace_name(), std::string(ini).find("TraceFile") != std::string::npos ? "/x/y.log" : "/tmp/odbc.log");
    free_one();
  }
}

// Adds two data sources on the same driver: one with Trace and TraceFile, and one with neither.
class DataSourceTrace : public DriverConnectTest {
 protected:
  void SetUp() override {
    DriverConnectTest::SetUp();
    log_ = sandbox_.path("dsn.log");
    sandbox_.write("odbc.ini", data_sources() + "[traced]\nDriver=" + TESTDRV3_PATH + "\nTrace=1\nTraceFile=" +
                                   log_ + "\n[quiet]\nDriver=" + TESTDRV3_PATH + "\n");
  }
  std::string log_;
};

// A second connect starts the file anew. Root never reopens an existing trace
// file, so the connects run in a child that has given root up.
TEST_F(DataSourceTrace, ADataSourceStartsTracingAtEveryConnect) {
  // Without root the child needs search permission on the sandbox directory and write permission
  // on the directory where the trace file is created. Setting the modes explicitly keeps the umask
  // out of it.
  std::filesystem::permissions(sandbox_.root(), std::filesystem::perms(0755));
  std::filesystem::create_directories(sandbox_.path("traces"));
  std::filesystem::permissions(sandbox_.path("traces"), std::filesystem::perms(0777));
  log_ = sandbox_.path("traces/dsn.log");
  sandbox_.write("odbc.ini", data_sources() + "[traced]\nDriver=" + TESTDRV3_PATH + "\nTrace=1\nTraceFile=" + log_ +
                                 "\n");
  // Tracing must be off beforehand, or the flag seen in the child would prove nothing about the
  // connect.
  ASSERT_EQ(ODBCSharedTraceFlag, 0);
  // The body reports by returning text, empty for success, because an EXPECT failing in a child
  // process would not be counted in the parent.
  std::string failure = velto_test::run_unprivileged([&]() -> std::string {
    if (connect_string("DSN=traced", SQL_DRIVER_NOPROMPT).rc != SQL_SUCCESS) return "SQLDriverConnect failed";
    if (ODBCSharedTraceFlag != 1 || !has_header(file_text(log_))) return "no trace after SQLDriverConnect";
    SQLDisconnect(hdbc_);
    if (connect("traced") != SQL_SUCCESS) return "SQLConnect failed";
    std::string text = file_text(log_);
    if (ODBCSharedTraceFlag != 1 || !has_header(text)) return "no trace after SQLConnect: " + text;
    // A closing line here would have to come from the first connect's trace, meaning the file was
    // appended to.
    if (text.find("** Trace finished") != std::string::npos) return "the file did not start anew: " + text;
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST_F(DataSourceTrace, ADataSourceWithoutTraceRenamesOnlyAndADriverTouchesNothing) {
  ASSERT_EQ(connect_string("DSN=traced", SQL_DRIVER_NOPROMPT).rc, SQL_SUCCESS);
  fresh_connection();
  // No data source is named, so the trace file set by the first connect stays in force.
  ASSERT_EQ(connect_string("DRIVER=" TESTDRV3_PATH, SQL_DRIVER_NOPROMPT).rc, SQL_SUCCESS);
  EXPECT_EQ(trace_name(), log_);
  fresh_connection();
  ASSERT_EQ(connect_string("DSN=quiet", SQL_DRIVER_NOPROMPT).rc, SQL_SUCCESS);
  // Lacking a Trace key does not switch tracing off; lacking a TraceFile key puts the name back to
  // the default.
  EXPECT_EQ(ODBCSharedTraceFlag, 1);
  EXPECT_EQ(trace_name(), "/tmp/odbc.log");
}

}  // namespace
