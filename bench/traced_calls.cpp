// The cost of a traced call: SQLGetEnvAttr and SQLGetInfo loops with tracing
// switched on by the configuration, writing to a file, against the same loops
// untraced. Each traced call writes its entry and its exit record; the
// counters give the trace bytes a call writes and the bytes written a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "sandbox.h"
#include "sqlext.h"

namespace {

// An environment whose allocation starts tracing into a file of the sandbox
// when `traced`, and an unconnected connection on it.
class Handles {
 public:
  explicit Handles(bool traced) {
    std::string odbc_ini = "[ODBC]\nTrace = " + std::string(traced ? "1" : "0") + "\nTraceFile = " +
                           sandbox_.path("bench.log") + "\n";
    sandbox_.write("odbc.ini", odbc_ini);
    SQLAllocEnv(&henv);
    SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocConnect(henv, &hdbc);
  }
  ~Handles() {
    SQLFreeConnect(hdbc);
    SQLFreeEnv(henv);
  }

  // Bytes in the trace file so far: every record reaches the file as it ends.
  long trace_bytes() const {
    std::error_code ec;
    auto size = std::filesystem::file_size(sandbox_.path("bench.log"), ec);
    return ec ? 0 : static_cast<long>(size);
  }

  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;

 private:
  velto_test::ConfigSandbox sandbox_;
};

void report(benchmark::State& state, const Handles& handles, long bytes_before) {
  const double bytes = static_cast<double>(handles.trace_bytes() - bytes_before);
  state.counters["trace_bytes_per_call"] = benchmark::Counter(bytes / static_cast<double>(state.iterations()));
  state.counters["trace_bytes_per_second"] = benchmark::Counter(bytes, benchmark::Counter::kIsRate);
}

void BM_GetEnvAttr(benchmark::State& state) {
  Handles handles(state.range(0) != 0);
  if (state.range(0) != 0 && handles.trace_bytes() == 0) {
    state.SkipWithError("tracing did not start");
    return;
  }
  const long before = handles.trace_bytes();
  SQLINTEGER version = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SQLGetEnvAttr(handles.henv, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr));
    benchmark::DoNotOptimize(version);
  }
  report(state, handles, before);
}
BENCHMARK(BM_GetEnvAttr)->ArgName("traced")->Arg(0)->Arg(1);

// The driver manager answers SQL_DM_VER itself, so no driver is needed.
void BM_GetInfoDmVer(benchmark::State& state) {
  Handles handles(state.range(0) != 0);
  if (state.range(0) != 0 && handles.trace_bytes() == 0) {
    state.SkipWithError("tracing did not start");
    return;
  }
  const long before = handles.trace_bytes();
  SQLCHAR version[64];
  SQLSMALLINT length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SQLGetInfo(handles.hdbc, SQL_DM_VER, version, sizeof version, &length));
    benchmark::DoNotOptimize(length);
  }
  report(state, handles, before);
}
BENCHMARK(BM_GetInfoDmVer)->ArgName("traced")->Arg(0)->Arg(1);

}  // namespace
