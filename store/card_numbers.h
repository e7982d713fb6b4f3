#pragma once

#include "store/store_connection.h"

#include <cstdint>
#include <optional>

namespace vantel {

// What the store's card-number queries share: the 32-bit form of a number, the claims table
// and the ascending walks over taken numbers.

inline constexpr std::int64_t kFirstCardNumber = 4096;
inline constexpr std::int64_t kLargestCardNumber = 0xFFFFFFFF;
// Returned by a write that freed no number.
inline constexpr std::int64_t kNoneFreed = kLargestCardNumber + 1;

// A card holds the low 32 bits of its number.
constexpr std::int64_t Card32(std::int64_t number) {
    return number & kLargestCardNumber;
}

// Card numbers are 32-bit on the card; older files may hold them negative. The index is on
// the very expression the queries use, so SQLite can serve them from it.
inline constexpr char kCreateCardNumIndex[] =
    "CREATE INDEX IF NOT EXISTS CardsCardNum32 ON Cards ((CARD_NUM & 4294967295))";
// A card's rows are looked up by its serial (the card check).
inline constexpr char kCreateSerialIndex[] =
    "CREATE INDEX IF NOT EXISTS CardsSerial ON Cards (SERIAL)";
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
// A row without a number takes none. PostgreSQL sorts NULL above every number, so the rows
// without one are left out by a condition the index answers (NULLS LAST would not match the
// index's order, and the largest number would be sorted out of every row).
inline constexpr char kLargestCardNum[] =
    "SELECT (CARD_NUM & 4294967295) FROM Cards WHERE (CARD_NUM & 4294967295) IS NOT NULL "
    "ORDER BY (CARD_NUM & 4294967295) DESC LIMIT 1";
inline constexpr char kLargestClaim[] = "SELECT Max(CARD_NUM) FROM CardClaims";
inline constexpr char kCardNumsFrom[] =
    "SELECT DISTINCT (CARD_NUM & 4294967295) FROM Cards "
    "WHERE (CARD_NUM & 4294967295) >= ?1 ORDER BY (CARD_NUM & 4294967295)";
inline constexpr char kClaimNumsFrom[] =
    "SELECT CARD_NUM FROM CardClaims WHERE CARD_NUM >= ?1 ORDER BY CARD_NUM";

// The lowest card number of 4096 or more that the serial's rows hold; kNoneFreed when they
// hold none.
std::int64_t LowestNumberOfSerial(StoreConnection& db, std::int64_t serial);

// Walks an ascending list of taken numbers from a start, one query's rows at a time.
class TakenNumberWalk {
public:
    TakenNumberWalk(StoreConnection& db, const char* sql, std::int64_t from);
    // Whether number is in the list; numbers must be asked in ascending order.
    bool Holds(std::int64_t number);

private:
    StoreStatement q_;
    std::optional<std::int64_t> head_;
};

}  // namespace vantel
