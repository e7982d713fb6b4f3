#pragma once

namespace vantel {

// A card's row as every write of one card makes it.
inline constexpr char kInsertCard[] =
    "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) VALUES (?1, ?2, ?3, ?4, ?5);";

}  // namespace vantel
