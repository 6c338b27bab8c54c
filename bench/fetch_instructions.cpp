// One fetch run of the sample, for counting what it costs:
//   fetch_instructions <variant> <rows>   reads the sample once and prints
//                                         "<variant> rows=<n> allocations=<n>"
//   fetch_instructions --list             prints "<variant> <baseline>" lines
// Only velto_bench_measured_run is meant to be counted (fetch_callgrind.sh
// has callgrind collect inside it alone): making the sample and connecting
// are left out. The heap allocations counted are those made inside it.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fetch_fixture.h"
#include "heap_hooks.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long long> allocations{0};

}  // namespace

void velto_bench_allocated(void* p) {
  if (p != nullptr && counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
void velto_bench_freeing(void*) {}

extern "C" {
// The part of the program that is measured.
__attribute__((noinline)) int64_t velto_bench_measured_run(const velto_bench::fetch_variant* variant,
                                                           const velto_bench::session* s) {
  counting = true;
  const int64_t rows = variant->run(*s);
  counting = false;
  return rows;
}
}

int main(int argc, char** argv) {
  using namespace velto_bench;
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const fetch_variant& v : fetch_variants()) std::printf("%s %s\n", v.name, v.baseline);
    return 0;
  }
  const fetch_variant* variant = argc == 3 ? find_fetch_variant(argv[1]) : nullptr;
  const long long rows = argc == 3 ? std::atoll(argv[2]) : 0;
  if (variant == nullptr || rows <= 0) {
    std::fprintf(stderr, "usage: %s <variant> <rows> | --list\n", argv[0]);
    return 2;
  }
  const fetch_fixture& fixture = fetch_fixture::get(rows);
  if (!fixture.failure().empty()) {
    std::fprintf(stderr, "%s\n", fixture.failure().c_str());
    return 1;
  }
  session s(road_of(*variant), fixture.dsn());
  if (!s.ok()) {
    std::fprintf(stderr, "cannot connect to the sample\n");
    return 1;
  }
  const int64_t read = velto_bench_measured_run(variant, &s);
  if (read != rows) {
    std::fprintf(stderr, "%s read %lld of %lld rows\n", variant->name, static_cast<long long>(read), rows);
    return 1;
  }
  std::printf("%s rows=%lld allocations=%lld\n", variant->name, rows, allocations.load());
  return 0;
}
