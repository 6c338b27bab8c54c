// Expansion of the trace file name template, seen through the engine's own
// interface: trace_set_filename then trace_get_filename.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <regex>
#include <string>
#include <unistd.h>

#include "sandbox.h"
#include "trace/trace_file.h"

namespace {

// Gives templates to trace_set_filename and compares what trace_get_filename returns with text
// built in the test. This helper copies the returned name and frees it, so a null name arrives as
// nullopt and stays distinct from an empty one. The user, process id and home directory come from
// the running system, so the expected text fits whatever account runs the tests. The kept template
// and the sequence number outlast a single test.
std::optional<std::string> expanded(const char* name_template) {
  trace_set_filename(name_template);
  char* name = trace_get_filename();
  if (name == nullptr) return std::nullopt;
  std::string copy(name);
  free(name);
  return copy;
}

std::string login_name() {
  passwd* entry = getpwuid(getuid());
  return entry ? entry->pw_name : "";
}

std::string pid_text() { return std::to_string(static_cast<long>(getpid())); }

TEST(TraceFileName, EscapesExpand) {
  velto_test::ConfigSandbox sandbox;
  sandbox.set("HOME", "/h");
  struct Row {
    const char* name_template;
    std::string want;
  };
  // An unknown escape vanishes together with its letter, so "a$xb" leaves "ab", and a lone "$" at
  // the end is dropped. The letters work in either case.
  const Row rows[] = {
      {"$$", "$"},
      {"a$xb", "ab"},
      {"abc$", "abc"},
      {"", ""},
      {"plain.log", "plain.log"},
      {"/d/trace-$U-$P.log", "/d/trace-" + login_name() + "-" + pid_text() + ".log"},
      {"$u/$p", login_name() + "/" + pid_text()},
      {"$H/t.log", "/h/t.log"},
      {"$h", "/h"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(expanded(row.name_template), row.want) << row.name_template;
  }
}

TEST(TraceFileName, HomeSetEmptyGivesNothingAndUnsetAsksThePasswordEntry) {
  velto_test::ConfigSandbox sandbox;
  sandbox.set("HOME", "");
  // The brackets show that only the escape expands to nothing: an empty HOME counts as set and
  // does not fall back to the password entry.
  EXPECT_EQ(expanded("[$H]"), "[]");
  sandbox.set("HOME", std::nullopt);
  passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(expanded("$H"), entry->pw_dir);
}

TEST(TraceFileName, LongHomeDirectoryIsTakenWhole) {
  velto_test::ConfigSandbox sandbox;
  std::string home = "/" + std::string(600, 'h');
  sandbox.set("HOME", home);
  EXPECT_EQ(expanded("$H/odbc.log"), home + "/odbc.log");
}

TEST(TraceFileName, LongTemplateGrowsWithoutLimit) {
  std::string name_template(300, 'x');
  std::string want = name_template;
  // With a five-digit process id the result has 300 + 100 * 5 = 800 characters.
  for (int i = 0; i < 100; ++i) {
    name_template += "$P";
    want += pid_text();
  }
  EXPECT_EQ(expanded(name_template.c_str()), want);
}

TEST(TraceFileName, TimeEscape) {
  std::optional<std::string> name = expanded("t-$T.log");
  // Stops the test before the next line dereferences an empty optional.
  ASSERT_TRUE(name);
  EXPECT_TRUE(std::regex_match(*name, std::regex(R"(t-\d{8}-\d{6}\.log)"))) << *name;
  EXPECT_TRUE(std::regex_match(*expanded("$t"), std::regex(R"(\d{8}-\d{6})")));
}

TEST(TraceFileName, SequenceAdvancesAcrossExpansionsAndReExpansion) {
  // The sequence is process-wide, so count from wherever it stands now.
  int base = std::stoi(*expanded("$S"));
  auto at = [&](int step) { return std::to_string(base + step); };
  // Each escape takes the next number, left to right: if base is 7 this gives "t8-9", and
  // expanding again gives "t10-11".
  EXPECT_EQ(expanded("t$S-$s"), "t" + at(1) + "-" + at(2));
  // A null template re-expands the kept one, as the rollover does.
  EXPECT_EQ(expanded(nullptr), "t" + at(3) + "-" + at(4));
}

TEST(TraceFileName, NullTemplateBeforeAnyChangesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, since a template once kept is never forgotten.
  EXPECT_EXIT(
      {
        trace_set_filename(nullptr);
        char* name = trace_get_filename();
        _exit(name == nullptr ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
