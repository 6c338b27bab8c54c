// The stand-in installer library: it forwards to the host's installer, and a
// real driver that loads the installer library by name gets the stand-in.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <odbcinst.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "real_drivers.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

struct library_closer {
  void operator()(void* handle) const {
    if (handle != nullptr) dlclose(handle);
  }
};
using library = std::unique_ptr<void, library_closer>;

// Directories from which a library whose name contains `part` is mapped.
std::vector<fs::path> mapped_from(const std::string& part) {
  std::vector<fs::path> dirs;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos || line.find(part, slash) == std::string::npos) continue;
    dirs.push_back(fs::canonical(line.substr(slash)).parent_path());
  }
  return dirs;
}

// Refuses to go on unless the stand-in is what a lookup by name finds first
// (the test runs with LD_LIBRARY_PATH set to its directory), so that no test
// here ever maps another installer library.
void expect_standin_first_on_path() {
  const char* path = std::getenv("LD_LIBRARY_PATH");
  ASSERT_NE(path, nullptr);
  const std::string first = std::string(path).substr(0, std::string(path).find(':'));
  ASSERT_TRUE(fs::exists(fs::path(first) / "libodbcinst.so.2"));
  ASSERT_EQ(fs::canonical(first), fs::canonical(VELTO_STANDIN_DIR));
}

using profile_read_fn = int (*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);
using profile_write_fn = BOOL (*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);

TEST(Standin, ForwardsProfileCallsToTheHost) {
  velto_test::ConfigSandbox sandbox;
  sandbox.write("odbc.ini", "[mydsn]\nDatabase = /data/shop.db\n");
  library standin(dlopen(VELTO_STANDIN_FILE, RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(standin, nullptr) << dlerror();

  auto read = reinterpret_cast<profile_read_fn>(dlsym(standin.get(), "SQLGetPrivateProfileString"));
  auto write = reinterpret_cast<profile_write_fn>(dlsym(standin.get(), "SQLWritePrivateProfileString"));
  ASSERT_NE(read, nullptr);
  ASSERT_NE(write, nullptr);
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(read), &info), 0);
  EXPECT_EQ(fs::canonical(info.dli_fname), fs::canonical(VELTO_STANDIN_FILE));

  char value[64] = "garbage";
  EXPECT_EQ(read("mydsn", "Database", "", value, sizeof value, "odbc.ini"), 13);
  EXPECT_STREQ(value, "/data/shop.db");

  EXPECT_TRUE(write("mydsn", "Port", "5432", "odbc.ini"));
  EXPECT_EQ(sandbox.read("odbc.ini"), "[mydsn]\nDatabase = /data/shop.db\nPort     = 5432\n");
}

// The stand-in offers exactly what the real drivers take from the installer
// library: psqlODBC links SQLGetPrivateProfileString and
// SQLWritePrivateProfileString, the SQLite driver looks up the first by name.
struct offered_case {
  const char* function;
  bool offered;
};

const offered_case offered_cases[] = {
    {"SQLGetPrivateProfileString", true},   {"SQLWritePrivateProfileString", true},
    {"SQLGetPrivateProfileStringW", false}, {"SQLWritePrivateProfileStringW", false},
    {"SQLSetConfigMode", false},            {"SQLGetConfigMode", false},
    {"SQLValidDSN", false},                 {"SQLValidDSNW", false},
    {"SQLReadFileDSN", false},              {"SQLReadFileDSNW", false},
    {"SQLWriteFileDSN", false},             {"SQLWriteFileDSNW", false},
    {"SQLGetKeywordValue", false},          {"SQLSetKeywordValue", false},
};

TEST(Standin, OffersExactlyWhatTheDriversImport) {
  library standin(dlopen(VELTO_STANDIN_FILE, RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(standin, nullptr) << dlerror();
  for (const offered_case& c : offered_cases) {
    EXPECT_EQ(dlsym(standin.get(), c.function) != nullptr, c.offered) << c.function;
  }
}

// The driver functions the test calls directly, without the driver manager.
using alloc_env_fn = SQLRETURN (*)(SQLHENV*);
using alloc_connect_fn = SQLRETURN (*)(SQLHENV, SQLHDBC*);
using driver_connect_fn = SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                        SQLSMALLINT*, SQLUSMALLINT);
using disconnect_fn = SQLRETURN (*)(SQLHDBC);
using free_connect_fn = SQLRETURN (*)(SQLHDBC);
using free_env_fn = SQLRETURN (*)(SQLHENV);

template <typename Fn>
Fn driver_entry(void* driver, const char* name) {
  return reinterpret_cast<Fn>(dlsym(driver, name));
}

TEST(Standin, SqliteDriverReadsItsDataSourceThroughVelto) {
  if (!fs::exists(velto_test::sqlite_driver)) GTEST_SKIP() << "SQLite ODBC driver not installed";
  expect_standin_first_on_path();
  if (HasFatalFailure()) return;

  velto_test::ConfigSandbox sandbox;
  const std::string database = sandbox.path("standin.sqlite");
  sandbox.write("odbc.ini", "[standin]\nDatabase = " + database + "\n");

  library driver(dlopen(velto_test::sqlite_driver, RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(driver, nullptr) << dlerror();
  auto alloc_env = driver_entry<alloc_env_fn>(driver.get(), "SQLAllocEnv");
  auto alloc_connect = driver_entry<alloc_connect_fn>(driver.get(), "SQLAllocConnect");
  auto driver_connect = driver_entry<driver_connect_fn>(driver.get(), "SQLDriverConnect");
  auto disconnect = driver_entry<disconnect_fn>(driver.get(), "SQLDisconnect");
  auto free_connect = driver_entry<free_connect_fn>(driver.get(), "SQLFreeConnect");
  auto free_env = driver_entry<free_env_fn>(driver.get(), "SQLFreeEnv");
  ASSERT_TRUE(alloc_env && alloc_connect && driver_connect && disconnect && free_connect && free_env);

  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(alloc_env(&env), SQL_SUCCESS);
  ASSERT_EQ(alloc_connect(env, &dbc), SQL_SUCCESS);

  // The driver has loaded the installer library by name by now: it must be ours.
  const std::vector<fs::path> installer_dirs = mapped_from("libodbcinst");
  ASSERT_FALSE(installer_dirs.empty());
  for (const fs::path& dir : installer_dirs) EXPECT_EQ(dir, fs::canonical(VELTO_STANDIN_DIR));

  // The database path is only in the sandboxed odbc.ini: the driver can find it
  // only through the stand-in and Velto's profile read.
  SQLCHAR in[] = "DSN=standin";
  SQLCHAR out[512];
  SQLSMALLINT out_length = 0;
  const SQLRETURN rc = driver_connect(dbc, nullptr, in, SQL_NTS, out, sizeof out, &out_length, 0);
  EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
  EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find("Database=" + database), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(database));

  disconnect(dbc);
  free_connect(dbc);
  free_env(env);
}

TEST(Standin, DriverThatNeedsTheInstallerLibraryMapsTheStandin) {
  if (!fs::exists(velto_test::postgres_driver)) GTEST_SKIP() << "PostgreSQL ODBC driver not installed";
  expect_standin_first_on_path();
  if (HasFatalFailure()) return;

  library driver(dlopen(velto_test::postgres_driver, RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(driver, nullptr) << dlerror();
  const std::vector<fs::path> installer_dirs = mapped_from("libodbcinst");
  ASSERT_FALSE(installer_dirs.empty());
  for (const fs::path& dir : installer_dirs) EXPECT_EQ(dir, fs::canonical(VELTO_STANDIN_DIR));
}

}  // namespace
