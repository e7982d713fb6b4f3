#!/usr/bin/env bash
# Creates a shared Vantel register on an existing PostgreSQL server. Run it as a PostgreSQL
# superuser, for example:  sudo -u postgres scripts/postgres-register.sh
#   --database NAME   the register's database (default vantel); refused when it exists
#   --owner ROLE      owns the database and its tables, cannot log in (default vantel_owner)
#   --operator ROLE   the stations' login, with only the rights the program needs
#                     (default vantel_operator); the script sets no password for it
#   --upgrade         brings the existing register DATABASE, owned by OWNER, up to this version
# The server is reached through libpq's PG* environment variables (PGHOST, PGPORT, PGUSER,
# PGSERVICE, ...); PGDATABASE names the database to connect to first (default postgres).
set -euo pipefail

usage() { sed -n '2,10s/^# \{0,1\}//p' "$0"; }

database=vantel
owner=vantel_owner
operator=vantel_operator
upgrade=false
while [ $# -gt 0 ]; do
    case "$1" in
        --upgrade) upgrade=true; shift ;;
        --database|--owner|--operator)
            [ $# -ge 2 ] || { echo "$1 needs a value" >&2; exit 2; }
            declare "${1#--}=$2"
            shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
    esac
done

# Plain lower-case names need no quoting anywhere (psql, connection strings, pg_hba.conf).
for what in database owner operator; do
    name=${!what}
    if ! [[ $name =~ ^[a-z_][a-z0-9_]*$ ]] || [ ${#name} -gt 63 ]; then
        echo "invalid --$what name '$name': use [a-z_][a-z0-9_]*, at most 63 characters" >&2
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

psql_() {
    psql -X -q -v ON_ERROR_STOP=1 -v database="$database" -v owner="$owner" \
        -v operator="$operator" "$@"
}
maintenance_db="${PGDATABASE:-postgres}"

# An existing register: the steps of upgrade.sql in one transaction, as the tables' owner.
upgrade_steps() {
    printf '%s\n' 'SET client_min_messages = warning;' 'SET ROLE :"owner";' \
        'SET search_path = public;'
    cat "$upgrade_sql"
    printf '%s\n' 'RESET ROLE;'
}
if $upgrade; then
    if ! upgrade_steps | psql_ -1 -d "$database"; then
        echo "register $database could not be upgraded: nothing changed" >&2
        exit 1
    fi
    echo "register $database upgraded"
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

# Existing roles are kept as they are; only missing ones are made.
psql_ -d "$maintenance_db" <<'SQL'
SELECT format('CREATE ROLE %I NOLOGIN', :'owner')
    WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = :'owner') \gexec
SELECT format('CREATE ROLE %I LOGIN', :'operator')
    WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = :'operator') \gexec
SELECT count(*) > 0 AS any_superuser, string_agg(rolname, ', ') AS superusers FROM pg_roles
    WHERE rolname IN (:'owner', :'operator') AND rolsuper \gset
\if :any_superuser
\warn 'warning: superuser role(s) ' :superusers ': the rights below do not limit them'
\endif
-- UTF8 whatever template1 holds: profile captions are Cyrillic.
CREATE DATABASE :"database" OWNER :"owner" TEMPLATE template0 ENCODING 'UTF8';
REVOKE CONNECT, TEMPORARY ON DATABASE :"database" FROM PUBLIC;
GRANT CONNECT ON DATABASE :"database" TO :"operator";
SQL

# The tables in one transaction; on failure the new database goes again, so a rerun can work.
tables_sql() {
    cat <<'SQL'
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
-- Before 15 schema public belongs to the bootstrap superuser, not to the database's owner.
SELECT format('ALTER SCHEMA public OWNER TO %I', :'owner')
    WHERE current_setting('server_version_num')::int < 150000 \gexec
SET ROLE :"owner";
SET search_path = public;
SQL
    cat "$schema"
    cat <<'SQL'
GRANT USAGE ON SCHEMA public TO :"operator";
GRANT SELECT, INSERT, DELETE ON Profiles TO :"operator";
GRANT SELECT, INSERT, UPDATE, DELETE ON Cards, CardClaims TO :"operator";
GRANT SELECT, INSERT ON CardJournal TO :"operator";
GRANT SELECT ON ProfilesVersion TO :"operator";
SELECT format('GRANT USAGE ON SEQUENCE %s TO %I', pg_get_serial_sequence(t, c), :'operator')
    FROM (VALUES ('public.cards', 'id_card'), ('public.cardjournal', 'id_entry')) AS s (t, c)
    \gexec
RESET ROLE;
SQL
}
if ! tables_sql | psql_ -1 -d "$database"
then
    echo "the register's tables could not be made; dropping database $database again" >&2
    psql_ -d "$maintenance_db" <<<'DROP DATABASE IF EXISTS :"database";' >&2 || true
    exit 1
fi

echo "register $database made: owner $owner, operator $operator"
echo "set the operator's password with: psql -c '\\password $operator'"
