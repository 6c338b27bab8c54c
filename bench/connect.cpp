// SQLConnect plus SQLDisconnect against Debian's SQLite ODBC driver, through
// Velto and straight into the driver's own functions (dlopen, no manager).
// Both keep the library loaded and one connection handle across iterations;
// the manager's share is the difference (connect_fixture.h). The instructions
// of the same cycles: connect_instructions with fetch_callgrind.sh.
#include <benchmark/benchmark.h>

#include <string>

#include "connect_fixture.h"

namespace {

using namespace velto_bench;

void connect_cycles(benchmark::State& state, const odbc_functions& f, const char* dsn) {
  const std::string missing = missing_prerequisite();
  if (!missing.empty()) {
    state.SkipWithError(missing.c_str());
    return;
  }
  connect_configuration();
  connection c(f);
  for (auto _ : state) {
    if (!c.connect_once(dsn)) {
      state.SkipWithError("SQLConnect failed");
      break;
    }
  }
}

void BM_ConnectThroughVelto(benchmark::State& state) { connect_cycles(state, velto_functions(), "bench"); }
void BM_ConnectThroughVeltoByPath(benchmark::State& state) { connect_cycles(state, velto_functions(), "bench_path"); }
void BM_ConnectDirectly(benchmark::State& state) { connect_cycles(state, driver_functions(), "bench"); }

BENCHMARK(BM_ConnectThroughVelto);
BENCHMARK(BM_ConnectThroughVeltoByPath);
BENCHMARK(BM_ConnectDirectly);

}  // namespace
