#!/usr/bin/env bash
# Installs what the demo needs and is missing, builds the two programs, writes
# a sample configuration and SQLite database into build/demo/ and starts
# veltotestw on its data source "demo". The four configuration variables point
# into build/demo/, so the machine's and the user's own files are never read.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for p in cmake ninja-build g++ libgtest-dev libsqliteodbc; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The SQLite driver loads an installer library by the name libodbcinst.so.2.
# The build's stand-in of that name forwards to the program's own installer
# functions, so the driver reads build/demo/odbc.ini through Velto and no
# other installer library is loaded.
cmake --preset default >/dev/null
cmake --build --preset default --target veltotest veltotestw odbcinst_standin
bin=$PWD/build/default/samples
export LD_LIBRARY_PATH=$PWD/build/default/tests/odbcinst_standin/lib

demo=$PWD/build/demo
mkdir -p "$demo"
eval "$(scripts/sample-config.sh "$demo")"
export LC_ALL=C.UTF-8

# A fresh sample database, made through the 8-bit program itself.
rm -f "$demo/demo.db"
"$bin/veltotest" DSN=demo >/dev/null 2>"$demo/create.log" <<SQL
CREATE TABLE fruit (id INTEGER, name VARCHAR(20), price NUMERIC(6,2), note VARCHAR(10))
INSERT INTO fruit VALUES (1, 'apple', 1.5, NULL)
INSERT INTO fruit VALUES (2, 'pear', 2.25, 'ripe')
INSERT INTO fruit VALUES (3, 'crème brûlée', 4, 'dessert')
quit
SQL
if [ -s "$demo/create.log" ]; then
  cat "$demo/create.log" >&2
  echo "demo: the sample database could not be made" >&2
  exit 1
fi

echo "Try: SELECT * FROM fruit, tables, datatypes, quit"
exec "$bin/veltotestw" DSN=demo
