// SQLConnect plus SQLDisconnect against Debian's SQLite ODBC driver, through
// Velto and straight into the driver's own functions (dlopen, no manager).
// Both keep the library loaded and one connection handle across iterations;
// the manager's share is the difference. Through Velto the data source names
// its driver in odbcinst.ini ("bench") or by the library's path
// ("bench_path"); straight into the driver only the data source's own keys
// are read (by the driver, through the installer).
#include <benchmark/benchmark.h>

#include <string>

#include "odbc_roads.h"
#include "sandbox.h"

namespace {

using namespace velto_bench;

// A sandboxed configuration, set up once per run.
velto_test::ConfigSandbox& sandbox() {
  static velto_test::ConfigSandbox* box = [] {
    auto* b = new velto_test::ConfigSandbox;
    const std::string database = "Database=" + b->path("bench.db") + "\n";
    b->write("odbcinst.ini", std::string("[SQLite3]\nDriver=") + sqlite_driver + "\n");
    b->write("odbc.ini", "[ODBC Data Sources]\nbench=SQLite3\nbench_path=SQLite3\n\n[bench]\nDriver=SQLite3\n" +
                             database + "\n[bench_path]\nDriver=" + sqlite_driver + "\n" + database);
    return b;
  }();
  return *box;
}

void connect_cycles(benchmark::State& state, const odbc_functions& f, const char* dsn) {
  const std::string missing = missing_prerequisite();
  if (!missing.empty()) {
    state.SkipWithError(missing.c_str());
    return;
  }
  sandbox();
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  f.alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
  f.set_env_attr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  f.alloc_handle(SQL_HANDLE_DBC, henv, &hdbc);
  for (auto _ : state) {
    if (!SQL_SUCCEEDED(f.connect(hdbc, sql_text(dsn), SQL_NTS, sql_text(""), SQL_NTS, sql_text(""), SQL_NTS))) {
      state.SkipWithError("SQLConnect failed");
      break;
    }
    f.disconnect(hdbc);
  }
  f.free_handle(SQL_HANDLE_DBC, hdbc);
  f.free_handle(SQL_HANDLE_ENV, henv);
}

void BM_ConnectThroughVelto(benchmark::State& state) { connect_cycles(state, velto_functions(), "bench"); }
void BM_ConnectThroughVeltoByPath(benchmark::State& state) { connect_cycles(state, velto_functions(), "bench_path"); }
void BM_ConnectDirectly(benchmark::State& state) { connect_cycles(state, driver_functions(), "bench"); }

BENCHMARK(BM_ConnectThroughVelto);
BENCHMARK(BM_ConnectThroughVeltoByPath);
BENCHMARK(BM_ConnectDirectly);

}  // namespace
