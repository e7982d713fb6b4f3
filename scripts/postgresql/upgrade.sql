-- Brings a register made by an earlier schema.sql up to the current one; each step may run again.
-- Run by the register's owner role, as schema.sql is, and right after it on a new register:
-- the operator group's rights and what keeps one station from harming the others live here.
-- :"operator" is the operator group.

-- Claims of no card that the operator no longer wants reported at start.
ALTER TABLE CardClaims ADD COLUMN IF NOT EXISTS RETIRED varchar(32);

-- Card numbers are 32-bit on the card; older registers may hold them negative, and those rows
-- stay as they are (NOT VALID checks new and changed rows only).
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_constraint WHERE conname = 'cardscardnumrange') THEN
        ALTER TABLE Cards ADD CONSTRAINT CardsCardNumRange
            CHECK (CARD_NUM BETWEEN -2147483648 AND 4294967295) NOT VALID;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_constraint WHERE conname = 'cardclaimscardnumrange') THEN
        ALTER TABLE CardClaims ADD CONSTRAINT CardClaimsCardNumRange
            CHECK (CARD_NUM BETWEEN 0 AND 4294967295) NOT VALID;
    END IF;
END;
$$;

-- Whether the session writes rows as they are: the owner's members (the set-up script, a copy
-- of a station's file), never a station's login.
CREATE OR REPLACE FUNCTION WritesAsOwner() RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
    SELECT pg_has_role(session_user, current_user, 'MEMBER');
$$;

-- A station's rows name the station by its login, whatever the program sent; its cards carry
-- a number. Files copied by the owner keep their rows as stored, numberless ones included.
-- The trigger's argument names the column that holds the station.
CREATE OR REPLACE FUNCTION RowOfStation() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF NOT public.WritesAsOwner() THEN
        NEW := jsonb_populate_record(NEW, jsonb_build_object(TG_ARGV[0], session_user));
    END IF;
    RETURN NEW;
END;
$$;
CREATE OR REPLACE TRIGGER JournalRowOfStation BEFORE INSERT ON CardJournal
    FOR EACH ROW EXECUTE FUNCTION RowOfStation('host');
CREATE OR REPLACE TRIGGER ClaimOfStation BEFORE INSERT ON CardClaims
    FOR EACH ROW EXECUTE FUNCTION RowOfStation('station');

CREATE OR REPLACE FUNCTION CardOfStation() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF NEW.CARD_NUM IS NULL AND NOT public.WritesAsOwner() THEN
        RAISE check_violation USING MESSAGE = 'a card of the register needs its number',
            TABLE = 'cards', COLUMN = 'card_num';
    END IF;
    RETURN NEW;
END;
$$;
CREATE OR REPLACE TRIGGER CardOfStation BEFORE INSERT OR UPDATE ON Cards
    FOR EACH ROW EXECUTE FUNCTION CardOfStation();

-- The register's advisory locks, for stations that may not call pg_advisory_* themselves.
-- The write turn is held to the end of the writing transaction; its wait is bounded whatever
-- the session's own settings say.
CREATE OR REPLACE FUNCTION RegisterWriteTurn() RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp SET lock_timeout = '10s' AS $$
BEGIN
    PERFORM pg_advisory_xact_lock(94838487008588);  -- "VANTEL" in ASCII
END;
$$;

-- Held by a station while it writes the built-in profiles into an empty register.
CREATE OR REPLACE FUNCTION RegisterSetUpLock() RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp SET lock_timeout = '10s' AS $$
BEGIN
    PERFORM pg_advisory_lock(94838487008589);
END;
$$;
CREATE OR REPLACE FUNCTION RegisterSetUpUnlock() RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM pg_advisory_unlock(94838487008589);
END;
$$;

-- A station's mark, named after a login and seeded with "VANT" in ASCII.
CREATE OR REPLACE FUNCTION StationMarkKey(station text) RETURNS bigint LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, pg_temp AS $$
    SELECT hashtextextended(station, 1447120468);
$$;

-- Marks the session's own login as running, for the session's life; true when no other
-- program of the login held the mark. A program of the login starting at the same moment holds
-- it alone for a moment: never waited for beyond that.
CREATE OR REPLACE FUNCTION HoldStationMark() RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    mark constant bigint := public.StationMarkKey(session_user);
    alone constant boolean := pg_try_advisory_lock(mark);
BEGIN
    FOR attempt IN 1..100 LOOP
        EXIT WHEN pg_try_advisory_lock_shared(mark);
        PERFORM pg_sleep(0.02);
    END LOOP;
    IF alone THEN
        PERFORM pg_advisory_unlock(mark);
    END IF;
    RETURN alone;
END;
$$;

-- Whether some program of the station holds its mark; read from the server's lock table, so
-- asking takes no lock that could hold up the station's start.
CREATE OR REPLACE FUNCTION StationRunning(station text) RETURNS boolean LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (SELECT FROM pg_locks, (SELECT public.StationMarkKey(station) AS mark) AS k
        WHERE locktype = 'advisory' AND granted AND objsubid = 1
            AND database = (SELECT oid FROM pg_database WHERE datname = current_database())
            AND classid = CAST((k.mark >> 32) & 4294967295 AS oid)
            AND objid = CAST(k.mark & 4294967295 AS oid));
$$;

REVOKE ALL ON FUNCTION RegisterWriteTurn(), RegisterSetUpLock(), RegisterSetUpUnlock(),
    HoldStationMark(), StationRunning(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION RegisterWriteTurn(), RegisterSetUpLock(), RegisterSetUpUnlock(),
    HoldStationMark(), StationRunning(text) TO :"operator";

-- The operator group's rights, made anew: ids come from the sequences alone, a claim keeps the
-- station that made it, profiles are never changed in place, the journal only grows.
REVOKE ALL ON Profiles, Cards, CardClaims, CardJournal, ProfilesVersion FROM :"operator";
GRANT USAGE ON SCHEMA public TO :"operator";
GRANT SELECT, INSERT, DELETE ON Profiles TO :"operator";
GRANT SELECT, DELETE ON Cards, CardClaims TO :"operator";
GRANT INSERT (CARD_DATE, PROF_ID, SERIAL, CARD_NUM, MASTER),
    UPDATE (CARD_DATE, PROF_ID, SERIAL, CARD_NUM, MASTER) ON Cards TO :"operator";
GRANT INSERT, UPDATE (SERIAL, SECTOR, RETIRED) ON CardClaims TO :"operator";
GRANT SELECT, INSERT (ENTRY_TIME, OS_USER, HOST, OPERATION, SOURCE_PROF_ID, SOURCE_CAPTION,
    TARGET_PROF_ID, TARGET_CAPTION, SERIAL, CARD_NUM, RESULT) ON CardJournal TO :"operator";
GRANT SELECT ON ProfilesVersion TO :"operator";
SELECT format('GRANT USAGE ON SEQUENCE %s TO %I', pg_get_serial_sequence(t, c), :'operator')
    FROM (VALUES ('public.cards', 'id_card'), ('public.cardjournal', 'id_entry')) AS s (t, c)
    \gexec
