#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests; never the system's.
#   scripts/postgres-test-cluster.sh start DIR   initdb into DIR/data, start it (socket in DIR,
#       no TCP, trust for local connections), make the register database vantel_template with
#       postgres-register.sh and the station logins vantel_station_0 to _4, and write
#       DIR/connection: a libpq connection string of the superuser vantel_test to database
#       postgres (the tests' VANTEL_TEST_POSTGRES)
#   scripts/postgres-test-cluster.sh stop DIR    stop that cluster and remove DIR
# As root the cluster runs as the system user vantel-test (made when missing): initdb refuses
# root. Root still connects through the socket, as the superuser vantel_test.
set -euo pipefail

usage() { sed -n '2,10s/^# \{0,1\}//p' "$0"; }
if [ $# -ne 2 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
    usage >&2
    exit 2
fi
command=$1
dir=$2
marker=.vantel-test-cluster
superuser=vantel_test
here="$(cd "$(dirname "$0")" && pwd)"

# Nothing from the caller's environment may point the script at another server.
while IFS= read -r v; do unset "$v"; done < <(compgen -e | grep '^PG' || true)

bindir=$(pg_config --bindir 2>/dev/null || true)
if [ ! -x "$bindir/initdb" ]; then
    bindir=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
fi
[ -x "$bindir/initdb" ] || { echo "PostgreSQL's initdb not found (install postgresql)" >&2; exit 1; }

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u vantel-test -- "$@"
    else
        "$@"
    fi
}

stop_cluster() {
    local pidfile="$dir/data/postmaster.pid" pid
    [ -f "$pidfile" ] || return 0
    pid=$(head -n 1 "$pidfile")
    (cd "$dir" && as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 20 stop >/dev/null 2>&1) || true
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        sleep 1
    fi
}

if [ "$command" = stop ]; then
    [ -d "$dir" ] || exit 0
    # Only a folder this script made is removed.
    # A start that failed before its first step leaves an empty folder.
    rmdir -- "$dir" 2>/dev/null && exit 0
    [ -f "$dir/$marker" ] || { echo "$dir is not a test cluster made by this script" >&2; exit 1; }
    stop_cluster
    rm -rf -- "$dir"
    exit 0
fi

mkdir -p -- "$dir"
dir="$(cd "$dir" && pwd)"
[ ! -e "$dir/data" ] || { echo "$dir/data exists already" >&2; exit 1; }
# The socket's path must fit in sockaddr_un.
[ ${#dir} -le 90 ] || { echo "$dir is too long a path for the server's socket" >&2; exit 1; }
case "$dir" in *[[:space:]\'\\]*) echo "$dir: use a path without spaces, quotes or backslashes" >&2; exit 1 ;; esac
touch "$dir/$marker"
# A start that fails half-way leaves no server running.
trap '[ $? -eq 0 ] || stop_cluster' EXIT

if [ "$(id -u)" -eq 0 ]; then
    id -u vantel-test >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin vantel-test
    chown vantel-test: "$dir"
    chmod 0700 "$dir"
    runuser -u vantel-test -- test -w "$dir" ||
        { echo "user vantel-test cannot reach $dir (a parent folder is closed)" >&2; exit 1; }
fi

cd "$dir"
as_owner "$bindir/initdb" -D "$dir/data" -U "$superuser" -E UTF8 --locale=C \
    --auth-local=trust --auth-host=reject --no-sync --no-instructions >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
# Only the socket in the private folder; durability does not matter for throw-away data.
as_owner tee -a "$dir/data/postgresql.conf" >/dev/null <<EOF
listen_addresses = ''
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }

PGHOST="$dir" PGUSER="$superuser" PGDATABASE=postgres \
    bash "$here/postgres-register.sh" --database vantel_template \
    $(printf -- '--station vantel_station_%d ' 0 1 2 3 4) >/dev/null
# The tests copy it: CREATE DATABASE name TEMPLATE vantel_template.
PGHOST="$dir" PGUSER="$superuser" psql -X -q -v ON_ERROR_STOP=1 -d postgres \
    -c 'ALTER DATABASE vantel_template IS_TEMPLATE true'

printf 'host=%s dbname=postgres user=%s\n' "$dir" "$superuser" >"$dir/connection"
