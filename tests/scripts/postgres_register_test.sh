#!/usr/bin/env bash
# Checks the rights postgres-register.sh gives: a station's login can do what the program does
# and nothing that harms the other stations; --upgrade brings an older register there; a second
# run on the same database refuses and leaves it alone.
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
desk_a=vantel_desk_a_$$
desk_b=vantel_desk_b_$$
desk_c=vantel_desk_c_$$
stranger=vantel_stranger_$$
holder=
cleanup() {
    [ -z "$holder" ] || kill "$holder" 2>/dev/null
    as_super -v db="$db" -v db2="$db2" -v owner="$owner" -v operator="$operator" \
        -v a="$desk_a" -v b="$desk_b" -v c="$desk_c" -v stranger="$stranger" <<'SQL' >/dev/null
DROP DATABASE IF EXISTS :"db" WITH (FORCE);
DROP DATABASE IF EXISTS :"db2" WITH (FORCE);
DROP ROLE IF EXISTS :"a", :"b", :"c", :"owner", :"operator", :"stranger";
SQL
}
trap cleanup EXIT

register --database "$db" --owner "$owner" --operator "$operator" --station "$desk_a" \
    --station "$desk_b" >/dev/null || { echo "FAIL: postgres-register.sh did not make $db" >&2; exit 1; }
as_station() { local login=$1; shift; psql "$conn dbname=$db user=$login" -X -q -At -v ON_ERROR_STOP=1 "$@"; }
as_operator() { as_station "$desk_a" "$@"; }
as_super_in_db() { psql "$conn dbname=$db" -X -q -At -v ON_ERROR_STOP=1 "$@"; }

# Roles as made: only the stations log in, each a member of the group.
check_roles() {
    local got expected
    got=$(as_super -At -v owner="$owner" -v operator="$operator" <<'SQL'
SELECT rolname, rolcanlogin, rolsuper, rolcreatedb, rolcreaterole,
        pg_has_role(rolname, :'operator', 'MEMBER') FROM pg_roles
    WHERE rolname = :'owner' OR rolname LIKE 'vantel\_operator\_%' OR rolname LIKE 'vantel\_desk\_%'
    ORDER BY rolname <> :'owner', rolname;
SQL
)
    expected="$owner|f|f|f|f|f
$desk_a|t|f|f|f|t
$desk_b|t|f|f|f|t
${3:+$desk_c|t|f|f|f|t
}$operator|f|f|f|f|t"
    [ "$got" = "$expected" ] || fail "$1: roles: got
$got"
}
check_roles "a new register" "$db"

# Every right the group holds on the register's objects, so that nothing extra slips in: the
# same on a new register and an upgraded one.
check_rights() {
    local got expected
    got=$(as_super_in_db -v operator="$operator" <<'SQL'
SELECT c.relname || ' ' || string_agg(a.privilege_type, ',' ORDER BY a.privilege_type)
    FROM pg_class c, aclexplode(c.relacl) a
    WHERE a.grantee = :'operator'::regrole GROUP BY c.relname ORDER BY c.relname;
SELECT c.relname || ' ' || a.privilege_type || ' ' || string_agg(t.attname, ',' ORDER BY t.attname)
    FROM pg_class c JOIN pg_attribute t ON t.attrelid = c.oid, aclexplode(t.attacl) a
    WHERE NOT t.attisdropped AND a.grantee = :'operator'::regrole GROUP BY c.relname, a.privilege_type
    ORDER BY c.relname, a.privilege_type;
SELECT 'database ' || string_agg(p, ',' ORDER BY p) FROM unnest(ARRAY['CONNECT', 'CREATE', 'TEMP']) p
    WHERE has_database_privilege(:'operator', current_database(), p);
SELECT 'schema ' || string_agg(p, ',' ORDER BY p) FROM unnest(ARRAY['CREATE', 'USAGE']) p
    WHERE has_schema_privilege(:'operator', 'public', p);
SELECT 'advisory functions ' || count(*) FILTER (WHERE has_function_privilege(:'operator', p.oid, 'EXECUTE'))
    FROM pg_proc p WHERE p.proname LIKE 'pg\_%advisory\_%';
SELECT m.rolname || ' ' || array_to_string(s.setconfig, ' ') FROM pg_db_role_setting s
    JOIN pg_roles m ON m.oid = s.setrole
    WHERE s.setdatabase = (SELECT oid FROM pg_database WHERE datname = current_database())
    ORDER BY m.rolname;
SQL
)
    expected="cardclaims DELETE,INSERT,SELECT
cardjournal SELECT
cardjournal_id_entry_seq USAGE
cards DELETE,SELECT
cards_id_card_seq USAGE
profiles DELETE,INSERT,SELECT
profilesversion SELECT
cardclaims UPDATE retired,sector,serial
cardjournal INSERT card_num,entry_time,host,operation,os_user,result,serial,source_caption,source_prof_id,target_caption,target_prof_id
cards INSERT card_date,card_num,master,prof_id,serial
cards UPDATE card_date,card_num,master,prof_id,serial
database CONNECT
schema USAGE
advisory functions 0"
    for login in "$desk_a" "$desk_b" ${2:+"$2"}; do
        expected+="
$login idle_in_transaction_session_timeout=5s statement_timeout=10s lock_timeout=10s"
    done
    [ "$got" = "$expected" ] || fail "$1: the group's rights: got
$got"
}
check_rights "a new register"

# What the program does, as a station; inserting or deleting a profile bumps the version, and
# the rows name the station by its login whatever it sent.
got=$(as_operator <<'SQL' 2>&1
INSERT INTO Cards (CARD_DATE, PROF_ID, SERIAL, CARD_NUM, MASTER) VALUES ('46000', 1, 11, 22, 0);
INSERT INTO Cards (CARD_DATE, PROF_ID, SERIAL, CARD_NUM, MASTER) VALUES ('46000', 1, 12, 23, 0);
UPDATE Cards SET CARD_NUM = 24 WHERE SERIAL = 12;
DELETE FROM Cards WHERE SERIAL = 11;
SELECT 'cards', SERIAL, CARD_NUM FROM Cards;
INSERT INTO CardClaims (CARD_NUM, STATION) VALUES (30, 'a'), (31, 'a');
UPDATE CardClaims SET SERIAL = 12, SECTOR = 2 WHERE CARD_NUM = 31;
DELETE FROM CardClaims WHERE CARD_NUM = 30;
SELECT 'claims', CARD_NUM, SERIAL, SECTOR, STATION = session_user FROM CardClaims;
INSERT INTO CardJournal (OPERATION, SERIAL, HOST) VALUES ('write', 12, 'another-host');
SELECT 'journal', OPERATION, SERIAL, HOST = session_user FROM CardJournal;
SELECT 'version', VERSION FROM ProfilesVersion;
INSERT INTO Profiles (ID_PROF, CAPTION, KEYDATA, PROTECTED) VALUES (1, 'Пустой', 'x', 1);
SELECT 'version', VERSION FROM ProfilesVersion;
INSERT INTO Profiles (ID_PROF, CAPTION) VALUES (2, 'b');
DELETE FROM Profiles WHERE ID_PROF = 2;
SELECT 'version', VERSION FROM ProfilesVersion;
SELECT 'profiles', ID_PROF, CAPTION FROM Profiles;
BEGIN;
SELECT 'turn' FROM (SELECT RegisterWriteTurn()) AS t;
COMMIT;
SELECT 'mark', HoldStationMark(), StationRunning(session_user), StationRunning('nobody');
SQL
)
expected="cards|12|24
claims|31|12|2|t
journal|write|12|t
version|0
version|1
version|3
profiles|1|Пустой
turn
mark|t|t|f"
[ "$got" = "$expected" ] || fail "the operator's work: got
$got"

# What a station may not do: change profiles in place, edit the journal, or the tables.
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

# What one station could do to the others: each refused, with why. LOGIN does it, OTHER is
# another station.
check_hostile() {
    local what=$1 login=$2 other=$3 case statement expected out
    local hostile=(
        "SELECT pg_advisory_lock(94838487008588)|permission denied"
        "SELECT pg_advisory_xact_lock(94838487008588)|permission denied"
        "SELECT pg_try_advisory_lock_shared(94838487008589)|permission denied"
        "SELECT pg_advisory_lock(hashtextextended('$other', 1447120468))|permission denied"
        "INSERT INTO Cards (ID_CARD, CARD_NUM) VALUES (1000000, 5000)|permission denied"
        "UPDATE Cards SET ID_CARD = 1000000|permission denied"
        "INSERT INTO CardJournal (ID_ENTRY, OPERATION) VALUES (1000000, 'x')|permission denied"
        "INSERT INTO Cards (SERIAL, CARD_NUM) VALUES (1, NULL)|needs its number"
        "UPDATE Cards SET CARD_NUM = NULL|needs its number"
        "INSERT INTO Cards (CARD_NUM) VALUES (4294967296)|cardscardnumrange"
        "INSERT INTO Cards (CARD_NUM) VALUES (-2147483649)|cardscardnumrange"
        "INSERT INTO CardClaims (CARD_NUM) VALUES (4294967296)|cardclaimscardnumrange"
        "UPDATE CardClaims SET STATION = '$other'|permission denied"
        "ALTER ROLE $operator PASSWORD 'x'|permission denied"
        "ALTER ROLE $other PASSWORD 'x'|permission denied"
        "ALTER ROLE $login CREATEROLE|permission denied"
        "GRANT $owner TO $login|admin option"
    )
    for case in "${hostile[@]}"; do
        statement=${case%|*}
        expected=${case##*|}
        if out=$(as_station "$login" -c "$statement" 2>&1); then
            fail "$what: a station could: $statement"
        elif ! grep -q "$expected" <<<"$out"; then
            fail "$what: $statement failed otherwise than with '$expected': $out"
        fi
    done
    # Its own password only.
    as_station "$login" -c "ALTER ROLE $login PASSWORD 'own'" ||
        fail "$what: a station could not set its own password"
}
check_hostile "a new register" "$desk_a" "$desk_b"

# A station that hangs holding the write turn lets the others write within the bound; one
# that lifted its own session's bound is waited for no longer than the bound either.
turn_wait() {
    local start=$SECONDS out
    out=$(as_station "$desk_b" -c 'BEGIN' -c 'SELECT RegisterWriteTurn()' -c 'COMMIT' 2>&1)
    echo "$?|$((SECONDS - start))|$out"
}
hold_turn() {
    { printf '%s\n' "$1" 'BEGIN;' 'SELECT RegisterWriteTurn();'; sleep 40; } |
        psql "$conn dbname=$db user=$desk_a" -X -q >/dev/null 2>&1 &
    holder=$!
    until [ "$(as_super_in_db -c "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' \
        AND objid = 1314145612 AND granted")" = 1 ]; do sleep 0.1; done
}
hold_turn 'SELECT 1;'
IFS='|' read -r status took out < <(turn_wait)
[ "$status" = 0 ] && [ "$took" -le 8 ] ||
    fail "a station idle in its transaction held the others off: status $status after ${took}s: $out"
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
hold_turn 'SET idle_in_transaction_session_timeout = 0;'
IFS='|' read -r status took out < <(turn_wait)
{ [ "$status" != 0 ] && [ "$took" -ge 9 ] && [ "$took" -le 13 ] && grep -qE '(lock|statement) timeout' <<<"$out"; } ||
    fail "a station holding the turn past the bound: status $status after ${took}s: $out"
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
holder=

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

# A register made by an earlier version of the script: the group was the stations' shared
# login, with table-wide rights, the server's advisory locks open to every session, none of the
# register's functions, triggers or checks, no bounds, no RETIRED column. --upgrade, which may
# run again, makes it what a new register is, and adds a station.
as_super -v operator="$operator" <<<'ALTER ROLE :"operator" LOGIN'
as_super_in_db -v operator="$operator" -v a="$desk_a" -v b="$desk_b" -v db="$db" <<'SQL'
SET client_min_messages = warning;
ALTER TABLE CardClaims DROP COLUMN RETIRED;
ALTER TABLE Cards DROP CONSTRAINT CardsCardNumRange;
ALTER TABLE CardClaims DROP CONSTRAINT CardClaimsCardNumRange;
DROP FUNCTION RegisterWriteTurn(), RegisterSetUpLock(), RegisterSetUpUnlock(), HoldStationMark(),
    StationRunning(text), StationMarkKey(text), RowOfStation(), CardOfStation(), WritesAsOwner()
    CASCADE;
GRANT INSERT, UPDATE ON Cards, CardClaims TO :"operator";
GRANT INSERT ON CardJournal TO :"operator";
SELECT format('GRANT EXECUTE ON FUNCTION %s TO PUBLIC', oid::regprocedure) FROM pg_proc
    WHERE proname LIKE 'pg\_%advisory\_%' \gexec
ALTER ROLE :"a" IN DATABASE :"db" RESET ALL;
ALTER ROLE :"b" IN DATABASE :"db" RESET ALL;
SQL
for run in 1 2; do
    register --upgrade --database "$db" --owner "$owner" --operator "$operator" \
        --station "$desk_c" >/dev/null || fail "--upgrade run $run failed"
done
check_roles "the upgraded register" "$db" with_c
check_rights "the upgraded register" "$desk_c"
check_hostile "the upgraded register" "$desk_c" "$desk_a"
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
register --database "$db2" --owner "$owner" --operator "$operator" --station "$desk_a" >/dev/null ||
    fail "a register with existing roles was refused"

# Bad names stop the script before it reaches the server.
bad_arguments=(
    "--database Vantel"
    "--database 1vantel"
    "--owner vantel;drop"
    "--operator vantel-op"
    "--owner same --operator same"
    "--station Desk"
    "--operator same --station same"
)
for arguments in "${bad_arguments[@]}"; do
    # shellcheck disable=SC2086
    PGHOST=/nonexistent bash "$register" $arguments >/dev/null 2>&1
    [ $? -eq 2 ] || fail "not refused as a bad name: $arguments"
done

[ $failures -eq 0 ] || exit 1
echo "all checks passed"
