/*
 * Turns a search by text and days into a list of card ids. FindCards does its work on one
 * connection: CardsByText unites the cards whose number, serial or profile caption fits the text,
 * and CardsByDays picks those within the date range. With both given, a card must be in both
 * results; with one given, that result stands alone. A search with neither gives an empty list,
 * not every card.
 */
#include "store/card_search.h"

#include "store/card_id_lists.h"
#include "store/profile_database.h"
#include "store/store_connection.h"

#include <limits>
#include <vector>

namespace vantel {
namespace {

// Integers a text may mean. Digits alone are also hexadecimal; "0x" makes them only that.
struct TextValues {
    std::optional<std::uint64_t> hex;
    std::optional<std::uint64_t> decimal;
};

// For example, "10" gives hex 16 and decimal 10, "1F" gives only hex 31, and "0x10" only 16. A
// value too large for 64 bits leaves its field unset.
TextValues ValuesOf(const QString& text) {
    TextValues values;
    const bool prefixed = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    bool ok = false;
    const QString digits = prefixed ? text.mid(2) : text;
    // A bare "0x" or a signed text gets no number here, yet CardsByText still tries it against the
    // captions.
    if (!digits.isEmpty() && !digits.startsWith(u'+') && !digits.startsWith(u'-')) {
        if (const std::uint64_t hex = digits.toULongLong(&ok, 16); ok) {
            values.hex = hex;
        }
        if (!prefixed) {
            if (const std::uint64_t decimal = digits.toULongLong(&ok, 10); ok) {
                values.decimal = decimal;
            }
        }
    }
    return values;
}

// Days are counted from 30 December 1899, so 1 January 1900 is 2 and earlier dates are negative.
std::int64_t Day(const QDate& date) {
    return QDate(1899, 12, 30).daysTo(date);
}

CardIds CardsWhere(StoreConnection& db, const char* sql, std::int64_t value) {
    StoreStatement q(db, sql);
    q.Bind(1, value);
    return SortedIds(q);
}

CardIds CardsByText(StoreConnection& db, const QString& text) {
    const TextValues values = ValuesOf(text);
    CardIds found;
    for (const std::optional<std::uint64_t>& value : {values.hex, values.decimal}) {
        if (!value) {
            continue;
        }
        // The page shows a card's low 32 bits as its number, and its serial as 64 bits.
        if (*value <= 0xFFFFFFFF) {
            // The mask drops the high half of CARD_NUM, so the value 5 also finds a card stored as
            // 4294967301.
            found = AllIds(found, CardsWhere(db,
                                             "SELECT ID_CARD FROM Cards WHERE (CARD_NUM & "
                                             "4294967295) = ?1",
                                             static_cast<std::int64_t>(*value)));
        }
        // A serial above the signed range is bound as the negative number with the same bits:
        // FFFFFFFFFFFFFFFF looks for -1.
        found = AllIds(found, CardsWhere(db, "SELECT ID_CARD FROM Cards WHERE SERIAL = ?1",
                                         static_cast<std::int64_t>(*value)));
    }
    // Captions are few; matching them here handles case beyond ASCII, which LIKE does not.
    std::vector<std::int64_t> profiles;
    StoreStatement q(db, "SELECT ID_PROF, CAPTION FROM Profiles");
    while (q.Step()) {
        if (QString::fromUtf8(q.TextView(1)).contains(text, Qt::CaseInsensitive)) {
            profiles.push_back(q.Int(0));
        }
    }
    return AllIds(found, CardsOfProfiles(db, profiles));
}

CardIds CardsByDays(StoreConnection& db, const std::optional<QDate>& from,
                    const std::optional<QDate>& to) {
    StoreStatement q(db, db.CardsInDaysQuery());
    // A missing end becomes the extreme 64-bit value, so the same query serves ranges open on
    // either side.
    q.Bind(1, from ? Day(*from) : std::numeric_limits<std::int64_t>::min());
    q.Bind(2, to ? Day(*to) : std::numeric_limits<std::int64_t>::max());
    return SortedIds(q);
}

}  // namespace

CardIds FindCards(TProfileDatabase& db, const CardSearch& search) {
    const QString text = search.text.trimmed();
    CardIds found;
    db.WithConnection([&](StoreConnection& connection) {
        if (!text.isEmpty()) {
            found = CardsByText(connection, text);
            // The days can only narrow the result, so the query for them is spared; this return
            // leaves the lambda alone.
            if (found.empty()) {
                return;
            }
        }
        if (search.from || search.to) {
            const CardIds inDays = CardsByDays(connection, search.from, search.to);
            // Without a text, found is still empty and an intersection would lose every card.
            found = text.isEmpty() ? inDays : CommonIds(found, inDays);
        }
    });
    return found;
}

}  // namespace vantel
