// The real drivers the end-to-end tests load, when a test may load one, and
// the data source on the PostgreSQL server of scripts/with-postgres.sh.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto_test {

inline constexpr const char* sqlite_driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
inline constexpr const char* postgres_driver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so";

// An environment variable's value, empty when it is unset.
inline std::string env_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Both drivers open the installer library by name (psqlODBC links it, the
// SQLite driver loads it), and only the project's stand-in may answer. It does
// when its directory leads LD_LIBRARY_PATH, as the test command sets it.
inline bool standin_leads_library_path() {
  const std::string path = env_value("LD_LIBRARY_PATH");
  const std::filesystem::path first = path.substr(0, path.find(':'));
  std::error_code ec;
  return !first.empty() && std::filesystem::exists(first / "libodbcinst.so.2", ec) &&
         std::filesystem::equivalent(first, VELTO_STANDIN_DIR, ec);
}

// Why a test must not load `driver` (one of the two above), empty when it may.
// A run without the stand-in skips rather than let another installer library in.
inline std::string real_driver_skip_reason(std::string_view driver) {
  if (!std::filesystem::exists(driver)) return std::string(driver) + " is not installed";
  if (driver == postgres_driver && std::getenv("VELTO_PG_PORT") == nullptr)
    return "no PostgreSQL server (VELTO_PG_PORT unset)";
  if (!standin_leads_library_path())
    return std::string("the installer stand-in ") + VELTO_STANDIN_DIR + " does not lead LD_LIBRARY_PATH";
  return "";
}

// The keys that reach the test server, each followed by `separator`: '\n' in a
// data-source section, ';' in a connection string. User and password are the
// caller's, so that a test can offer a wrong one.
inline std::string postgres_keys(char separator) {
  return "Servername=" + env_value("VELTO_PG_HOST") + separator + "Port=" + env_value("VELTO_PG_PORT") + separator +
         "Database=" + env_value("VELTO_PG_DATABASE") + separator + "SSLmode=disable" + separator;
}

// The data-source section "pg" on the test server through `driver`, a library
// path or a driver's name in odbcinst.ini.
inline std::string postgres_data_source(const std::string& driver = postgres_driver) {
  return "[pg]\nDriver=" + driver + "\n" + postgres_keys('\n');
}

// The first diagnostic of a handle as "SQLSTATE message", empty when there is none.
inline std::string first_diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLCHAR message[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) return "";
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

}  // namespace velto_test

// Skips the running test unless it may load `driver`, returning from the
// function it stands in (a caller of a helper that uses it checks IsSkipped()).
#define VELTO_SKIP_UNLESS_LOADABLE(driver)                                                                \
  do {                                                                                                    \
    if (std::string velto_skip_why = velto_test::real_driver_skip_reason(driver); !velto_skip_why.empty()) \
      GTEST_SKIP() << velto_skip_why;                                                                     \
  } while (0)
