#pragma once

#include <QString>
#include <QStringList>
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

// One line of the cards page. The register may hold a million cards, so a row keeps numbers
// only; texts are made when a row is shown.
struct CardRow {
    double date = 0;            // day count
    std::int64_t serial = 0;    // shown as 64-bit hexadecimal
    std::uint32_t number = 0;   // the card's 32-bit number
    std::uint32_t caption = 0;  // index into CardRows::captions
    bool master = false;
};

struct CardRows {
    QStringList captions;  // one entry per distinct profile caption
    std::vector<CardRow> rows;

    const QString& CaptionOf(const CardRow& row) const { return captions.at(row.caption); }
};

// Appends every profile with its base profile's caption. True when the table had rows.
// A failed query or key-data text that does not convert throws; the rows read before stay.
bool FillProfilesView(TProfileDatabase& db, std::vector<ProfileRow>& rows);

// Appends every card whose profile exists. True when the query had rows. A serial that does not
// convert is told to the notifier once for its row and the fill goes on; a failed query or a card
// number that is not a number throws, and the rows read before stay.
bool FillCardsView(TProfileDatabase& db, StoreNotifier& notifier, CardRows& rows);

}  // namespace vantel
