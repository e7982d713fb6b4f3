#pragma once

#include "store/card_id_lists.h"
#include "store/card_lines.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantel {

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

// The start of the cards page: every card whose profile exists, by ID_CARD.
struct CardsViewStart {
    CardIds first;       // the first cards
    CardIdListing rest;  // reads the others
    // A card number that is not a number: the list ends before its card.
    std::optional<QString> numberFailure;
    // A serial that does not convert, once for its card, for the caller to tell.
    QStringList serialFailures;
};

// Starts the cards page's list and reads its first `firstCount` cards. A serial that does not
// convert is given back once for its card; a card number that is not a number ends the list
// before its card and is given back; a failed query throws.
CardsViewStart StartCardsView(TProfileDatabase& db, std::size_t firstCount);

// The whole list of StartCardsView at once. True when there was a card. A number that does not
// convert throws once the list up to its card is made; the serials that do not convert are
// added to serialFailures.
bool FillCardsView(TProfileDatabase& db, CardIds& ids, QStringList& serialFailures);

}  // namespace vantel
