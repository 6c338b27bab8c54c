#!/usr/bin/env bash
# Counts the instructions of each fetch variant (bench/fetch_fixture.h) with
# callgrind, inside the fetch run alone (the sample's making and the connect
# are left out), and prints them against the variant each is measured by,
# with the heap allocations per row made inside the run; then the same for
# connect and disconnect cycles (bench/connect_fixture.h), with the system
# calls a cycle makes.
#
#   bench/fetch_callgrind.sh [build directory] [rows] [connect cycles]
#
# Defaults: build/release (cmake --preset release && cmake --build --preset
# release), 100000 rows and 200 cycles. Instruction counts do not depend on
# the load of the machine, so the figures repeat from run to run.
set -euo pipefail

build=${1:-build/release}
rows=${2:-100000}
cycles=${3:-200}
program="$build/bench/fetch_instructions"
connect_program="$build/bench/connect_instructions"
[ -x "$program" ] || { echo "fetch_callgrind: $program is not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "fetch_callgrind: valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A instructions allocations
mapfile -t variants < <("$program" --list)
for line in "${variants[@]}"; do
  name=${line%% *}
  # Allocations from a run of its own: valgrind's own work is no part of them.
  allocations[$name]=$("$program" "$name" "$rows" | sed -n 's/.*allocations=\([0-9]*\).*/\1/p')
  valgrind --tool=callgrind --toggle-collect=velto_bench_measured_run \
    --callgrind-out-file="$work/$name.out" "$program" "$name" "$rows" >/dev/null 2>"$work/$name.log"
  instructions[$name]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/$name.log")
done

printf '%-22s %16s %12s %10s %-14s %12s %12s\n' variant instructions per_row ratio against allocs/row added/row
for line in "${variants[@]}"; do
  name=${line%% *}
  baseline=${line#* }
  ir=${instructions[$name]}
  base=${instructions[$baseline]}
  awk -v n="$name" -v ir="$ir" -v base="$base" -v b="$baseline" -v rows="$rows" -v al="${allocations[$name]}" \
    -v bal="${allocations[$baseline]}" \
    'BEGIN { printf "%-22s %16.0f %12.1f %10.3f %-14s %12.2f %12.2f\n", n, ir, ir / rows, ir / base, b, al / rows, (al - bal) / rows }'
done

# Connect cycles: instructions inside the cycles, system calls of the whole run
# less those of a run with no cycle but the first connect.
syscalls() { strace -f -c -o "$work/strace" "$connect_program" "$1" "$2" >/dev/null && awk '/total/ { print $(NF-2) }' "$work/strace"; }
echo
printf '%-22s %16s %12s %10s %14s\n' connect instructions per_cycle ratio syscalls/cycle
declare -A connect_ir
for road in direct velto velto_path; do
  valgrind --tool=callgrind --toggle-collect=velto_bench_measured_run \
    --callgrind-out-file="$work/connect_$road.out" "$connect_program" "$road" "$cycles" >/dev/null 2>"$work/connect_$road.log"
  connect_ir[$road]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/connect_$road.log")
  calls="-"
  if command -v strace >/dev/null; then
    many=$(syscalls "$road" "$cycles")
    one=$(syscalls "$road" 1)
    calls=$(awk -v a="$many" -v b="$one" -v n="$cycles" 'BEGIN { printf "%.1f", (a - b) / (n - 1) }')
  fi
  awk -v r="$road" -v ir="${connect_ir[$road]}" -v base="${connect_ir[direct]}" -v n="$cycles" -v c="$calls" \
    'BEGIN { printf "%-22s %16.0f %12.0f %10.3f %14s\n", r, ir, ir / n, ir / base, c }'
done

# Time depends on the machine's load; the roads are timed in turns so that all
# of them meet the same load. Repeat it to see the spread.
echo
"$connect_program" --time 50
