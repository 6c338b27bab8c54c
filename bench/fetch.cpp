// Fetching 1,000,000 rows of four columns from SQLite with SQLFetch and
// SQLGetData, or SQLFetch into columns bound with SQLBindCol, timed: every
// variant of fetch_fixture.h on one thread (a variant that reads fewer rows,
// such as a traced one, beside its baseline on as many rows, with the trace
// bytes and the calls of an iteration), and the
// 8-bit read through Velto and straight into the driver on 1 and on 8
// threads, each thread with a connection of its own (each thread reads all
// the rows once an iteration, so 8 threads do 8 times the work of one in the
// time shown: they scale by 8 x time on 1 thread / time on 8 threads). The
// instruction counts of the same runs come from fetch_callgrind.sh, which do
// not depend on how busy the machine is.
#include <benchmark/benchmark.h>

#include "fetch_fixture.h"

namespace {

using namespace velto_bench;

constexpr int64_t timed_rows = 1000000;

void read_sample(benchmark::State& state, const fetch_variant* variant, int64_t sample_rows) {
  const fetch_fixture& fixture = fetch_fixture::get(sample_rows);
  if (!fixture.failure().empty()) {
    state.SkipWithError(fixture.failure().c_str());
    return;
  }
  session s(road_of(*variant), fixture.dsn());
  if (!s.ok()) {
    state.SkipWithError("cannot connect");
    return;
  }
  int64_t rows = 0;
  const int64_t traced_before = traced_bytes();
  for (auto _ : state) {
    const int64_t read = variant->run(s);
    if (read != sample_rows) {
      state.SkipWithError("the fetch failed or came back short");
      break;
    }
    rows += read;
  }
  state.SetItemsProcessed(rows);
  // The calls of an iteration: the execute, a fetch and a get-data of each
  // column a row, the last fetch and the close.
  state.counters["calls"] = static_cast<double>(sample_rows * (1 + fetch_columns) + 3);
  if (traced_bytes() != traced_before)
    state.counters["trace_bytes"] =
        static_cast<double>(traced_bytes() - traced_before) / static_cast<double>(state.iterations());
}

void register_read(const std::string& name, const fetch_variant* variant, int64_t rows) {
  benchmark::RegisterBenchmark(name.c_str(), read_sample, variant, rows)->Unit(benchmark::kMillisecond);
}

// Registered from the table, so that a variant added there is timed too.
const bool registered = [] {
  for (const fetch_variant& v : fetch_variants()) {
    if (v.timed_rows == 0) {
      register_read("BM_Fetch/" + std::string(v.name), &v, timed_rows);
    } else {
      const std::string rows = "/rows:" + std::to_string(v.timed_rows);
      register_read("BM_Fetch/" + std::string(v.baseline) + rows, find_fetch_variant(v.baseline), v.timed_rows);
      register_read("BM_Fetch/" + std::string(v.name) + rows, &v, v.timed_rows);
    }
  }
  for (const char* name : {"direct", "velto_narrow"}) {
    benchmark::RegisterBenchmark(("BM_FetchThreads/" + std::string(name)).c_str(), read_sample,
                                 find_fetch_variant(name), timed_rows)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(8);
  }
  return true;
}();

}  // namespace
