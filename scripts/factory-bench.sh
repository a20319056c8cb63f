#!/usr/bin/env bash
# Runs build/qz-factory-bench against a throw-away PostgreSQL 15 server on a Unix socket,
# with fsync and synchronous commits on as on a factory's server; removes it at the end.
#   scripts/factory-bench.sh [RECORDS]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(mktemp -d /tmp/qz-pg-bench.XXXXXX)
chmod 755 "$dir" # the server runs as postgres when this runs as root
trap 'tests/records/factory_db/pg_cluster.sh clean "$dir/fixture"; rm -rf "$dir"' EXIT
tests/records/factory_db/pg_cluster.sh template "$dir/fixture"
cp -a "$dir/fixture/template" "$dir/fixture/data"
echo "$dir/fixture/data" >"$dir/fixture/servers"
as_postgres() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
as_postgres /usr/lib/postgresql/15/bin/pg_ctl -D "$dir/fixture/data" -l "$dir/fixture/log" -w \
    -o "-p 5499 -k $dir/fixture -c listen_addresses='' -c fsync=on -c synchronous_commit=on" \
    start >/dev/null
build/qz-factory-bench "host=$dir/fixture port=5499 user=postgres dbname=postgres" "$@"
