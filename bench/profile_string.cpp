// SQLGetPrivateProfileString on a large odbc.ini: 10,000 data sources of four
// keys each (about 1.8 MB), a hit near the end of the file and a miss. Besides
// the time per call it reports the peak of heap bytes a call holds, counted by
// wrapping the C allocator, against the size of the file.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <odbcinst.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "heap_hooks.h"
#include "sandbox.h"

namespace {

std::atomic<long long> live_bytes{0};
std::atomic<long long> peak_bytes{0};

}  // namespace

void velto_bench_allocated(void* p) {
  if (p == nullptr) return;
  const long long now = live_bytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void velto_bench_freeing(void* p) {
  if (p != nullptr) live_bytes -= static_cast<long long>(malloc_usable_size(p));
}

namespace {

constexpr int data_sources = 10000;

// One sandbox for the whole run, with the generated file as the user's odbc.ini.
struct large_configuration {
  large_configuration() {
    std::string text;
    char block[512];
    for (int i = 0; i < data_sources; ++i) {
      std::snprintf(block, sizeof block,
                    "[dsn_%05d]\n"
                    "Driver      = /usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"
                    "Description = Data source %05d of the benchmark\n"
                    "Servername  = db%05d.example.internal\n"
                    "Database    = database_%05d\n\n",
                    i, i, i, i);
      text += block;
    }
    sandbox.write("odbc.ini", text);
    sandbox.write("sys-odbc.ini", "");
    file_size = static_cast<double>(text.size());
  }
  velto_test::ConfigSandbox sandbox;
  double file_size = 0;
};

large_configuration& configuration() {
  static large_configuration instance;
  return instance;
}

void read_profile(benchmark::State& state, const char* section, const char* expected) {
  const double file_size = configuration().file_size;
  char buffer[1024];
  long long worst = 0;
  for (auto _ : state) {
    const long long before = live_bytes.load();
    peak_bytes = before;
    SQLGetPrivateProfileString(section, "Database", "", buffer, sizeof buffer, "odbc.ini");
    worst = std::max(worst, peak_bytes.load() - before);
    benchmark::DoNotOptimize(buffer);
  }
  if (std::string(buffer) != expected) state.SkipWithError("wrong answer");
  state.counters["file_bytes"] = file_size;
  state.counters["peak_heap_bytes"] = static_cast<double>(worst);
  state.counters["peak_per_file"] = static_cast<double>(worst) / file_size;
}

void BM_ProfileHitNearEnd(benchmark::State& state) { read_profile(state, "dsn_09990", "database_09990"); }
void BM_ProfileMiss(benchmark::State& state) { read_profile(state, "no_such_dsn", ""); }

BENCHMARK(BM_ProfileHitNearEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProfileMiss)->Unit(benchmark::kMicrosecond);

}  // namespace
