#!/usr/bin/env bash
# Throw-away PostgreSQL 15 clusters for the factory database's tests (Debian's `postgresql`).
#
#   pg_cluster.sh template DIR   initdb into DIR/template, once for a whole run: each test
#                                copies it and starts its own server on it
#   pg_cluster.sh clean DIR      stops every server still running on a folder named in
#                                DIR/servers (a test killed before its own clean-up) and
#                                removes DIR
#
# The servers listen on a Unix socket in their own folder and on 127.0.0.1 only. Local
# (socket) connections are trusted, for the tests' own set-up; TCP asks for a password.
# Tests run as root, and PostgreSQL runs as no root: the server runs as `postgres` then.
set -euo pipefail
BIN=/usr/lib/postgresql/15/bin

as_postgres() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "${1:-}" in
template)
    dir=$2
    if [ ! -x "$BIN/initdb" ]; then
        echo "pg_cluster.sh: $BIN/initdb is missing: install Debian's postgresql package" \
             "(scripts/setup.sh does); the factory database's tests need a real server" >&2
        exit 1
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    as_postgres "$BIN/initdb" -D "$dir/template" -U postgres -A trust -E UTF8 \
        --locale=C.UTF-8 --no-sync --no-instructions >/dev/null
    cat >>"$dir/template/postgresql.conf" <<'CONF'
listen_addresses = '127.0.0.1'
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 16MB
max_connections = 30
password_encryption = scram-sha-256
CONF
    cat >"$dir/template/pg_hba.conf" <<'HBA'
local all all trust
host all all 127.0.0.1/32 scram-sha-256
HBA
    ;;
clean)
    dir=$2
    if [ -f "$dir/servers" ]; then
        while read -r data; do
            [ -f "$data/postmaster.pid" ] &&
                as_postgres "$BIN/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true
            rm -rf "$(dirname "$data")"
        done <"$dir/servers"
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: pg_cluster.sh template|clean DIR" >&2
    exit 2
    ;;
esac
