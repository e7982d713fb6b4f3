#pragma once

#include "store/card_lines.h"

#include <QDate>
#include <QString>
#include <optional>

namespace vantel {

class TProfileDatabase;

// What the operator looks for on the cards page. The text finds a card by its number or its
// serial, as the page shows them (hexadecimal, with or without "0x" and leading zeros) or in
// decimal, or by a part of its profile's caption in any case; a text that reads several ways
// finds each. The days, each optional, hold the card's date between them. Both must hold.
struct CardSearch {
    QString text;
    std::optional<QDate> from;
    std::optional<QDate> to;

    bool IsEmpty() const { return text.trimmed().isEmpty() && !from && !to; }
};

// The cards that match, by ID_CARD, cards whose profile was deleted included. Number, serial
// and day are looked up through indexes. Throws StoreError.
CardIds FindCards(TProfileDatabase& db, const CardSearch& search);

}  // namespace vantel
