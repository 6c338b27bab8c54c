// SQLDriverConnect plus SQLDisconnect against PostgreSQL on loopback through
// Debian's psqlODBC: through Velto with pooling on (with and without a probe
// statement), through Velto with pooling off, and straight into the driver's
// own functions (dlopen, no manager). A pooled cycle without a probe makes no
// driver call at all: its whole time is the manager's.
//
// Needs the server of scripts/with-postgres.sh:
//   scripts/with-postgres.sh build/release/bench/bench_pool
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "odbc_roads.h"
#include "sandbox.h"

namespace {

constexpr const char* postgres_driver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so";

// An unset variable reads as an empty string, since building a std::string from a null pointer is
// undefined. Unset and empty therefore look the same to ready().
std::string env_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The server's keys with the user and password of the run.
std::string server_keys() {
  // There is no DRIVER key here: connect_cycles puts one in front for the manager to resolve,
  // while the direct run passes these keys as they are.
  return "Servername=" + env_value("VELTO_PG_HOST") + ";Port=" + env_value("VELTO_PG_PORT") +
         ";Database=" + env_value("VELTO_PG_DATABASE") + ";SSLmode=disable;UID=" + env_value("VELTO_PG_USER") +
         ";PWD=" + env_value("VELTO_PG_PASSWORD");
}

// The driver under two names, one with a probe, in a sandboxed odbcinst.ini.
velto_test::ConfigSandbox& sandbox() {
  // Built by the first call and never deleted, so the configuration outlives every benchmark and
  // no destructor runs at exit.
  static velto_test::ConfigSandbox* box = [] {
    auto* b = new velto_test::ConfigSandbox;
    // Both sections name the same library and timeout and differ only in CPProbe, so the gap
    // between the two pooled benchmarks is the cost of the probe.
    b->write("odbcinst.ini", std::string("[PostgreSQL]\nDriver=") + postgres_driver +
                                 "\nCPTimeout=600\n\n[PostgreSQLProbe]\nDriver=" + postgres_driver +
                                 "\nCPTimeout=600\nCPProbe=select 1\n");
    return b;
  }();
  return *box;
}

bool ready(benchmark::State& state) {
  if (env_value("VELTO_PG_PORT").empty()) {
    state.SkipWithError("no PostgreSQL server (run under scripts/with-postgres.sh)");
    return false;
  }
  if (!std::filesystem::exists(postgres_driver) || !velto_bench::load_installer_standin()) {
    state.SkipWithError("psqlODBC or the installer stand-in is missing");
    return false;
  }
  sandbox();
  return true;
}

SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

void connect_cycles(benchmark::State& state, SQLUINTEGER pooling, const char* driver_name) {
  if (!ready(state)) return;
  // A null environment handle makes this setting process-wide, so it has to be in place before
  // SQLAllocEnv creates the environment that is to pool.
  SQLSetEnvAttr(nullptr, SQL_ATTR_CONNECTION_POOLING, reinterpret_cast<SQLPOINTER>(SQLULEN{pooling}), 0);
  SQLHENV henv;
  SQLHDBC hdbc;
  SQLAllocEnv(&henv);
  // Switched off again at once, so that environments allocated later do not inherit pooling; henv
  // was allocated under the requested mode.
  SQLSetEnvAttr(nullptr, SQL_ATTR_CONNECTION_POOLING, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_CP_OFF}), 0);
  SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocConnect(henv, &hdbc);
  const std::string in = std::string("DRIVER=") + driver_name + ";" + server_keys();
  // With pooling on, the pool belongs to henv and starts empty: of 1000 cycles the first makes a
  // real connection, and the other 999 can reuse the one SQLDisconnect handed back. That first
  // connect is part of the measured time.
  for (auto _ : state) {
    if (!SQL_SUCCEEDED(SQLDriverConnect(hdbc, nullptr, text(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
      state.SkipWithError("SQLDriverConnect failed");
      break;
    }
    SQLDisconnect(hdbc);
  }
  SQLFreeConnect(hdbc);
  SQLFreeEnv(henv);
}

void BM_PooledDriverConnect(benchmark::State& state) { connect_cycles(state, SQL_CP_ONE_PER_HENV, "PostgreSQL"); }
BENCHMARK(BM_PooledDriverConnect);

void BM_PooledDriverConnectWithProbe(benchmark::State& state) {
  connect_cycles(state, SQL_CP_ONE_PER_HENV, "PostgreSQLProbe");
}
BENCHMARK(BM_PooledDriverConnectWithProbe);

void BM_UnpooledDriverConnect(benchmark::State& state) { connect_cycles(state, SQL_CP_OFF, "PostgreSQL"); }
BENCHMARK(BM_UnpooledDriverConnect);

void BM_DriverConnectDirectly(benchmark::State& state) {
  if (!ready(state)) return;
  using alloc_handle_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
  using set_env_attr_fn = SQLRETURN(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  using driver_connect_fn = SQLRETURN(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                      SQLUSMALLINT);
  using disconnect_fn = SQLRETURN(SQLHDBC);
  using free_handle_fn = SQLRETURN(SQLSMALLINT, SQLHANDLE);
  void* library = dlopen(postgres_driver, RTLD_NOW);
  // The first argument is a null pointer that only carries the function type for the cast; passing
  // a disconnect_fn* yields a disconnect_fn*.
  auto bind = [library](auto* fn, const char* name) { return reinterpret_cast<decltype(fn)>(dlsym(library, name)); };
  auto alloc = bind(static_cast<alloc_handle_fn*>(nullptr), "SQLAllocHandle");
  auto free_handle = bind(static_cast<free_handle_fn*>(nullptr), "SQLFreeHandle");
  auto driver_connect = bind(static_cast<driver_connect_fn*>(nullptr), "SQLDriverConnect");
  auto disconnect = bind(static_cast<disconnect_fn*>(nullptr), "SQLDisconnect");
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
  // Needed once, so it is bound and called in place. ODBC wants the version set before a
  // connection handle is allocated on the environment.
  bind(static_cast<set_env_attr_fn*>(nullptr), "SQLSetEnvAttr")(henv, SQL_ATTR_ODBC_VERSION,
                                                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  alloc(SQL_HANDLE_DBC, henv, &hdbc);
  const std::string in = server_keys();
  for (auto _ : state) {
    if (!SQL_SUCCEEDED(driver_connect(hdbc, nullptr, text(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
      state.SkipWithError("the driver's SQLDriverConnect failed");
      break;
    }
    disconnect(hdbc);
  }
  // The connection goes before its environment, and the library last, because the bound pointers
  // lead into it.
  free_handle(SQL_HANDLE_DBC, hdbc);
  free_handle(SQL_HANDLE_ENV, henv);
  dlclose(library);
}
BENCHMARK(BM_DriverConnectDirectly);

}  // namespace
