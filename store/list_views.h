#pragma once

#include "store/card_lines.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace vantel {

class StoreNotifier;
class TProfileDatabase;

// One line of the profiles page, as the query delivered it.
struct ProfileRow {
    QString caption;
    QString prevCaption;   // empty: no base profile
    double modifDate = 0;  // day count
    std::uint8_t sector = 1;
    bool useOrigCardId = false;
    bool isProtected = false;
};

// Appends every profile with its base profile's caption. True when the table had rows.
// A failed query or key-data text that does not convert throws; the rows read before stay.
bool FillProfilesView(TProfileDatabase& db, std::vector<ProfileRow>& rows);

// Lists every card whose profile exists, by ID_CARD. True when there was one. A serial that
// does not convert is told to the notifier once for its card; a card number that is not a number
// ends the list before its card and throws once the list up to there is made (and the serials
// before it told); a failed query throws.
bool FillCardsView(TProfileDatabase& db, StoreNotifier& notifier, CardIds& ids);

}  // namespace vantel
