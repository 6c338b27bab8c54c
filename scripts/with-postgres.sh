#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL server: a new cluster in a temporary
# directory, owned by an unprivileged user (the server refuses to run as root),
# listening on 127.0.0.1 on a free port, with a user whose password is made up for
# this run. The command sees VELTO_PG_HOST, VELTO_PG_PORT, VELTO_PG_USER,
# VELTO_PG_PASSWORD and VELTO_PG_DATABASE; the server is stopped and removed
# afterwards. Without PostgreSQL on the machine the command runs without them.
set -uo pipefail

bindir=""
for d in /usr/lib/postgresql/*/bin; do
  [ -x "$d/initdb" ] && bindir="$d"
done
if [ -z "$bindir" ]; then
  echo "with-postgres: no PostgreSQL server found; running without it" >&2
  exec "$@"
fi

runas=()
if [ "$(id -u)" -eq 0 ]; then
  owner=postgres
  id "$owner" >/dev/null 2>&1 || owner=nobody
  runas=(runuser -u "$owner" --)
fi

dir=$(mktemp -d /tmp/velto-pg-XXXXXX)
chmod 755 "$dir"
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" > "$dir/pwfile"
[ ${#runas[@]} -eq 0 ] || chown -R "$owner" "$dir"

cleanup() {
  "${runas[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT

if ! "${runas[@]}" "$bindir/initdb" -D "$dir/data" -U velto --pwfile="$dir/pwfile" \
      --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
  cat "$dir/initdb.log" >&2
  echo "with-postgres: initdb failed" >&2
  exit 1
fi

started=""
for _ in 1 2 3 4 5 6 7 8; do
  port=$(( 20000 + RANDOM % 40000 ))
  if "${runas[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if [ -z "$started" ]; then
  cat "$dir/server.log" >&2
  echo "with-postgres: the server did not start" >&2
  exit 1
fi

export VELTO_PG_HOST=127.0.0.1 VELTO_PG_PORT=$port VELTO_PG_USER=velto \
       VELTO_PG_PASSWORD=$password VELTO_PG_DATABASE=velto
PGPASSWORD=$password "$bindir/psql" -q -h 127.0.0.1 -p "$port" -U velto -d postgres \
  -c "CREATE DATABASE velto" >/dev/null || { echo "with-postgres: createdb failed" >&2; exit 1; }

"$@"
