// Connect and disconnect cycles, for counting what they cost:
//   connect_instructions <road> <cycles>   road: direct, velto or velto_path
//   connect_instructions --time <rounds>   times the three roads in turns
// Only velto_bench_measured_run is meant to be counted (fetch_callgrind.sh
// has callgrind collect inside it alone): the first connect, which loads the
// driver and opens the database file, is left out. The timed turns run 20
// cycles of each road one after the other, so that all three meet the same
// load of a busy machine, and print the median time of a cycle of each road
// and its ratio to the direct one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "connect_fixture.h"

extern "C" __attribute__((noinline)) int velto_bench_measured_run(velto_bench::connection* c, const char* dsn,
                                                                   int cycles) {
  for (int i = 0; i < cycles; ++i)
    if (!c->connect_once(dsn)) return i;
  return cycles;
}

namespace {

using namespace velto_bench;

// A road's functions are bound when a connection is made on it, after the
// installer stand-in is loaded.
struct road {
  const char* name;
  const odbc_functions& (*functions)();
  const char* dsn;
};

// The first is the one the others are compared with.
constexpr road roads[] = {{"direct", driver_functions, "bench"},
                          {"velto", velto_functions, "bench"},
                          {"velto_path", velto_functions, "bench_path"}};

const road* find_road(const std::string& name) {
  for (const road& r : roads)
    if (name == r.name) return &r;
  return nullptr;
}

int time_in_turns(int rounds) {
  constexpr int per_turn = 20;
  std::vector<connection*> connections;
  std::vector<std::vector<double>> times(std::size(roads));
  for (const road& r : roads) {
    connections.push_back(new connection(r.functions()));
    if (!connections.back()->connect_once(r.dsn)) return 1;
  }
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < std::size(roads); ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (velto_bench_measured_run(connections[i], roads[i].dsn, per_turn) != per_turn) return 1;
      const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
      times[i].push_back(spent.count() / per_turn);
    }
  }
  double direct = 0;
  for (size_t i = 0; i < std::size(roads); ++i) {
    std::sort(times[i].begin(), times[i].end());
    const double median = times[i][times[i].size() / 2];
    if (i == 0) direct = median;
    std::printf("%-12s %10.1f us a cycle (median of %d turns)  %6.3f\n", roads[i].name, median, rounds,
                median / direct);
  }
  for (connection* c : connections) delete c;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velto_bench;
  const bool timed = argc == 3 && std::string(argv[1]) == "--time";
  const road* r = argc == 3 && !timed ? find_road(argv[1]) : nullptr;
  const int count = argc == 3 ? std::atoi(argv[2]) : 0;
  if (!timed && (r == nullptr || count <= 0)) {
    std::fprintf(stderr, "usage: %s direct|velto|velto_path <cycles>\n", argv[0]);
    return 2;
  }
  const std::string missing = missing_prerequisite();
  if (!missing.empty()) {
    std::fprintf(stderr, "%s\n", missing.c_str());
    return 1;
  }
  connect_configuration();
  if (timed) return time_in_turns(std::max(1, count));
  connection c(r->functions());
  if (!c.connect_once(r->dsn)) {
    std::fprintf(stderr, "cannot connect\n");
    return 1;
  }
  const int done = velto_bench_measured_run(&c, r->dsn, count);
  if (done != count) {
    std::fprintf(stderr, "connect %d of %d failed\n", done + 1, count);
    return 1;
  }
  std::printf("%s cycles=%d\n", r->name, count);
  return 0;
}
