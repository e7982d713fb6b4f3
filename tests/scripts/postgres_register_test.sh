#!/usr/bin/env bash
# Checks the rights postgres-register.sh gives: the operator can do what the program does and
# nothing more; a second run on the same database refuses and leaves it alone.
#   postgres_register_test.sh PATH/TO/postgres-register.sh
set -uo pipefail
register=$1
if [ -z "${VANTEL_TEST_POSTGRES:-}" ]; then
    echo "VANTEL_TEST_POSTGRES is not set (scripts/test.sh starts a private cluster): skipped"
    exit 77
fi
conn=$VANTEL_TEST_POSTGRES
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The script takes the server from PG* variables; take them from the connection psql made.
read -r host port user < <(psql "$conn" -XAt <<<'\echo :HOST :PORT :USER') ||
    { echo "cannot connect with VANTEL_TEST_POSTGRES" >&2; exit 1; }
register() { PGHOST=$host PGPORT=$port PGUSER=$user PGDATABASE=postgres bash "$register" "$@"; }
as_super() { psql "$conn" -X -q -v ON_ERROR_STOP=1 "$@"; }

db=vantel_rights_$$
db2=vantel_rights2_$$
owner=vantel_owner_$$
operator=vantel_operator_$$
stranger=vantel_stranger_$$
cleanup() {
    as_super -v db="$db" -v db2="$db2" -v owner="$owner" -v operator="$operator" \
        -v stranger="$stranger" <<'SQL' >/dev/null
DROP DATABASE IF EXISTS :"db" WITH (FORCE);
DROP DATABASE IF EXISTS :"db2" WITH (FORCE);
DROP ROLE IF EXISTS :"owner", :"operator", :"stranger";
SQL
}
trap cleanup EXIT

register --database "$db" --owner "$owner" --operator "$operator" >/dev/null ||
    { echo "FAIL: postgres-register.sh did not make $db" >&2; exit 1; }
as_operator() { psql "$conn dbname=$db user=$operator" -X -q -At -v ON_ERROR_STOP=1 "$@"; }
as_super_in_db() { psql "$conn dbname=$db" -X -q -At -v ON_ERROR_STOP=1 "$@"; }

# Roles as made: only the operator logs in.
got=$(as_super -At -v owner="$owner" -v operator="$operator" <<'SQL'
SELECT rolname, rolcanlogin, rolsuper, rolcreatedb, rolcreaterole FROM pg_roles
    WHERE rolname IN (:'owner', :'operator') ORDER BY rolname <> :'owner';
SQL
)
expected="$owner|f|f|f|f
$operator|t|f|f|f"
[ "$got" = "$expected" ] || fail "roles: got
$got"

# Every right the operator holds on the register's objects, so that nothing extra slips in.
got=$(as_super_in_db -v operator="$operator" <<'SQL'
SELECT c.relname || ' ' || string_agg(a.privilege_type, ',' ORDER BY a.privilege_type)
    FROM pg_class c, aclexplode(c.relacl) a
    WHERE a.grantee = :'operator'::regrole GROUP BY c.relname ORDER BY c.relname;
SELECT 'database ' || string_agg(p, ',' ORDER BY p) FROM unnest(ARRAY['CONNECT', 'CREATE', 'TEMP']) p
    WHERE has_database_privilege(:'operator', current_database(), p);
SELECT 'schema ' || string_agg(p, ',' ORDER BY p) FROM unnest(ARRAY['CREATE', 'USAGE']) p
    WHERE has_schema_privilege(:'operator', 'public', p);
SQL
)
expected="cardclaims DELETE,INSERT,SELECT,UPDATE
cardjournal INSERT,SELECT
cardjournal_id_entry_seq USAGE
cards DELETE,INSERT,SELECT,UPDATE
cards_id_card_seq USAGE
profiles DELETE,INSERT,SELECT
profilesversion SELECT
database CONNECT
schema USAGE"
[ "$got" = "$expected" ] || fail "operator's rights: got
$got"

# What the program does, as the operator; inserting or deleting a profile bumps the version.
got=$(as_operator <<'SQL' 2>&1
INSERT INTO Cards (CARD_DATE, PROF_ID, SERIAL, CARD_NUM, MASTER) VALUES ('46000', 1, 11, 22, 0);
INSERT INTO Cards (CARD_DATE, PROF_ID, SERIAL, CARD_NUM, MASTER) VALUES ('46000', 1, 12, 23, 0);
UPDATE Cards SET CARD_NUM = 24 WHERE SERIAL = 12;
DELETE FROM Cards WHERE SERIAL = 11;
SELECT 'cards', SERIAL, CARD_NUM FROM Cards;
INSERT INTO CardClaims (CARD_NUM, STATION) VALUES (30, 'a'), (31, 'a');
UPDATE CardClaims SET SERIAL = 12, SECTOR = 2 WHERE CARD_NUM = 31;
DELETE FROM CardClaims WHERE CARD_NUM = 30;
SELECT 'claims', CARD_NUM, SERIAL, SECTOR FROM CardClaims;
INSERT INTO CardJournal (OPERATION, SERIAL) VALUES ('write', 12);
SELECT 'journal', OPERATION, SERIAL FROM CardJournal;
SELECT 'version', VERSION FROM ProfilesVersion;
INSERT INTO Profiles (ID_PROF, CAPTION, KEYDATA, PROTECTED) VALUES (1, 'Пустой', 'x', 1);
SELECT 'version', VERSION FROM ProfilesVersion;
INSERT INTO Profiles (ID_PROF, CAPTION) VALUES (2, 'b');
DELETE FROM Profiles WHERE ID_PROF = 2;
SELECT 'version', VERSION FROM ProfilesVersion;
SELECT 'profiles', ID_PROF, CAPTION FROM Profiles;
SQL
)
expected="cards|12|24
claims|31|12|2
journal|write|12
version|0
version|1
version|3
profiles|1|Пустой"
[ "$got" = "$expected" ] || fail "the operator's work: got
$got"

# What the operator may not do: change profiles in place, edit the journal, or the tables.
refused=(
    "UPDATE Profiles SET CAPTION = 'x'"
    "DELETE FROM CardJournal"
    "UPDATE CardJournal SET RESULT = 'x'"
    "UPDATE ProfilesVersion SET VERSION = 0"
    "TRUNCATE Cards"
    "TRUNCATE Profiles"
    "CREATE TABLE Extra (X integer)"
    "CREATE TEMP TABLE Extra (X integer)"
    "DROP TABLE Cards"
    "ALTER TABLE Cards ADD COLUMN X integer"
)
for statement in "${refused[@]}"; do
    if out=$(as_operator -c "$statement" 2>&1); then
        fail "the operator could: $statement"
    elif ! grep -qE 'permission denied|must be owner' <<<"$out"; then
        fail "$statement failed otherwise than refused: $out"
    fi
done

# Nobody else may connect.
as_super -v stranger="$stranger" <<<'CREATE ROLE :"stranger" LOGIN;'
if out=$(psql "$conn dbname=$db user=$stranger" -X -c 'SELECT 1' 2>&1); then
    fail "a role without grants connected to the register"
elif ! grep -q 'permission denied' <<<"$out"; then
    fail "a role without grants failed otherwise than refused: $out"
fi

# Again on the same database: refused, and the register is untouched.
if out=$(register --database "$db" --owner "$owner" --operator "$operator" 2>&1); then
    fail "a second run on $db succeeded"
elif ! grep -q 'already exists' <<<"$out"; then
    fail "a second run on $db failed without saying why: $out"
fi
[ "$(as_operator -c 'SELECT count(*) FROM Cards')" = 1 ] || fail "the second run changed $db"

# A register made before a column came gets it from --upgrade, which may run again, and the
# operator can write it.
as_super_in_db <<<'ALTER TABLE CardClaims DROP COLUMN RETIRED'
for run in 1 2; do
    register --upgrade --database "$db" --owner "$owner" --operator "$operator" >/dev/null ||
        fail "--upgrade run $run failed"
done
got=$(as_operator <<'SQL' 2>&1
UPDATE CardClaims SET RETIRED = '46000' WHERE CARD_NUM = 31;
SELECT 'retired', CARD_NUM, RETIRED FROM CardClaims;
SQL
)
[ "$got" = "retired|31|46000" ] || fail "the upgraded register: got
$got"
[ "$(as_operator -c 'SELECT count(*) FROM Cards')" = 1 ] || fail "--upgrade changed the cards"
if out=$(register --upgrade --database "${db}_missing" --owner "$owner" 2>&1); then
    fail "--upgrade of a missing register succeeded"
elif ! grep -q 'could not be upgraded' <<<"$out"; then
    fail "--upgrade of a missing register failed without saying so: $out"
fi

# Existing roles are no obstacle for another register.
register --database "$db2" --owner "$owner" --operator "$operator" >/dev/null ||
    fail "a register with existing roles was refused"

# Bad names stop the script before it reaches the server.
bad_arguments=(
    "--database Vantel"
    "--database 1vantel"
    "--owner vantel;drop"
    "--operator vantel-op"
    "--owner same --operator same"
)
for arguments in "${bad_arguments[@]}"; do
    # shellcheck disable=SC2086
    PGHOST=/nonexistent bash "$register" $arguments >/dev/null 2>&1
    [ $? -eq 2 ] || fail "not refused as a bad name: $arguments"
done

[ $failures -eq 0 ] || exit 1
echo "all checks passed"
