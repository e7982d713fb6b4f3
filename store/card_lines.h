#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

namespace vantel {

class TProfileDatabase;

// The cards a cards page lists, by ID_CARD, ascending. The page holds only these; a line's
// values are read when the view shows it, so a million cards cost little to list.
using CardIds = std::vector<std::int64_t>;

// One line of the cards page.
struct CardLine {
    std::int64_t id = 0;       // ID_CARD
    QString caption;           // its profile's caption
    double date = 0;           // day count
    std::int64_t serial = 0;   // shown as 64-bit hexadecimal
    std::uint32_t number = 0;  // the card's 32-bit number
    bool master = false;
    bool profileGone = false;  // PROF_ID names no profile
    bool gone = false;         // the card left the register after it was listed
};

// The lines of these cards, in their order, read in short statements of their own: nothing of
// the database stays open in between. A serial or number that does not convert shows what its
// leading digits make (the page's fill has told of it). Throws StoreError.
std::vector<CardLine> ReadCardLines(TProfileDatabase& db, std::span<const std::int64_t> ids);

}  // namespace vantel
