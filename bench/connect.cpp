// SQLConnect plus SQLDisconnect against Debian's SQLite ODBC driver, through
// Velto and straight into the driver's own functions (dlopen, no manager).
// Both keep the library loaded and one connection handle across iterations;
// the manager's share is the difference.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <string>

#include "sandbox.h"

namespace {

constexpr const char* sqlite_driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The driver loads an installer library by name. The project's test-only
// stand-in, loaded first, answers that name, so that no other installer is
// ever loaded; it forwards the profile calls to this program's own.
bool load_installer_standin() {
  static const bool loaded = [] {
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::path standin = exe.parent_path() / "../tests/odbcinst_standin/lib/libodbcinst.so.2";
    return std::filesystem::exists(standin) && dlopen(standin.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
  }();
  return loaded;
}

// A sandboxed odbc.ini naming the driver by path, set up once per run.
velto_test::ConfigSandbox& sandbox() {
  static velto_test::ConfigSandbox* box = [] {
    auto* b = new velto_test::ConfigSandbox;
    b->write("odbc.ini", std::string("[bench]\nDriver=") + sqlite_driver + "\nDatabase=" + b->path("bench.db") + "\n");
    return b;
  }();
  return *box;
}

bool ready(benchmark::State& state) {
  if (!std::filesystem::exists(sqlite_driver)) {
    state.SkipWithError("the SQLite ODBC driver is not installed");
    return false;
  }
  if (!load_installer_standin()) {
    state.SkipWithError("the installer stand-in is not built (configure with tests on)");
    return false;
  }
  sandbox();
  return true;
}

SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

void BM_ConnectThroughVelto(benchmark::State& state) {
  if (!ready(state)) return;
  SQLHENV henv;
  SQLHDBC hdbc;
  SQLAllocEnv(&henv);
  SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocConnect(henv, &hdbc);
  for (auto _ : state) {
    if (!SQL_SUCCEEDED(SQLConnect(hdbc, text("bench"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS))) {
      state.SkipWithError("SQLConnect failed");
      break;
    }
    SQLDisconnect(hdbc);
  }
  SQLFreeConnect(hdbc);
  SQLFreeEnv(henv);
}
BENCHMARK(BM_ConnectThroughVelto);

void BM_ConnectDirectly(benchmark::State& state) {
  if (!ready(state)) return;
  using alloc_handle_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
  using set_env_attr_fn = SQLRETURN(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  using connect_fn = SQLRETURN(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
  using disconnect_fn = SQLRETURN(SQLHDBC);
  using free_handle_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE);
  void* library = dlopen(sqlite_driver, RTLD_NOW);
  auto alloc = reinterpret_cast<alloc_handle_fn*>(dlsym(library, "SQLAllocHandle"));
  auto set_env = reinterpret_cast<set_env_attr_fn*>(dlsym(library, "SQLSetEnvAttr"));
  auto connect = reinterpret_cast<connect_fn*>(dlsym(library, "SQLConnect"));
  auto disconnect = reinterpret_cast<disconnect_fn*>(dlsym(library, "SQLDisconnect"));
  auto free_handle = reinterpret_cast<free_handle_fn*>(dlsym(library, "SQLFreeHandle"));
  SQLHENV henv;
  SQLHDBC hdbc;
  alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
  set_env(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  alloc(SQL_HANDLE_DBC, henv, &hdbc);
  for (auto _ : state) {
    if (!SQL_SUCCEEDED(connect(hdbc, text("bench"), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS))) {
      state.SkipWithError("the driver's SQLConnect failed");
      break;
    }
    disconnect(hdbc);
  }
  free_handle(SQL_HANDLE_DBC, hdbc);
  free_handle(SQL_HANDLE_ENV, henv);
  dlclose(library);
}
BENCHMARK(BM_ConnectDirectly);

}  // namespace
