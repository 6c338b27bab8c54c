// The trace file: header and footer, start and stop, where it may be opened,
// and the rollover at the size limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <velto.h>

#include "sandbox.h"
#include "trace/trace_file.h"
#include "unprivileged.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path, std::streamoff from = 0) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(from);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string regex_escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.*+?^${}()|\[\]\\])"), R"(\$&)");
}

const std::string date = R"(\w{3} \w{3} \d{2} \d{2}:\d{2}:\d{2} \d{4})";
// The manager's version as ODBC writes it: 03 for an ODBC 3 manager, then
// its minor version and build.
const std::string version = R"(03\.\d{2}\.\d{4}\.\d{4})";
const std::string header = R"(\*\* Velto Trace file\n\*\* Trace started on )" + date +
                           R"(\n\*\* Driver Manager: )" + version + R"(\n\n)";
const std::string footer = R"(\n\*\* Trace finished on )" + date + R"(\n)";
const std::string continued = regex_escaped("\n*** TRACEFILE CONTINUED ***\n\n");
const std::string limit_reached = regex_escaped("\n*** TRACEFILE LIMIT REACHED ***\n");

bool matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// Starts and stops a trace on name; "" when the file at read_back then holds
// exactly one header and one footer.
std::string traced_once(const std::string& name, const std::string& read_back) {
  trace_set_filename(name.c_str());
  trace_start();
  if (ODBCSharedTraceFlag != 1) return "tracing did not start";
  trace_stop();
  std::string text = read_file(read_back);
  return matches(text, header + footer) ? "" : read_back + " holds: " + text;
}

std::string current_name() {
  char* name = trace_get_filename();
  std::string copy = name ? name : "";
  free(name);
  return copy;
}

// A sandbox whose directories an unprivileged child can enter.
class TraceFile : public testing::Test {
 protected:
  void SetUp() override { fs::permissions(sandbox.root(), fs::perms(0755)); }
  void TearDown() override { trace_stop(); }

  // A directory below the sandbox with the given mode, for example 01777.
  std::string directory(const std::string& name, unsigned mode) {
    std::string path = sandbox.path(name);
    fs::create_directories(path);
    chmod(path.c_str(), mode);
    return path;
  }

  velto_test::ConfigSandbox sandbox;
};

// An environment and a connection that is not connected: enough for the
// version answers and the trace options.
class Unconnected {
 public:
  Unconnected() {
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  Unconnected(const Unconnected&) = delete;
  Unconnected& operator=(const Unconnected&) = delete;
  ~Unconnected() {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  std::string dm_version() {
    char text[64] = "";
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DM_VER, text, sizeof text, &length), SQL_SUCCESS);
    return text;
  }

  // Switches tracing into path on, makes the calls of between, and switches
  // it off again, all through the connection options.
  void trace(const std::string& path, const std::function<void()>& between) {
    ASSERT_EQ(SQLSetConnectOption(dbc, SQL_OPT_TRACEFILE, reinterpret_cast<SQLULEN>(path.c_str())), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectOption(dbc, SQL_OPT_TRACE, SQL_OPT_TRACE_ON), SQL_SUCCESS);
    EXPECT_EQ(trace_option(), SQL_OPT_TRACE_ON);
    between();
    EXPECT_EQ(SQLSetConnectOption(dbc, SQL_OPT_TRACE, SQL_OPT_TRACE_OFF), SQL_SUCCESS);
    EXPECT_EQ(trace_option(), SQL_OPT_TRACE_OFF);
  }

  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;

 private:
  SQLULEN trace_option() {
    SQLULEN on = 99;
    EXPECT_EQ(SQLGetConnectOption(dbc, SQL_OPT_TRACE, &on), SQL_SUCCESS);
    return on;
  }
};

// The header names the version the manager reports, which is also the text
// it exports for the libraries it loads.
TEST_F(TraceFile, HeaderShowsTheVersionTheManagerReports) {
  Unconnected c;
  std::string reported = c.dm_version();
  EXPECT_TRUE(matches(reported, version)) << reported;
  EXPECT_EQ(std::string(velto_version), reported);
  std::string path = sandbox.path("version.log");
  c.trace(path, [] {});
  EXPECT_NE(read_file(path).find("\n** Driver Manager: " + reported + "\n\n"), std::string::npos) << read_file(path);
}

// Whatever the calls made while tracing is on write comes, in whole lines,
// between the header and the footer.
TEST_F(TraceFile, HeaderRecordsAndFooter) {
  Unconnected c;
  std::string path = sandbox.path("t.log");
  c.trace(path, [&] {
    c.dm_version();
    SQLINTEGER odbc_version = 0;
    EXPECT_EQ(SQLGetEnvAttr(c.env, SQL_ATTR_ODBC_VERSION, &odbc_version, 0, nullptr), SQL_SUCCESS);
  });
  std::string text = read_file(path);
  EXPECT_TRUE(matches(text, header + "(?:.*\n)*" + footer)) << text;
  char* name = trace_get_filename();
  EXPECT_STREQ(name, path.c_str());
  free(name);
}

TEST_F(TraceFile, StopWithoutStreamOnlyClearsTheFlag) {
  ODBCSharedTraceFlag = 1;
  trace_stop();
  EXPECT_EQ(ODBCSharedTraceFlag, 0);
  EXPECT_EQ(trace_fp, nullptr);
}

TEST_F(TraceFile, StderrInAnyCaseTracesToStandardErrorAndLeavesItOpen) {
  std::string capture = sandbox.path("stderr.txt");
  int saved = dup(2);
  int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  close(fd);
  trace_set_filename("StdErr");
  trace_start();
  int flag = ODBCSharedTraceFlag;
  bool on_stderr = trace_fp == stderr;
  trace_stop();
  bool still_open = fcntl(2, F_GETFD) != -1;
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(on_stderr);
  EXPECT_TRUE(still_open);
  EXPECT_TRUE(matches(read_file(capture), header + footer)) << read_file(capture);
}

TEST_F(TraceFile, NamesThatCannotBeOpenedLeaveTracingOff) {
  for (std::string name : {sandbox.path("missing/dir/t.log"), std::string()}) {
    trace_set_filename(name.c_str());
    trace_start();
    EXPECT_EQ(ODBCSharedTraceFlag, 0) << name;
    EXPECT_EQ(trace_fp, nullptr) << name;
  }
}

TEST(TraceFileNoName, StartRemembersTheDefaultAndStaysOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process: once set, a name is never unset.
  EXPECT_EXIT(
      {
        trace_start();
        char* name = trace_get_filename();
        bool remembered = name != nullptr && std::string(name) == "/tmp/odbc.log";
        _exit(remembered && ODBCSharedTraceFlag == 0 && trace_fp == nullptr ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(TraceFile, StartWhileOnEndsTheOldFileFirst) {
  std::string first = sandbox.path("first.log");
  std::string second = sandbox.path("second.log");
  trace_set_filename(first.c_str());
  trace_start();
  trace_set_filename(second.c_str());
  EXPECT_TRUE(matches(read_file(first), header)) << "a new name waits for the next start";
  trace_start();
  EXPECT_EQ(ODBCSharedTraceFlag, 1);
  EXPECT_TRUE(matches(read_file(first), header + footer)) << read_file(first);
  EXPECT_TRUE(matches(read_file(second), header)) << read_file(second);
}

TEST_F(TraceFile, RootNeverOpensAnExistingName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  std::string path = sandbox.write("existing.log", "keep");
  trace_set_filename(path.c_str());
  trace_start();
  EXPECT_EQ(ODBCSharedTraceFlag, 0);
  EXPECT_EQ(read_file(path), "keep");
}

TEST_F(TraceFile, RestartOnTheSameNameTruncatesIt) {
  std::string path = directory("open", 0777) + "/t.log";
  EXPECT_EQ(velto_test::run_unprivileged([&]() -> std::string {
              trace_set_filename(path.c_str());
              trace_start();
              fputs("old record\n", trace_fp);
              return traced_once(path, path);
            }),
            "");
}

TEST_F(TraceFile, LinkInSharedStickyDirectoryIsRefused) {
  std::string shared = directory("shared", 01777);
  std::string victim = directory("own", 0777) + "/victim";
  std::string link = shared + "/odbc.log";
  fs::create_symlink(victim, link);
  EXPECT_EQ(velto_test::run_unprivileged([&]() -> std::string {
              std::ofstream(victim) << "precious";
              trace_set_filename(link.c_str());
              trace_start();
              if (ODBCSharedTraceFlag != 0) return "the link was followed";
              std::string text = read_file(victim);
              return text == "precious" ? "" : "victim holds: " + text;
            }),
            "");
}

// True when no directory on the way to path is one that anyone may write
// and that is sticky.
bool outside_shared_directories(fs::path path) {
  for (; !path.empty(); path = path.parent_path()) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH)) return false;
    if (path == path.root_path()) break;
  }
  return true;
}

TEST_F(TraceFile, LinkElsewhereIsFollowed) {
  // The sandbox lies below /tmp; the build tree, where the tests run, does not.
  fs::path base = fs::read_symlink("/proc/self/exe").parent_path();
  if (!outside_shared_directories(base)) GTEST_SKIP() << base << " lies below a shared directory";
  std::string dir = base / ("trace-private-" + std::to_string(getpid()));
  fs::create_directories(dir);
  chmod(dir.c_str(), 0777);
  std::string target = dir + "/target.log";
  fs::create_symlink(target, dir + "/odbc.log");
  std::string failure = velto_test::run_unprivileged([&]() -> std::string {
    return traced_once(dir + "/odbc.log", target);
  });
  fs::remove_all(dir);
  EXPECT_EQ(failure, "");
}

// Below a shared sticky directory such as /tmp anyone may have made any name:
// "theirs" belongs to another user and holds a link to the tracing user's
// file, "planted" is a link to another user's directory, and "mine" belongs
// to the tracing user and holds a link of its own.
class TraceFileBelowSharedDirectory : public TraceFile, public testing::WithParamInterface<uid_t> {
 protected:
  static constexpr uid_t another_user = 65533;

  void SetUp() override {
    TraceFile::SetUp();
    uid_t user = GetParam();
    shared = directory("shared", 01777);
    victim = directory("own", 0755) + "/victim";
    std::ofstream(victim) << "precious";
    elsewhere = directory("elsewhere", 0777);
    std::string theirs = directory("shared/theirs", 0777);
    fs::create_symlink(victim, theirs + "/trace.log");
    fs::create_symlink(elsewhere, shared + "/planted");
    directory("shared/mine/sub", 0755);
    fs::create_symlink(elsewhere, shared + "/mine/link");
    for (const std::string& path : {victim, shared + "/mine", shared + "/mine/sub"})
      ASSERT_EQ(lchown(path.c_str(), user, user), 0);
    for (const std::string& path : {theirs, elsewhere, theirs + "/trace.log", shared + "/planted"})
      ASSERT_EQ(lchown(path.c_str(), another_user, another_user), 0);
  }

  // Starts tracing into name as the parameter's user, from the working
  // directory dir when one is given: "on" or "off", or what went wrong. Root
  // runs in a child of its own too, which keeps its working directory.
  std::string traced(const std::string& name, const std::string& dir = "") {
    auto check = [&]() -> std::string {
      if (geteuid() != GetParam()) return "not the user";
      if (!dir.empty() && chdir(dir.c_str()) != 0) return "cannot enter " + dir;
      trace_set_filename(name.c_str());
      trace_start();
      bool on = ODBCSharedTraceFlag == 1;
      trace_stop();
      return on ? "on" : "off";
    };
    std::string report = velto_test::run_unprivileged(check, GetParam());
    return report.empty() ? "the check said nothing" : report;
  }

  std::string shared, victim, elsewhere;
};

TEST_P(TraceFileBelowSharedDirectory, NoComponentIsBent) {
  struct Row {
    const char* name;  // below the shared directory
    const char* traces;
  };
  const Row rows[] = {
      {"theirs/trace.log", "off"}, {"theirs/new.log", "off"}, {"planted/trace.log", "off"},
      {"mine/link/trace.log", "off"}, {"mine/trace.log", "on"}, {"mine/sub/trace.log", "on"},
      {"mine/./sub//t2.log", "on"}, {"t.log", "on"},
  };
  for (const Row& row : rows) EXPECT_EQ(traced(shared + "/" + row.name), row.traces) << row.name;
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(elsewhere + "/trace.log"));
  EXPECT_FALSE(fs::exists(shared + "/theirs/new.log"));
  EXPECT_TRUE(fs::exists(shared + "/mine/sub/trace.log"));
}

// A relative name is taken from the working directory, which counts as part
// of the path.
TEST_P(TraceFileBelowSharedDirectory, RelativeNameCountsTheWorkingDirectory) {
  EXPECT_EQ(traced("new.log", shared + "/theirs"), "off");
  EXPECT_FALSE(fs::exists(shared + "/theirs/new.log"));
  EXPECT_EQ(traced("rel.log", shared + "/mine"), "on");
  EXPECT_TRUE(fs::exists(shared + "/mine/rel.log"));
}

INSTANTIATE_TEST_SUITE_P(Users, TraceFileBelowSharedDirectory, testing::Values(uid_t(0), velto_test::unprivileged_id),
                         [](const auto& info) { return info.param == 0 ? "Root" : "Unprivileged"; });

TEST_F(TraceFile, DevStderrStillWorks) {
  std::string capture = directory("capture", 0777) + "/stderr.txt";
  EXPECT_EQ(velto_test::run_unprivileged([&]() -> std::string {
              int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
              if (fd < 0 || dup2(fd, 2) < 0) return "cannot capture standard error";
              close(fd);
              return traced_once("/dev/stderr", capture);
            }),
            "");
}

TEST(TraceRollover, DecisionAtTheLimit) {
  struct Row {
    long position;
    bool rolls;
  };
  const Row rows[] = {{-1, false}, {0, false}, {1000000000L, false}, {1000000001L, true}};
  for (const Row& row : rows) EXPECT_EQ(trace_file_past_limit(row.position), row.rolls) << row.position;
}

TEST_F(TraceFile, NoRolloverWithoutStream) { EXPECT_EQ(trace_rollover_if_full(), 0); }

TEST_F(TraceFile, RolloverContinuesInTheNextName) {
  std::string name_template = sandbox.path("r-$S.log");
  trace_set_filename(name_template.c_str());
  trace_start();
  std::string first = current_name();
  ASSERT_EQ(ODBCSharedTraceFlag, 1);
  fseek(trace_fp, trace_file_size_limit, SEEK_SET);
  EXPECT_EQ(trace_rollover_if_full(), 0) << "exactly the limit does not roll over";
  fseek(trace_fp, trace_file_size_limit + 1, SEEK_SET);
  EXPECT_EQ(trace_rollover_if_full(), 1);
  EXPECT_EQ(ODBCSharedTraceFlag, 1);
  std::string second = current_name();
  EXPECT_NE(second, first);
  EXPECT_TRUE(matches(read_file(first, trace_file_size_limit + 1), limit_reached + footer));
  EXPECT_TRUE(matches(read_file(second), header + continued)) << read_file(second);
}

TEST_F(TraceFile, RolloverOnAPlainNameStartsTheSameFileAnew) {
  std::string path = directory("open", 0777) + "/plain.log";
  EXPECT_EQ(velto_test::run_unprivileged([&]() -> std::string {
              trace_set_filename(path.c_str());
              trace_start();
              fseek(trace_fp, trace_file_size_limit + 1, SEEK_SET);
              if (trace_rollover_if_full() != 1) return "no rollover";
              if (ODBCSharedTraceFlag != 1) return "tracing stopped";
              std::string text = read_file(path);
              return matches(text, header + continued) ? "" : "file holds: " + text;
            }),
            "");
}

TEST_F(TraceFile, RolloverOnAPlainNameAsRootSwitchesTracingOff) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  std::string path = sandbox.path("plain.log");
  trace_set_filename(path.c_str());
  trace_start();
  fseek(trace_fp, trace_file_size_limit + 1, SEEK_SET);
  EXPECT_EQ(trace_rollover_if_full(), 1);
  EXPECT_EQ(ODBCSharedTraceFlag, 0);
  EXPECT_EQ(trace_fp, nullptr);
}

}  // namespace
