// Whole sessions of veltotest and veltotestw: each program runs with its
// configuration in a sandbox and its input from a script; standard output,
// standard error and the exit status are compared with golden files once what
// varies (versions, temporary paths) is replaced by names.
// Set VELTO_UPDATE_GOLDEN=1 to write the golden files from a run instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "real_drivers.h"
#include "sandbox.h"

namespace {

struct Program {
  const char* name;
  const char* path;
  const char* banner;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const Program programs[] = {
    {"veltotest", VELTOTEST_PATH, "Velto Demonstration program"},
    {"veltotestw", VELTOTESTW_PATH, "Velto Unicode Demonstration program"},
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs argv with exactly the environment env, standard input from the file
// input and the two output streams into files beside it; in the directory
// cwd when one is given.
Outcome spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input,
              const std::string& dir, const std::string& cwd = "") {
  const std::string out_path = dir + "/stdout", err_path = dir + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Outcome got;
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << strerror(rc);
    return got;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  got.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  got.out = read_file(out_path);
  got.err = read_file(err_path);
  return got;
}

// One sandbox with a SQLite data source "demo"; the PostgreSQL session adds
// a data source "pg".
class Samples : public testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    sandbox_.write("odbcinst.ini", std::string("[ODBC Drivers]\nSQLite3 = Installed\nPostgreSQL = Installed\n\n") +
                                       "[SQLite3]\nDriver = " + velto_test::sqlite_driver + "\n\n" +
                                       "[PostgreSQL]\nDriver = " + velto_test::postgres_driver + "\n");
    write_data_sources("");
  }

  // The SQLite data source "demo" and the given ones after it.
  void write_data_sources(const std::string& more) {
    sandbox_.write("odbc.ini", "[ODBC Data Sources]\ndemo = SQLite3\n\n[demo]\nDriver = SQLite3\nDatabase = " +
                                   sandbox_.path("demo.db") + "\n" + more);
  }

  // The child sees only these variables, so that "environment" lists the same each time.
  std::vector<std::string> child_env() const {
    std::vector<std::string> env{"HOME=" + sandbox_.path("home"),
                                 "ODBCINI=" + sandbox_.path("odbc.ini"),
                                 "ODBCINSTINI=" + sandbox_.path("odbcinst.ini"),
                                 "SYSODBCINI=" + sandbox_.path("sys-odbc.ini"),
                                 "SYSODBCINSTINI=" + sandbox_.path("sys-odbcinst.ini"),
                                 "LC_ALL=C.UTF-8",
                                 std::string("LD_LIBRARY_PATH=") + VELTO_STANDIN_DIR};
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    return env;
  }

  // In the sandbox as working directory with in_sandbox set, and through the
  // command `wrapper` when one is given.
  Outcome run(const std::vector<std::string>& args, const std::string& input, bool in_sandbox = false,
              const std::vector<std::string>& wrapper = {}) {
    std::string script = sandbox_.write("input", replace_all(input, "<dir>", sandbox_.root().string()));
    std::vector<std::string> argv = wrapper;
    argv.push_back(GetParam().path);
    for (const std::string& a : args) argv.push_back(replace_all(a, "<dir>", sandbox_.root().string()));
    return spawn(argv, child_env(), script, sandbox_.root().string(), in_sandbox ? sandbox_.root().string() : "");
  }

  std::string normalise(std::string text) const {
    text = replace_all(text, sandbox_.root().string(), "<dir>");
    text = replace_all(text, VELTO_STANDIN_DIR, "<standin>");
    text = std::regex_replace(text, std::regex("Driver Manager: [0-9.]+"), "Driver Manager: <version>");
    return std::regex_replace(text, std::regex("Driver: [^ \n]+ \\("), "Driver: <version> (");
  }

  // The session's golden file for this program, else the one both programs share.
  void expect_golden(const std::string& session, const std::string& stream, const std::string& actual) {
    std::string own = std::string(GOLDEN_DIR) + "/" + session + "." + GetParam().name + "." + stream;
    std::string shared = std::string(GOLDEN_DIR) + "/" + session + "." + stream;
    std::string path = access(own.c_str(), F_OK) == 0 ? own : shared;
    if (getenv("VELTO_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(path, std::ios::binary) << actual;
      return;
    }
    EXPECT_EQ(actual, read_file(path)) << "golden file " << path;
  }

  // Runs one session and checks both streams and the exit status. The banner
  // is checked here and named in the golden files, which both programs share.
  void session(const std::string& name, const std::vector<std::string>& args, const std::string& input, int status) {
    Outcome got = run(args, input);
    std::string banner = std::string(GetParam().banner) + "\n";
    ASSERT_EQ(got.out.substr(0, banner.size()), banner) << got.out << got.err;
    expect_golden(name, "stdout", normalise("<banner>\n" + got.out.substr(banner.size())));
    expect_golden(name, "stderr", normalise(got.err));
    EXPECT_EQ(got.status, status) << got.err;
  }

  velto_test::ConfigSandbox sandbox_;
  std::vector<std::string> extra_env_;
};

TEST_P(Samples, UsageForAnOptionOrTwoArguments) {
  session("usage", {"-x"}, "", 0);
  session("usage", {"DSN=demo", "DSN=demo"}, "", 0);
}

TEST_P(Samples, EndOfInputAndQuitAtTheConnectPromptEndWell) {
  session("connect_eof", {}, "", 0);
  session("connect_quit", {}, "quit\n", 0);
}

TEST_P(Samples, UnknownDataSourceFailsTheConnect) { session("unknown_dsn", {"DSN=nosuch"}, "", 1); }

TEST_P(Samples, DriverThatCannotBeLoadedExitsAtOnce) {
  session("not_loaded", {"DRIVER=/nonexistent/libx.so"}, "select 1\n", 255);
}

TEST_P(Samples, SqliteSessionFromTheCommandLine) {
  VELTO_SKIP_UNLESS_LOADABLE(velto_test::sqlite_driver);
  std::string forty = "SELECT 1";
  for (int i = 2; i <= 40; ++i) forty.append(",").append(std::to_string(i));
  session("sqlite_session", {"DSN=demo"},
          "CREATE TABLE fruit (id INTEGER, name VARCHAR(20), price DOUBLE, picked TIMESTAMP, note TEXT)\n"
          "INSERT INTO fruit VALUES (1, 'apple', 1.5, '2024-01-02 03:04:05', NULL)\n"
          "INSERT INTO fruit VALUES (2, 'Zo\xc3\xab''s caf\xc3\xa9', 2.25, NULL, 'cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
          "e')\n"
          "UPDATE fruit SET price = 0 WHERE id = 99\n"
          "SELECT id, name, price, picked, note FROM fruit ORDER BY id\n"
          "SELEC oops\n"
          "\n"
          "tables\n"
          "datatypes\n" +
              forty +
              "\n"
              "reconnect\n"
              "SELECT count(*) AS fruits FROM fruit\n"
              "environment\n"
              "quit\n",
          0);
}

TEST_P(Samples, SqliteFromThePromptAfterTheList) {
  VELTO_SKIP_UNLESS_LOADABLE(velto_test::sqlite_driver);
  session("sqlite_prompt", {},
          "\n"
          "?\n"
          "DSN=demo\n"
          "SELECT 'Zo\xc3\xab' AS who, NULL AS empty\n"
          "quit\n",
          0);
}

TEST_P(Samples, FailedReconnectEndsWithStatusOne) {
  VELTO_SKIP_UNLESS_LOADABLE(velto_test::sqlite_driver);
  session("sqlite_reconnect_fails", {},
          "?\n"
          "DRIVER=SQLite3;Database=<dir>/demo.db\n"
          "SELECT 1 AS one\n"
          "reconnect\n"
          "SELECT 2\n",
          1);
}

// Lines are taken whole: a last line without a line feed keeps its last
// character, a line too long for the buffer is skipped rather than split, and
// bytes the locale cannot read never reach the driver as a cut statement.
TEST_P(Samples, LinesAreNeverCutOrSplit) {
  VELTO_SKIP_UNLESS_LOADABLE(velto_test::sqlite_driver);
  session("lines", {"DSN=demo"},
          "SELECT 'a' || 'b' AS joined\n"
          "SELECT '" +
              std::string(5000, 'x') + "' AS long\n" +
              "SELECT 'bad \xff byte' AS bad\n"
              "SELECT 2 AS last",
          0);
}

TEST_P(Samples, PostgresSession) {
  VELTO_SKIP_UNLESS_LOADABLE(velto_test::postgres_driver);
  write_data_sources("\n" + velto_test::postgres_data_source("PostgreSQL") + "Username=" +
                     velto_test::env_value("VELTO_PG_USER") + "\nPassword=" + velto_test::env_value("VELTO_PG_PASSWORD") +
                     "\n");
  // Under LeakSanitizer: the driver's own leaks would end the run at exit.
  extra_env_.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" DRIVER_LEAKS);
  session("pg_session", {"DSN=pg"},
          "CREATE TEMPORARY TABLE samples_widths (id integer, description char(4), big char(5000), "
          "stamp timestamp(3), plain timestamp(0), data bytea, amount numeric(10,2), label varchar(10))\n"
          "INSERT INTO samples_widths VALUES (1, 'ab', 'wide', '2024-01-02 03:04:05.678', "
          "'2024-01-02 03:04:05', '\\x0102', 12.5, 'Zo\xc3\xab')\n"
          "INSERT INTO samples_widths (id) VALUES (2)\n"
          "UPDATE samples_widths SET id = 0 WHERE id = 99\n"
          "SELECT * FROM samples_widths ORDER BY id\n"
          "SELECT 1 AS first; SELECT 'two' AS second\n"
          "DROP TABLE IF EXISTS samples_nosuch\n"
          "SELEC oops\n"
          "types\n"
          "reconnect\n"
          // Only this session's own temporary tables: the other program's
          // session may run beside this one on the same server.
          "SELECT count(*) AS tables_left FROM pg_class WHERE relname = 'samples_widths' "
          "AND relnamespace = pg_my_temp_schema()\n"
          "quit\n",
          0);
}

// A terminal of its own (a tmux server on a private socket) that a program runs in.
class Terminal {
 public:
  explicit Terminal(const std::string& dir) : dir_(dir), socket_(dir + "/tmux.sock") {
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind("TMUX=", 0) != 0) env_.push_back(*e);
  }
  ~Terminal() { tmux({"kill-server"}); }

  std::string tmux(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"tmux", "-S", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(argv, env_, "/dev/null", dir_).out;
  }
  // All lines from the first, wrapped lines joined: the pane's size and a
  // resize then do not change what is compared.
  std::string screen() { return tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "samples"}); }
  void type(const std::string& text) {
    tmux({"send-keys", "-t", "samples", "-l", text});
    tmux({"send-keys", "-t", "samples", "Enter"});
  }
  // Waits until the screen shows text count times, or the program has ended;
  // typing before a prompt shows would put the echo ahead of it.
  bool wait_for(const std::string& text, int count) {
    for (int polls = 0; polls < 3000; ++polls) {
      std::string shown = screen();
      int found = 0;
      for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++found;
      if (found >= count) return true;
      if (ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool ended() { return tmux({"display-message", "-p", "-t", "samples", "#{pane_dead}"}) == "1\n"; }

 private:
  std::string dir_, socket_;
  std::vector<std::string> env_;
};

// The prompts, the echo of what is typed and the list on standard error, as
// they meet on one screen.
TEST_P(Samples, TerminalSession) {
  VELTO_SKIP_UNLESS_LOADABLE(velto_test::sqlite_driver);
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  Terminal terminal(sandbox_.root().string());
  std::string command = "exec env -i";
  for (const std::string& e : child_env()) command += " '" + e + "'";
  command += std::string(" '") + GetParam().path + "'";
  terminal.tmux({"new-session", "-d", "-x", "200", "-y", "50", "-s", "samples", command});
  terminal.tmux({"set-option", "-t", "samples", "remain-on-exit", "on"});

  const std::string connect_prompt = "(? shows list): ";
  ASSERT_TRUE(terminal.wait_for(connect_prompt, 1)) << terminal.screen();
  terminal.type("?");
  ASSERT_TRUE(terminal.wait_for(connect_prompt, 2)) << terminal.screen();
  terminal.type("DSN=demo");
  ASSERT_TRUE(terminal.wait_for("SQL>", 1)) << terminal.screen();
  terminal.type("SELECT 'Zo\xc3\xab' AS who, NULL AS empty");
  ASSERT_TRUE(terminal.wait_for("SQL>", 2)) << terminal.screen();
  terminal.type("quit");
  for (int polls = 0; polls < 3000 && !terminal.ended(); ++polls)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(terminal.ended()) << terminal.screen();

  // tmux's own note on the ended program carries the time.
  std::string shown = std::regex_replace(terminal.screen(), std::regex("\nPane is dead[^\n]*"), "");
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  std::string banner = GetParam().banner;
  ASSERT_EQ(shown.substr(0, banner.size()), banner) << shown;
  expect_golden("terminal", "screen", normalise("<banner>" + shown.substr(banner.size()) + "\n"));
}

// Sessions with tracing switched on by the data source: the trace file is
// compared with a golden file of each program. Only what varies from run to
// run is replaced: the dates of the header and the footer, the elapsed times,
// the thread's identifier, the addresses of memory, and a few values of the
// run (the server's port, the driver's version) by text of the same length,
// so that the 40-column boxes they stand in keep their layout.
class TracedSamples : public Samples {
 protected:
  static std::string normalise_trace(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    text = std::regex_replace(text, std::regex("(\\*\\* Trace (started|finished) on )[^\n]*"), "$1<date>");
    text = std::regex_replace(text, std::regex("(\\*\\* Driver Manager: )[^\n]*"), "$1<version>");
    text = std::regex_replace(text, std::regex("\n\\[[0-9]{6}\\.[0-9]{6}\\]\n"), "\n[<time>]\n");
    text = std::regex_replace(text, std::regex("(\nApplication     )[0-9A-F]{8} "), "$1<thread> ");
    text = std::regex_replace(text, std::regex("0x[0-9a-f]{9,}"), "<p>");
    // A value in a box may be split across its lines: replace it in the
    // joined content of each run of box lines.
    static const std::string open = "\t\t\t\t  | ", close = " |";
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
    }
    auto boxed = [&](const std::string& l) { return l.rfind(open, 0) == 0 && l.size() >= open.size() + close.size(); };
    for (size_t first = 0; first < lines.size(); ++first) {
      if (!boxed(lines[first])) continue;
      size_t last = first;
      std::string joined;
      for (; last < lines.size() && boxed(lines[last]); ++last)
        joined += lines[last].substr(open.size(), lines[last].size() - open.size() - close.size());
      for (const auto& [from, to] : values) joined = replace_all(joined, from, to);
      for (size_t i = first, used = 0; i < last; ++i) {
        size_t n = lines[i].size() - open.size() - close.size();
        lines[i] = open + joined.substr(used, n) + close;
        used += n;
      }
      first = last;
    }
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) joined += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    return joined;
  }

  static std::string same_length(const std::string& value, char fill) { return std::string(value.size(), fill); }

  // Runs a session in the sandbox with the trace the data source names, and
  // compares the trace with the program's golden file. The password, in any
  // case, appears nowhere in the trace.
  void traced_session(const std::string& name, const std::string& connection, const std::string& input,
                      const std::string& password, std::vector<std::pair<std::string, std::string>> values = {}) {
    Outcome got = run({connection}, input, true);
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    std::smatch driver;
    if (std::regex_search(got.out, driver, std::regex("Driver: ([^ \n]+) \\(")))
      values.emplace_back(driver[1], same_length(driver[1], '#'));
    std::string trace = sandbox_.read("trace.log");
    ASSERT_FALSE(trace.empty()) << "no trace written: " << got.err;
    std::string lower_trace = trace, lower_password = password;
    for (char& c : lower_trace) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (char& c : lower_password) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower_trace.find(lower_password), std::string::npos) << "the password appears in the trace";
    std::string own = std::string(GOLDEN_DIR) + "/" + name + "." + GetParam().name + ".trace";
    std::string normalised = normalise_trace(trace, values);
    if (getenv("VELTO_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(own, std::ios::binary) << normalised;
      return;
    }
    EXPECT_EQ(normalised, read_file(own)) << "golden file " << own;
  }
};

// The SQLite driver writes a trace of its own into the file that the same key
// of the data source names; the connection string keeps it out of ours.
const std::string sqlite_no_trace_of_its_own = "Tracefile=/dev/null";

// A SELECT of text, numeric, date and NULL columns, a syntax error and the
// tables listing; the password is in the connection string.
const char traced_script[] =
    "CREATE TABLE fruit (id INTEGER, name VARCHAR(20), price NUMERIC(6,2), picked DATE, note TEXT)\n"
    "INSERT INTO fruit VALUES (1, 'apple', 1.5, '2024-01-02', NULL)\n"
    "INSERT INTO fruit VALUES (2, 'Zo\xc3\xab', 2.25, NULL, 'cr\xc3\xa8me')\n"
    "SELECT id, name, price, picked, note FROM fruit ORDER BY id\n"
    "SELEC oops\n"
    "tables\n"
    "quit\n";

TEST_P(TracedSamples, SqliteSession) {
  VELTO_SKIP_UNLESS_LOADABLE(velto_test::sqlite_driver);
  // Paths relative to the sandbox, so that none of the run's own shows.
  sandbox_.write("odbc.ini",
                 "[ODBC Data Sources]\ndemo = SQLite3\n\n[demo]\nDriver = SQLite3\nDatabase = demo.db\n"
                 "Trace = 1\nTraceFile = trace.log\n");
  traced_session("sqlite_traced", "DSN=demo;UID=me;PWD=Zo3-secret;" + sqlite_no_trace_of_its_own, traced_script,
                 "Zo3-secret");
}

// A trace file named in /tmp, where another user planted the name as a link
// to one of the tracing user's files: the trace refuses it, and the file
// stays as it was. The program runs as an ordinary user where it can.
TEST_P(TracedSamples, PlantedLinkInTmpIsRefused) {
  VELTO_SKIP_UNLESS_LOADABLE(velto_test::sqlite_driver);
  std::filesystem::permissions(sandbox_.root(), std::filesystem::perms::all);
  std::string victim = sandbox_.write("victim", "precious");
  std::filesystem::permissions(victim, std::filesystem::perms(0666));
  std::string link = "/tmp/velto-trace-" + sandbox_.root().filename().string() + "-" + GetParam().name;
  std::filesystem::remove(link);
  std::filesystem::create_symlink(victim, link);
  sandbox_.write("odbc.ini", "[ODBC Data Sources]\ndemo = SQLite3\n\n[demo]\nDriver = SQLite3\nDatabase = demo.db\n"
                             "Trace = 1\nTraceFile = " + link + "\n");
  std::vector<std::string> as_user;
  if (geteuid() == 0) as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  Outcome got = run({"DSN=demo;" + sqlite_no_trace_of_its_own}, "SELECT 1\nquit\n", true, as_user);
  std::filesystem::remove(link);
  EXPECT_EQ(got.status, 0) << got.out << got.err;
  EXPECT_NE(got.out.find("SQL>"), std::string::npos) << "the session runs without its trace: " << got.out << got.err;
  EXPECT_EQ(sandbox_.read("victim"), "precious");
}

TEST_P(TracedSamples, PostgresSession) {
  VELTO_SKIP_UNLESS_LOADABLE(velto_test::postgres_driver);
  // A database of the session's own, so that the tables listing shows only
  // what the session made.
  const std::string database = std::string("velto_trace_") + GetParam().name;
  const std::string password = velto_test::env_value("VELTO_PG_PASSWORD");
  const std::string port = velto_test::env_value("VELTO_PG_PORT");
  write_data_sources("\n" + velto_test::postgres_data_source("PostgreSQL") + "\n[pgtrace]\nDriver=PostgreSQL\n" +
                     replace_all(velto_test::postgres_keys('\n'), "Database=" + velto_test::env_value("VELTO_PG_DATABASE"),
                                 "Database=" + database) +
                     "Trace=1\nTraceFile=trace.log\n");
  extra_env_.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" DRIVER_LEAKS);
  const std::string login = "UID=" + velto_test::env_value("VELTO_PG_USER") + ";PWD=" + password;
  auto admin = [&](const std::string& sql) {
    Outcome got = run({"DSN=pg;" + login}, sql + "\nquit\n");
    EXPECT_EQ(got.status, 0) << got.out << got.err;
  };
  admin("DROP DATABASE IF EXISTS " + database);
  admin("CREATE DATABASE " + database);
  traced_session("pg_traced", "DSN=pgtrace;" + login, traced_script, password, {{port, same_length(port, '#')}});
  admin("DROP DATABASE " + database);
}

INSTANTIATE_TEST_SUITE_P(Programs, Samples, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<Program>& p) { return std::string(p.param.name); });
INSTANTIATE_TEST_SUITE_P(Programs, TracedSamples, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<Program>& p) { return std::string(p.param.name); });

}  // namespace
