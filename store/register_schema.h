#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace vantel {

class StoreConnection;
class StoreStatement;

// The register's tables, indexes and the SQL texts that queries share with them. A query that
// wants an expression index repeats the indexed expression exactly (SQLite and PostgreSQL use
// such an index only then), so the expression is written once here. A shared register's tables
// and indexes are made by its set-up script; the texts for it mirror that script.

// The two specified tables, character for character.
inline constexpr char kCreateProfiles[] =
    "CREATE TABLE Profiles ([ID_PROF] INTEGER PRIMARY KEY, [CAPTION] VARCHAR (64), "
    "[PREV_PROF_ID] INTEGER, [MODIF_DATE] VARCHAR (32), [KEYDATA] VARCHAR (128), "
    "[USE_ORIG_CARD_ID] INTEGER, [PROTECTED] INTEGER);";
inline constexpr char kCreateCards[] =
    "CREATE TABLE Cards ([ID_CARD] INTEGER PRIMARY KEY, [CARD_DATE] VARCHAR (32), "
    "[PROF_ID] INTEGER, [SERIAL] INT64, [CARD_NUM] INT64, [MASTER] INTEGER);";

// A claim is a number taken for a card being written (no card, sector -1) or a number that a
// card may carry in a sector while the register does not list it there; one number may be on
// one card in two sectors (a move cut off), so a number has a claim per sector. RETIRED is the
// moment the operator stopped a claim of no card from being reported at start: the number stays
// taken.
inline constexpr char kCreateCardClaims[] =
    "CREATE TABLE IF NOT EXISTS CardClaims ([CARD_NUM] INTEGER NOT NULL, [SERIAL] INT64, "
    "[SECTOR] INTEGER NOT NULL DEFAULT -1, [CLAIM_DATE] VARCHAR (32), [STATION] VARCHAR (64), "
    "[RETIRED] VARCHAR (32), PRIMARY KEY (CARD_NUM, SECTOR))";
// Files whose claims table came before retirement get the column at open.
inline constexpr char kAddClaimRetired[] =
    "ALTER TABLE CardClaims ADD COLUMN [RETIRED] VARCHAR (32)";
// Fails where the register lacks the column (a shared register set up before it).
inline constexpr char kProbeClaimRetired[] = "SELECT RETIRED FROM CardClaims WHERE 1 = 0";

inline constexpr char kCreateCardJournal[] =
    "CREATE TABLE IF NOT EXISTS CardJournal ([ID_ENTRY] INTEGER PRIMARY KEY, "
    "[ENTRY_TIME] VARCHAR (40), [OS_USER] VARCHAR (64), [HOST] VARCHAR (64), "
    "[OPERATION] VARCHAR (32), [SOURCE_PROF_ID] INTEGER, [SOURCE_CAPTION] VARCHAR (64), "
    "[TARGET_PROF_ID] INTEGER, [TARGET_CAPTION] VARCHAR (64), [SERIAL] INT64, "
    "[CARD_NUM] INT64, [RESULT] TEXT)";
// A card's history is read by its serial.
inline constexpr char kCreateJournalSerialIndex[] =
    "CREATE INDEX IF NOT EXISTS CardJournalSerial ON CardJournal (SERIAL)";

// Card numbers are 32-bit on the card; older files may hold them negative. The index is on
// the very expression the queries use.
#define VANTEL_CARD_NUM32 "(CARD_NUM & 4294967295)"
inline constexpr char kCreateCardNumIndex[] =
    "CREATE INDEX IF NOT EXISTS CardsCardNum32 ON Cards (" VANTEL_CARD_NUM32 ")";
// A card's rows are looked up by its serial (the card check).
inline constexpr char kCreateSerialIndex[] =
    "CREATE INDEX IF NOT EXISTS CardsSerial ON Cards (SERIAL)";
// The cards of a profile, in ID_CARD order, read from the index alone.
inline constexpr char kCreateCardProfileIndex[] =
    "CREATE INDEX IF NOT EXISTS CardsProfile ON Cards (PROF_ID)";

// The day of a card's date text: its whole part, whichever decimal separator wrote it. SQLite
// reads the leading integer of a text itself; the server needs it cut out.
#define VANTEL_SQLITE_CARD_DAY "CAST(CARD_DATE AS INTEGER)"
#define VANTEL_PG_CARD_DAY "CAST(substring(CARD_DATE FROM '^-?[0-9]+') AS integer)"
inline constexpr char kCreateCardDayIndex[] =
    "CREATE INDEX IF NOT EXISTS CardsDay ON Cards (" VANTEL_SQLITE_CARD_DAY ")";
// The cards whose day lies from ?1 to ?2, through the day index.
inline constexpr char kSqliteCardsInDays[] =
    "SELECT ID_CARD FROM Cards WHERE " VANTEL_SQLITE_CARD_DAY " BETWEEN ?1 AND ?2";
inline constexpr char kPgCardsInDays[] =
    "SELECT ID_CARD FROM Cards WHERE " VANTEL_PG_CARD_DAY " BETWEEN ?1 AND ?2";

// The rare rows of a file whose serial or number is not stored as an integer: the page must
// tell or stop at them, and finds them through a partial index without reading every row. A
// server's typed columns hold integers only.
#define VANTEL_ODD_CARD_VALUES "(typeof(SERIAL) <> 'integer' OR typeof(CARD_NUM) <> 'integer')"
inline constexpr char kCreateOddCardValuesIndex[] =
    "CREATE INDEX IF NOT EXISTS CardsOddValues ON Cards (ID_CARD) WHERE " VANTEL_ODD_CARD_VALUES;
inline constexpr char kOddCardValues[] =
    "SELECT Cards.ID_CARD, Cards.SERIAL, Cards.CARD_NUM FROM Cards JOIN Profiles ON "
    "Cards.PROF_ID = Profiles.ID_PROF WHERE " VANTEL_ODD_CARD_VALUES " ORDER BY Cards.ID_CARD";

// The indexes a file gets at every open.
inline constexpr const char* kCardIndexes[] = {kCreateCardNumIndex, kCreateSerialIndex,
                                               kCreateCardProfileIndex, kCreateCardDayIndex,
                                               kCreateOddCardValuesIndex};

// A row without a number takes none. PostgreSQL sorts NULL above every number, so the rows
// without one are left out by a condition the index answers (NULLS LAST would not match the
// index's order, and the largest number would be sorted out of every row).
#define VANTEL_LARGEST_CARD_NUM                                        \
    "SELECT " VANTEL_CARD_NUM32 " FROM Cards WHERE " VANTEL_CARD_NUM32 \
    " IS NOT NULL ORDER BY " VANTEL_CARD_NUM32 " DESC LIMIT 1"
inline constexpr char kLargestCardNum[] = VANTEL_LARGEST_CARD_NUM;
inline constexpr char kLargestClaim[] = "SELECT Max(CARD_NUM) FROM CardClaims";
inline constexpr char kCardNumsFrom[] =
    "SELECT DISTINCT " VANTEL_CARD_NUM32 " FROM Cards WHERE " VANTEL_CARD_NUM32
    " >= ?1 ORDER BY " VANTEL_CARD_NUM32;
inline constexpr char kClaimNumsFrom[] =
    "SELECT CARD_NUM FROM CardClaims WHERE CARD_NUM >= ?1 ORDER BY CARD_NUM";

// On a server: the next number claimed where the register is, without a round trip for its
// maxima (?1 the date, ?2 the station). No row when the top number is taken: the gaps are then
// walked by the program. The largest number is read as kLargestCardNum reads it.
inline constexpr char kPgClaimNextNumber[] =
    "INSERT INTO CardClaims (CARD_NUM, CLAIM_DATE, STATION) SELECT next.n, ?1, ?2 FROM (SELECT "
    "GREATEST(4096, (" VANTEL_LARGEST_CARD_NUM
    ") + 1, (SELECT Max(CARD_NUM) FROM CardClaims) + "
    "1) AS n) AS next WHERE next.n <= 4294967295 RETURNING CARD_NUM";

#undef VANTEL_LARGEST_CARD_NUM
#undef VANTEL_ODD_CARD_VALUES
#undef VANTEL_PG_CARD_DAY
#undef VANTEL_SQLITE_CARD_DAY
#undef VANTEL_CARD_NUM32

// The profile row a registration is made under, looked up in the registering transaction.
inline constexpr char kProfileRowThere[] = "SELECT 1 FROM Profiles WHERE ID_PROF = ?1";

// The identity columns of a shared register whose sequences must continue after copied ids.
inline constexpr const char* kIdSequences[][2] = {{"cards", "id_card"},
                                                  {"cardjournal", "id_entry"}};

// The register's tables column by column, as the program reads and copies them.
struct RegisterTable {
    enum class Kind { Int32, Int64, Text, KeyData };
    struct Column {
        const char* name;
        Kind kind;
    };
    const char* name;
    std::vector<Column> columns;
    int keyColumns;    // the leading columns that name a row
    bool inEveryFile;  // older files may lack the others
};

const std::vector<RegisterTable>& RegisterTables();

// A column as the register declares it, in the terms the program needs.
struct DeclaredColumn {
    enum class Type { Int32, Int64, Text, Other };
    QByteArray name;
    Type type = Type::Other;
    QByteArray declared;  // the back end's own name of the type
};

// The columns a query of the back end's catalogue gives (name, declared type), each typed by
// typeOf from its declared type.
std::vector<DeclaredColumn> ReadDeclaredColumns(StoreStatement& q,
                                                DeclaredColumn::Type (*typeOf)(const QByteArray&));

// Refuses a register whose tables lack a column the program reads or writes, or hold one in a
// type it cannot use: throws StoreError naming the table, the column, the difference and what
// to do. A table that is not there is left to the caller. register names the file or server.
void CheckRegisterColumns(StoreConnection& db, const QString& registerName);

}  // namespace vantel
