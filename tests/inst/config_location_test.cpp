/*
 * Checks how a configuration file is chosen and opened, on files laid out in a sandbox. A table
 * sets the environment variables, the home file, the scope in wSystemDSN and the buffer size, then
 * compares the path from _veltoadm_getinifile with the candidate that should win. Smaller tests
 * cover an unset HOME, a relative path and the create flag on a file with content. The last test
 * loads an image through _veltodm_cfg_search_init, from logical names as well as paths.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ini_support.h"
#include "inst/config.h"
#include "inst/config_location.h"
#include "sandbox.h"

namespace {

using velto_test::ConfigSandbox;

// A variable in state missing names a path where no file lies; too_long names a file that does
// exist, so that only the length of its path can make the lookup pass it over.
enum class var { unset, present, missing, too_long };
enum class pick { none, user_env, home, system_env, fixed };

// kind, 0 or 1, is the index into the four name tables below. size is what the lookup is told,
// while the real buffer has 1024 bytes, so a row must not go above that. A row may expect user_env
// or system_env only if that variable is set, because the test dereferences the path arrange
// returned for it.
struct location_case {
  const char* name;
  short scope;
  int kind;
  var user_env;
  bool home_file;
  var system_env;
  int create;
  int size;
  pick expected;
};

const char* kUserVar[] = {"ODBCINI", "ODBCINSTINI"};
const char* kSystemVar[] = {"SYSODBCINI", "SYSODBCINSTINI"};
const char* kHomeFile[] = {".odbc.ini", ".odbcinst.ini"};
const char* kFixed[] = {"/usr/local/etc/odbc.ini", "/usr/local/etc/odbcinst.ini"};

// Puts the scope back to 0, not to the value it found, so guards must not be nested. The guard
// ends with the loop body, and no row hands its scope to the next.
class ScopeGuard {
 public:
  explicit ScopeGuard(short scope) { wSystemDSN = scope; }
  ~ScopeGuard() { wSystemDSN = 0; }
};

// Points the variable at a file of the sandbox according to its state; returns the path.
std::optional<std::string> arrange(ConfigSandbox& box, const char* variable, var state) {
  std::string path;
  switch (state) {
    case var::unset: box.set(variable, std::nullopt); return std::nullopt;
    case var::present: path = box.write(std::string("env-") + variable, "[x]\n"); break;
    case var::missing: path = box.path(std::string("absent-") + variable); break;
    case var::too_long: path = box.write(std::string(80, 'l') + variable, "[x]\n"); break;
  }
  box.set(variable, path);
  return path;
}

TEST(Location, Table) {
  const location_case cases[] = {
      {"UserEnvReadable", 0, 0, var::present, true, var::present, 0, 1024, pick::user_env},
      {"UserEnvMissingFallsToHome", 0, 0, var::missing, true, var::present, 0, 1024, pick::home},
      {"UserDsnNeverFallsToSystem", 0, 0, var::missing, false, var::present, 0, 1024, pick::none},
      {"UserEnvMissingCreated", 0, 0, var::missing, false, var::unset, 1, 1024, pick::user_env},
      {"HomeReturnedForCreate", 0, 0, var::unset, false, var::unset, 1, 1024, pick::home},
      {"TooLongEnvPassedOver", 0, 0, var::too_long, true, var::unset, 0, 100, pick::home},
      {"UserDriverFileFallsToSystemEnv", 0, 1, var::unset, false, var::present, 0, 1024, pick::system_env},
      {"UserDriverFileFallsToFixed", 0, 1, var::missing, false, var::unset, 0, 1024, pick::fixed},
      {"UserDriverFileEnv", 0, 1, var::present, true, var::present, 0, 1024, pick::user_env},
      {"SystemEnv", 1, 0, var::present, true, var::present, 0, 1024, pick::system_env},
      {"SystemFixedWhenEnvMissing", 1, 0, var::present, true, var::missing, 0, 1024, pick::fixed},
      {"SystemEnvMissingCreated", 1, 0, var::unset, false, var::missing, 1, 1024, pick::system_env},
      {"FixedPathThatDoesNotFit", 1, 0, var::unset, false, var::unset, 0, 20, pick::none},
      {"SizeBelowBaseName", 0, 1, var::present, true, var::present, 0, 13, pick::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigSandbox box;
    auto user = arrange(box, kUserVar[c.kind], c.user_env);
    auto system = arrange(box, kSystemVar[c.kind], c.system_env);
    std::string home = box.path(std::string("home/") + kHomeFile[c.kind]);
    if (c.home_file) box.write(std::string("home/") + kHomeFile[c.kind], "[h]\n");
    ScopeGuard scope(c.scope);
    char buffer[1024];
    // Size 20 fails for the fixed path because /usr/local/etc/odbc.ini takes 23 characters and a
    // terminator.
    const char* got = _veltoadm_getinifile(buffer, c.size, c.kind, c.create);
    switch (c.expected) {
      case pick::none: EXPECT_EQ(got, nullptr); break;
      case pick::user_env: EXPECT_STREQ(got, user->c_str()); break;
      case pick::home: EXPECT_STREQ(got, home.c_str()); break;
      case pick::system_env: EXPECT_STREQ(got, system->c_str()); break;
      case pick::fixed: EXPECT_STREQ(got, kFixed[c.kind]); break;
    }
    // The fixed path lies outside the sandbox and the home path is returned without being made, so
    // neither has to exist.
    if (got && c.expected != pick::fixed && c.expected != pick::home) {
      EXPECT_TRUE(std::filesystem::exists(got));  // created when asked
    }
  }
}

TEST(Location, HomeUnsetUsesThePasswordEntry) {
  ConfigSandbox box;
  box.set("ODBCINI", std::nullopt);
  box.set("HOME", std::nullopt);
  struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  char buffer[1024];
  // With the create flag the path is returned without being made.
  EXPECT_STREQ(_veltoadm_getinifile(buffer, sizeof buffer, 0, 1), (std::string(pw->pw_dir) + "/.odbc.ini").c_str());
}

TEST(Location, SizeOfTheBaseNameIsEnoughToGoOn) {
  ConfigSandbox box;
  // The working directory belongs to the whole process, so it is restored before the sandbox goes
  // away. The checks in between are EXPECT, since a failing ASSERT would return early and skip
  // that.
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(box.root());
  box.write("o.ini", "");
  box.set("ODBCINI", "o.ini");
  char buffer[16];
  // "o.ini" needs 6 bytes, yet 9 is refused: the floor is 10, the length of ".odbc.ini" with its
  // terminator.
  EXPECT_EQ(_veltoadm_getinifile(buffer, 9, 0, 0), nullptr);
  EXPECT_STREQ(_veltoadm_getinifile(buffer, 10, 0, 0), "o.ini");
  std::filesystem::current_path(cwd);
}

TEST(Location, CreatingNeverTruncates) {
  ConfigSandbox box;
  std::string path = box.write("odbc.ini", "[keep]\n");
  char buffer[1024];
  EXPECT_STREQ(_veltoadm_getinifile(buffer, sizeof buffer, 0, 1), path.c_str());
  EXPECT_EQ(box.read("odbc.ini"), "[keep]\n");
}

struct search_case {
  const char* name;  // "@x" is the sandbox path x
  int create;
  const char* opened;  // "$VAR" the file the variable names, "@x" a sandbox path, NULL: fails
};

TEST(SearchInit, LogicalNamesAndPaths) {
  const search_case cases[] = {
      {"odbc.ini", 0, "$ODBCINI"},
      {"ODBC.INI", 0, "$ODBCINI"},
      {"/x/odbc.ini", 0, "$ODBCINI"},
      {nullptr, 0, "$ODBCINI"},
      {"odbcinst.ini", 0, "$ODBCINSTINI"},
      {"/x/ODBCINST.INI", 0, "$ODBCINSTINI"},
      {"@Odbc.ini", 0, nullptr},  // mixed case is a path, and it is missing
      {"@my.ini", 0, "@my.ini"},
      {"@absent.ini", 0, nullptr},
      {"@absent.ini", 1, "@absent.ini"},
  };
  // Only the last part of a path counts for a logical name, so /x/odbc.ini leads to the file
  // ODBCINI names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "NULL");
    ConfigSandbox box;
    box.write("odbc.ini", "[u]\n");
    box.write("odbcinst.ini", "[d]\n");
    box.write("my.ini", "[m]\n");
    auto resolve = [&](const char* s) -> std::string {
      if (s[0] == '@') return box.path(s + 1);
      if (s[0] == '$') return getenv(s + 1);
      return s;
    };
    std::string name = c.name ? resolve(c.name) : "";
    config_image* image = nullptr;
    int rc = _veltodm_cfg_search_init(&image, c.name ? name.c_str() : nullptr, c.create);
    // Takes ownership before the checks, so the image is freed even when ASSERT_EQ leaves the
    // test.
    velto_test::image_ptr owner(image);
    if (!c.opened) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::string(image->path), resolve(c.opened));
  }
}

}  // namespace
