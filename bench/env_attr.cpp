// The cost of one environment-level call through the entry-point frame:
// lock, trace switch test, handle check, clearing, worker, unlock.
#include <benchmark/benchmark.h>

#include "sandbox.h"
#include "sqlext.h"

namespace {

void BM_GetEnvAttrOdbcVersion(benchmark::State& state) {
  // The first environment may read the configuration: keep it away from the machine's.
  velto_test::ConfigSandbox sandbox;
  SQLHENV henv = nullptr;
  if (SQLAllocEnv(&henv) != SQL_SUCCESS) {
    state.SkipWithError("SQLAllocEnv failed");
    return;
  }
  SQLINTEGER version = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SQLGetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr));
    benchmark::DoNotOptimize(version);
  }
  SQLFreeEnv(henv);
}
BENCHMARK(BM_GetEnvAttrOdbcVersion);

}  // namespace
