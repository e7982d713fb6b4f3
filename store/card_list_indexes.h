#pragma once

namespace vantel {

// Indexes that let the cards page and its search answer at a million cards. Each query that
// wants one repeats the indexed expression exactly; SQLite uses an expression or partial
// index only then.

// The cards of a profile, in ID_CARD order, read from the index alone.
inline constexpr char kCreateCardProfileIndex[] =
    "CREATE INDEX IF NOT EXISTS CardsProfile ON Cards (PROF_ID)";
// The day of a card's date text: its whole part, whichever decimal separator wrote it.
inline constexpr char kCreateCardDayIndex[] =
    "CREATE INDEX IF NOT EXISTS CardsDay ON Cards (CAST(CARD_DATE AS INTEGER))";
// The rare rows whose serial or number is not stored as an integer: the page must tell or stop
// at them, and finds them here without reading every row.
inline constexpr char kCreateOddCardValuesIndex[] =
    "CREATE INDEX IF NOT EXISTS CardsOddValues ON Cards (ID_CARD) "
    "WHERE (typeof(SERIAL) <> 'integer' OR typeof(CARD_NUM) <> 'integer')";

}  // namespace vantel
