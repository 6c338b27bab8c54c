#!/usr/bin/env bash
# Writes the sample configuration into the directory given: odbcinst.ini
# naming Debian's SQLite ODBC driver "SQLite3", and odbc.ini with the data
# source "demo" on <dir>/demo.db. Prints the shell assignments that point the
# four configuration variables there (eval them).
set -euo pipefail
dir=$(cd "${1:?usage: sample-config.sh <dir>}" && pwd)
driver=$(dpkg -L libsqliteodbc 2>/dev/null | grep '/libsqlite3odbc\.so$' | head -n 1)
[ -n "$driver" ] || { echo "sample-config: the SQLite ODBC driver (libsqliteodbc) is not installed" >&2; exit 1; }
cat > "$dir/odbcinst.ini" <<INI
[ODBC Drivers]
SQLite3 = Installed

[SQLite3]
Driver = $driver
INI
cat > "$dir/odbc.ini" <<INI
[ODBC Data Sources]
demo = SQLite3

[demo]
Driver = SQLite3
Database = $dir/demo.db
INI
printf 'export ODBCINI=%q ODBCINSTINI=%q SYSODBCINI=%q SYSODBCINSTINI=%q\n' \
  "$dir/odbc.ini" "$dir/odbcinst.ini" "$dir/system-odbc.ini" "$dir/system-odbcinst.ini"
