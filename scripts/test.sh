#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the ordinary build
# (with a throwaway PostgreSQL server), the ASan + UBSan build, the TSan build of
# the threading tests, and a short bounded run of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

run_preset() {
  local preset=$1; shift
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  "$@" ctest --preset "$preset"
}

run_preset default scripts/with-postgres.sh
run_preset asan scripts/with-postgres.sh
run_preset tsan env
run_preset fuzz env
echo "=== all test builds passed"
