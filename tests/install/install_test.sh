#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds the C program
# fetch_row.c out of tree against that copy twice, once with pkg-config and
# once with find_package(Velto), and runs each on the SQLite sample data
# source: each must print the row's value.
# usage: install_test.sh <build dir> <source dir> <stand-in dir> <cmake> <C compiler>
set -uo pipefail
build=$1 src=$2 standin=$3 cmake=$4 cc=$5
skip=77

command -v pkg-config >/dev/null || { echo "pkg-config is not installed"; exit $skip; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed"; exit $skip; }
work=$(mktemp -d /tmp/velto-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prefix" "$work/config" "$work/home"

# The sample data source, in a sandbox of its own: the machine's configuration
# is never read.
eval "$("$src/scripts/sample-config.sh" "$work/config")" || exit $skip
export HOME=$work/home FILEDSNPATH=$work/config LC_ALL=C.UTF-8
sqlite3 "$work/config/demo.db" \
  "CREATE TABLE fruit (id INTEGER, name VARCHAR(20)); INSERT INTO fruit VALUES (1, 'apple'), (2, 'pear');" || exit 1
# The SQLite driver opens an installer library by name: the stand-in answers
# with the program's own functions.
export LD_LIBRARY_PATH=$standin

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
for f in include/sql.h include/odbcinst.h lib/libvelto.a lib/pkgconfig/velto.pc lib/cmake/Velto/VeltoConfig.cmake; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

check_run() {  # program label
  local out
  out=$("$1" "DSN=demo" "SELECT name FROM fruit WHERE id = 2" 2>&1)
  if [ "$out" != "pear" ]; then
    echo "$2: fetch_row printed: $out"
    return 1
  fi
  echo "$2: fetched the row"
}

status=0
# pkg-config, from a copy of the prefix somewhere else: the .pc file finds its prefix from its own place.
mv "$work/prefix" "$work/moved"
export PKG_CONFIG_PATH=$work/moved/lib/pkgconfig
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Werror -o "$work/fetch_row_pc" "$src/tests/install/fetch_row.c" $(pkg-config --cflags --libs velto) \
  || { echo "pkg-config build failed"; exit 1; }
check_run "$work/fetch_row_pc" pkg-config || status=1

"$cmake" -S "$src/tests/install/consumer" -B "$work/consumer" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$work/moved" >"$work/consumer.log" 2>&1 \
  && "$cmake" --build "$work/consumer" >>"$work/consumer.log" 2>&1 \
  || { cat "$work/consumer.log"; echo "find_package build failed"; exit 1; }
check_run "$work/consumer/fetch_row" find_package || status=1
exit $status
