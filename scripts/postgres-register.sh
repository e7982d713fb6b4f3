#!/usr/bin/env bash
# Creates a shared Vantel register on an existing PostgreSQL server. Run it as a PostgreSQL
# superuser, for example:  sudo -u postgres scripts/postgres-register.sh --station desk1
#   --database NAME   the register's database (default vantel); refused when it exists
#   --owner ROLE      owns the database and its tables, cannot log in (default vantel_owner)
#   --operator ROLE   the operator group: holds the rights the program needs, cannot log in
#                     (default vantel_operator)
#   --station LOGIN   a station's own login, a member of the operator group; may be repeated.
#                     The script sets no password for it
#   --upgrade         brings the existing register DATABASE, owned by OWNER, up to this version;
#                     with --station it also adds those stations to the register
# The server is reached through libpq's PG* environment variables (PGHOST, PGPORT, PGUSER,
# PGSERVICE, ...); PGDATABASE names the database to connect to first (default postgres).
set -euo pipefail

usage() { sed -n '2,14s/^# \{0,1\}//p' "$0"; }

database=vantel
owner=vantel_owner
operator=vantel_operator
stations=()
upgrade=false
while [ $# -gt 0 ]; do
    case "$1" in
        --upgrade) upgrade=true; shift ;;
        --database|--owner|--operator|--station)
            [ $# -ge 2 ] || { echo "$1 needs a value" >&2; exit 2; }
            if [ "$1" = --station ]; then
                stations+=("$2")
            else
                declare "${1#--}=$2"
            fi
            shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
    esac
done

# Plain lower-case names need no quoting anywhere (psql, connection strings, pg_hba.conf).
valid_name() {
    if ! [[ $2 =~ ^[a-z_][a-z0-9_]*$ ]] || [ ${#2} -gt 63 ]; then
        echo "invalid --$1 name '$2': use [a-z_][a-z0-9_]*, at most 63 characters" >&2
        exit 2
    fi
}
for what in database owner operator; do
    valid_name "$what" "${!what}"
done
for station in "${stations[@]}"; do
    valid_name station "$station"
    if [ "$station" = "$owner" ] || [ "$station" = "$operator" ]; then
        echo "a station's login must be a role of its own, not '$station'" >&2
        exit 2
    fi
done
if [ "$owner" = "$operator" ]; then
    echo "the owner and the operator must be different roles" >&2
    exit 2
fi

schema="$(cd "$(dirname "$0")" && pwd)/postgresql/schema.sql"
[ -r "$schema" ] || { echo "cannot read $schema" >&2; exit 1; }
upgrade_sql="$(dirname "$schema")/upgrade.sql"
[ -r "$upgrade_sql" ] || { echo "cannot read $upgrade_sql" >&2; exit 1; }

station_list=$(IFS=,; echo "${stations[*]}")
psql_() {
    psql -X -q -v ON_ERROR_STOP=1 -v database="$database" -v owner="$owner" \
        -v operator="$operator" -v stations="$station_list" "$@"
}
maintenance_db="${PGDATABASE:-postgres}"

# Roles are the cluster's: missing ones are made, existing ones kept, apart from the group, which
# never logs in (before each station had its own login it was the stations' shared one).
roles_sql() {
    cat <<'SQL'
SET client_min_messages = warning;
SELECT format('CREATE ROLE %I NOLOGIN', :'owner')
    WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = :'owner') \gexec
SELECT format('CREATE ROLE %I NOLOGIN', :'operator')
    WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = :'operator') \gexec
SELECT format('ALTER ROLE %I NOLOGIN', rolname) FROM pg_roles
    WHERE rolname = :'operator' AND rolcanlogin \gexec
SELECT format('CREATE ROLE %I LOGIN', s) FROM unnest(string_to_array(:'stations', ',')) AS s
    WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = s) \gexec
SELECT format('GRANT %I TO %I', :'operator', s) FROM unnest(string_to_array(:'stations', ',')) AS s
    \gexec
SELECT count(*) > 0 AS any_superuser, string_agg(rolname, ', ') AS superusers FROM pg_roles
    WHERE (rolname IN (:'owner', :'operator') OR rolname = ANY (string_to_array(:'stations', ',')))
        AND rolsuper \gset
\if :any_superuser
\warn 'warning: superuser role(s) ' :superusers ': the rights below do not limit them'
\endif
SQL
}

# In the register's database, as a superuser, then as the tables' owner: the given files, and
# what only a superuser may grant. The script's own session is never cut by the stations' bounds.
register_sql() {
    cat <<'SQL'
SET client_min_messages = warning;
SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
REVOKE CONNECT, TEMPORARY ON DATABASE :"database" FROM PUBLIC;
GRANT CONNECT ON DATABASE :"database" TO :"operator";
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
-- Before 15 schema public belongs to the bootstrap superuser, not to the database's owner.
SELECT format('ALTER SCHEMA public OWNER TO %I', :'owner')
    WHERE current_setting('server_version_num')::int < 150000 \gexec
-- The register's advisory locks only through the owner's functions: a station's session could
-- otherwise hold the write lock or another station's mark as long as it liked.
SELECT format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', p.oid::regprocedure),
        format('GRANT EXECUTE ON FUNCTION %s TO %I', p.oid::regprocedure, :'owner')
    FROM pg_proc p
    WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname LIKE 'pg\_%advisory\_%'
    \gexec
-- A station that hangs inside a transaction lets the others write again within 10 s: its
-- transaction ends after 5 s idle, a statement after 10 s; nobody waits for a lock beyond 10 s.
SELECT format('ALTER ROLE %I IN DATABASE %I SET %s = %L', m.rolname, current_database(),
        b.name, b.bound)
    FROM pg_auth_members a JOIN pg_roles m ON m.oid = a.member,
        (VALUES ('idle_in_transaction_session_timeout', '5s'), ('statement_timeout', '10s'),
            ('lock_timeout', '10s')) AS b (name, bound)
    WHERE a.roleid = CAST(:'operator' AS regrole) \gexec
SET ROLE :"owner";
SET search_path = public;
SQL
    cat "$@"
    printf '%s\n' 'RESET ROLE;'
}

report_stations() {
    if [ ${#stations[@]} -gt 0 ]; then
        echo "stations: ${stations[*]} (members of $operator)"
        echo "set a station's password with: psql -c '\\password ${stations[0]}'"
    else
        echo "no station login named: add one with --upgrade --station LOGIN"
    fi
}

# An existing register: its roles, then the steps of upgrade.sql, in one transaction.
if $upgrade; then
    if ! { roles_sql; register_sql "$upgrade_sql"; } | psql_ -1 -d "$database"; then
        echo "register $database could not be upgraded: nothing changed" >&2
        exit 1
    fi
    echo "register $database upgraded"
    report_stations
    exit 0
fi

exists=$(psql_ -At -d "$maintenance_db" <<'SQL'
SELECT count(*) FROM pg_database WHERE datname = :'database';
SQL
)
if [ "$exists" != 0 ]; then
    echo "database $database already exists: nothing changed (drop it or choose another --database)" >&2
    exit 1
fi

{
    roles_sql
    # UTF8 whatever template1 holds: profile captions are Cyrillic.
    printf '%s\n' "CREATE DATABASE :\"database\" OWNER :\"owner\" TEMPLATE template0 ENCODING 'UTF8';"
} | psql_ -d "$maintenance_db"

# The tables in one transaction; on failure the new database goes again, so a rerun can work.
if ! register_sql "$schema" "$upgrade_sql" | psql_ -1 -d "$database"
then
    echo "the register's tables could not be made; dropping database $database again" >&2
    psql_ -d "$maintenance_db" <<<'DROP DATABASE IF EXISTS :"database";' >&2 || true
    exit 1
fi

echo "register $database made: owner $owner, operator group $operator"
report_stations
