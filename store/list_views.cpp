#include "store/list_views.h"

#include "store/card_id_lists.h"
#include "store/column_values.h"
#include "store/profile_database.h"
#include "store/sec_profile.h"
#include "store/store_connection.h"
#include "store/store_error.h"

#include <QStringList>
#include <algorithm>
#include <limits>
#include <optional>

namespace vantel {
namespace {

// In id order, which is the file's own: a server returns rows as they lie.
constexpr char kProfilesQuery[] =
    "SELECT p1.*, p2.CAPTION AS CAPTION_PREV FROM Profiles p1 LEFT JOIN Profiles p2 ON "
    "p1.PREV_PROF_ID = p2.ID_PROF ORDER BY p1.ID_PROF";

bool ReadProfiles(StoreConnection& db, const DateTextForm& dateForm, const QByteArray& scrambleKey,
                  std::vector<ProfileRow>& rows) {
    // One scratch profile for the whole fill: a key-data text that does not parse leaves the
    // sector of the row before.
    TSecProfile scratch;
    StoreStatement q(db, kProfilesQuery);
    if (!q.Step()) {
        return false;
    }
    const int captionCol = q.ColumnIndex("CAPTION");
    const int prevCol = q.ColumnIndex("CAPTION_PREV");
    const int dateCol = q.ColumnIndex("MODIF_DATE");
    const int protCol = q.ColumnIndex("PROTECTED");
    const int origCol = q.ColumnIndex("USE_ORIG_CARD_ID");
    const int keyCol = q.ColumnIndex("KEYDATA");
    const int idCol = q.ColumnIndex("ID_PROF");
    do {
        ProfileRow row;
        row.modifDate = ReadDate(q.Text(dateCol), dateForm);
        row.isProtected = q.Int(protCol) != 0;
        row.useOrigCardId = q.Int(origCol) != 0;
        scratch.SetProfileId(static_cast<std::int32_t>(q.Int(idCol)));  // a sealed text's row
        scratch.ApplyKeyData(q.Text(keyCol), scrambleKey);
        row.caption = QString::fromUtf8(q.Text(captionCol));
        row.prevCaption = QString::fromUtf8(q.Text(prevCol));
        row.sector = scratch.Sector;
        rows.push_back(std::move(row));
    } while (q.Step());
    return true;
}

// The profiles whose cards the page lists, as its query joins them.
std::vector<std::int64_t> ListedProfiles(StoreConnection& db) {
    std::vector<std::int64_t> profiles;
    StoreStatement q(db, "SELECT ID_PROF FROM Profiles");
    while (q.Step()) {
        profiles.push_back(q.Int(0));
    }
    return profiles;
}

// Serials and numbers not stored as integers, in the page's order. The page tells of each serial
// that does not convert; a number that does not convert ends the list before its card. Gives
// the id of the last card to list; none when the failed card is the first possible.
std::optional<std::int64_t> CheckOddValues(StoreConnection& db, QStringList& serialFailures,
                                           std::optional<QString>& numberFailure) {
    constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
    const char* odd = db.OddCardValuesQuery();
    if (odd == nullptr) {
        return kAll;  // typed columns hold integers only
    }
    StoreStatement q(db, odd);
    while (q.Step()) {
        QByteArrayView text;
        if (!ReadInt64Column(q, 1, text).ok) {
            serialFailures.append(QStringLiteral("Error card serial conversion (") +
                                  QString::fromUtf8(text) + QLatin1Char(')'));
        }
        if (!ReadInt64Column(q, 2, text).ok) {
            numberFailure =
                QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(text));
            const std::int64_t failed = q.Int(0);
            if (failed == std::numeric_limits<std::int64_t>::min()) {
                return std::nullopt;
            }
            return failed - 1;
        }
    }
    return kAll;
}

}  // namespace

bool FillProfilesView(TProfileDatabase& db, std::vector<ProfileRow>& rows) {
    bool any = false;
    db.WithConnection([&](StoreConnection& connection) {
        any = ReadProfiles(connection, db.DateForm(), db.Settings().keyDataScrambleKey, rows);
    });
    return any;
}

CardsViewStart StartCardsView(TProfileDatabase& db, std::size_t firstCount) {
    CardsViewStart start;
    db.WithConnection([&](StoreConnection& connection) {
        const std::optional<std::int64_t> last =
            CheckOddValues(connection, start.serialFailures, start.numberFailure);
        if (last) {
            start.rest = CardIdListing(ListedProfiles(connection), *last);
            start.rest.ReadNext(connection, firstCount, start.first);
        }
    });
    return start;
}

bool FillCardsView(TProfileDatabase& db, CardIds& ids, QStringList& serialFailures) {
    CardsViewStart start = StartCardsView(db, std::numeric_limits<std::size_t>::max());
    ids = std::move(start.first);
    serialFailures += start.serialFailures;
    if (start.numberFailure) {
        throw ConversionError(*start.numberFailure);
    }
    return !ids.empty();
}

}  // namespace vantel
