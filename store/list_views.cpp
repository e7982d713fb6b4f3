#include "store/list_views.h"

#include "store/date_text.h"
#include "store/profile_database.h"
#include "store/sec_profile.h"
#include "store/sqlite_connection.h"
#include "store/store_error.h"
#include "store/store_notifier.h"

#include <QByteArrayView>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantel {
namespace {

constexpr char kProfilesQuery[] =
    "SELECT p1.*, p2.CAPTION AS CAPTION_PREV FROM Profiles p1 LEFT JOIN Profiles p2 ON "
    "p1.PREV_PROF_ID = p2.ID_PROF";
constexpr char kCardsQuery[] =
    "SELECT Profiles.CAPTION, Cards.ID_CARD, Cards.CARD_DATE,  Cards.SERIAL,  Cards.CARD_NUM,  "
    "Cards.MASTER  from Cards join Profiles on Cards.PROF_ID= Profiles.ID_PROF";

struct Int64Text {
    std::int64_t value = 0;
    bool ok = false;
};

// Decimal with an optional sign. On failure the value is what the digits before the offending
// character make, 0 when there are none.
Int64Text ReadInt64(QByteArrayView text) {
    const char* p = text.constData();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63
                 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    bool ok = p != end;
    for (; p != end; ++p) {
        const int digit = *p - '0';
        if (digit < 0 || digit > 9 ||
            magnitude > (limit - static_cast<std::uint64_t>(digit)) / 10) {
            ok = false;
            break;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit);
    }
    const std::int64_t value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return {value, ok};
}

// The plain form a date text almost always has: digits, at most one separator, more digits.
// Read straight from the bytes; std::from_chars rounds exactly as ParseDateText does. Every
// other text goes the general way.
std::optional<double> ReadPlainDateText(QByteArrayView text, char decimalSeparator) {
    char buffer[64];
    const qsizetype n = text.size();
    if (n == 0 || n >= static_cast<qsizetype>(sizeof buffer)) {
        return std::nullopt;
    }
    int separators = 0;
    int digits = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            buffer[i] = c;
            ++digits;
        } else if (c == decimalSeparator && separators++ == 0) {
            buffer[i] = '.';
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + n, value);
    if (error != std::errc() || end != buffer + n) {
        return std::nullopt;
    }
    return value;
}

double ReadDate(QByteArrayView text, QChar decimalSeparator) {
    std::optional<double> date;
    if (decimalSeparator.unicode() < 0x80 && !decimalSeparator.isDigit()) {
        date = ReadPlainDateText(text, static_cast<char>(decimalSeparator.unicode()));
    }
    if (!date) {
        date = ParseDateText(QString::fromUtf8(text), decimalSeparator);
    }
    return date ? *date : NowDayCount();  // asking the clock costs a system call
}

// Profile captions repeat on almost every card; each distinct one is kept once. Looked up
// without a copy: a copy is made only for a caption not seen before.
class CaptionTable {
public:
    explicit CaptionTable(QStringList& captions) : captions_(captions) {
        for (int i = 0; i < captions_.size(); ++i) {
            index_.emplace(captions_.at(i).toStdString(), static_cast<std::uint32_t>(i));
        }
    }

    std::uint32_t IndexOf(QByteArrayView utf8) {
        const std::string_view key(utf8.data(), static_cast<std::size_t>(utf8.size()));
        auto it = index_.find(key);
        if (it == index_.end()) {
            captions_.append(QString::fromUtf8(utf8));
            it = index_.emplace(std::string(key), static_cast<std::uint32_t>(captions_.size() - 1))
                     .first;
        }
        return it->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };

    QStringList& captions_;
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> index_;
};

// A stored integer is its own value; anything else is read as text, as it always was.
Int64Text ReadInt64Column(const SqliteStatement& q, int column, QByteArrayView& text) {
    if (q.IsInteger(column)) {
        return {q.Int(column), true};
    }
    text = q.TextView(column);
    return ReadInt64(text);
}

bool ReadProfiles(SqliteConnection& db, const RegionalSettings& regional,
                  const QByteArray& scrambleKey, std::vector<ProfileRow>& rows) {
    // One scratch profile for the whole fill: a key-data text that does not parse leaves the
    // sector of the row before.
    TSecProfile scratch;
    SqliteStatement q(db, kProfilesQuery);
    if (!q.Step()) {
        return false;
    }
    const int captionCol = q.ColumnIndex("CAPTION");
    const int prevCol = q.ColumnIndex("CAPTION_PREV");
    const int dateCol = q.ColumnIndex("MODIF_DATE");
    const int protCol = q.ColumnIndex("PROTECTED");
    const int origCol = q.ColumnIndex("USE_ORIG_CARD_ID");
    const int keyCol = q.ColumnIndex("KEYDATA");
    do {
        ProfileRow row;
        row.modifDate = ReadDate(q.Text(dateCol), regional.decimalSeparator);
        row.isProtected = q.Int(protCol) != 0;
        row.useOrigCardId = q.Int(origCol) != 0;
        scratch.ApplyKeyData(q.Text(keyCol), scrambleKey);
        row.caption = QString::fromUtf8(q.Text(captionCol));
        row.prevCaption = QString::fromUtf8(q.Text(prevCol));
        row.sector = scratch.Sector;
        rows.push_back(std::move(row));
    } while (q.Step());
    return true;
}

bool ReadCards(SqliteConnection& db, const RegionalSettings& regional, CardRows& out,
               QStringList& serialFailures) {
    // A million rows must not cost an allocation per column: texts are read in place.
    SqliteStatement q(db, kCardsQuery);
    if (!q.Step()) {
        return false;
    }
    const int captionCol = q.ColumnIndex("CAPTION");
    const int dateCol = q.ColumnIndex("CARD_DATE");
    const int serialCol = q.ColumnIndex("SERIAL");
    const int numberCol = q.ColumnIndex("CARD_NUM");
    const int masterCol = q.ColumnIndex("MASTER");
    CaptionTable captions(out.captions);
    do {
        CardRow row;
        row.caption = captions.IndexOf(q.TextView(captionCol));
        row.date = ReadDate(q.TextView(dateCol), regional.decimalSeparator);

        QByteArrayView serialText;
        const Int64Text serial = ReadInt64Column(q, serialCol, serialText);
        if (!serial.ok) {
            serialFailures.append(QStringLiteral("Error card serial conversion (") +
                                  QString::fromUtf8(serialText) + QLatin1Char(')'));
        }
        row.serial = serial.value;

        // A card holds the low 32 bits of its number; older files may store it signed.
        QByteArrayView numberText;
        const Int64Text number = ReadInt64Column(q, numberCol, numberText);
        if (!number.ok) {
            throw ConversionError(QStringLiteral("'%1' is not a valid integer value")
                                      .arg(QString::fromUtf8(numberText)));
        }
        row.number = static_cast<std::uint32_t>(number.value);

        row.master = q.Int(masterCol) != 0;
        out.rows.push_back(row);
    } while (q.Step());
    return true;
}

}  // namespace

bool FillProfilesView(TProfileDatabase& db, std::vector<ProfileRow>& rows) {
    bool any = false;
    db.WithConnection([&](SqliteConnection& connection) {
        any = ReadProfiles(connection, db.Regional(), db.Settings().keyDataScrambleKey, rows);
    });
    return any;
}

bool FillCardsView(TProfileDatabase& db, StoreNotifier& notifier, CardRows& rows) {
    // The messages wait until the connection is free again: a box must not hold its lock.
    QStringList serialFailures;
    const auto tell = [&] {
        for (const QString& text : serialFailures) {
            notifier.ShowPlainMessage(text);
        }
    };
    bool any = false;
    try {
        db.WithConnection([&](SqliteConnection& connection) {
            any = ReadCards(connection, db.Regional(), rows, serialFailures);
        });
    } catch (...) {
        tell();
        throw;
    }
    tell();
    return any;
}

}  // namespace vantel
