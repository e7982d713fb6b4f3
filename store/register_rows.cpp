/*
 * Turns register rows into the forms the copy needs: SQL texts, bound values for the target and
 * bytes for a checksum. The functions share one convention: SelectRowsText lists the columns in
 * the order of table.columns, so result column c is described by table.columns[c]. A statement
 * from any other select must not be passed to TargetValues or AddRowToChecksum. Key data are
 * opened with OpenKeyData on both paths, sealed again for the target but hashed in plain form, so
 * that a different stored text still compares equal.
 */
#include "store/register_rows.h"

#include "store/key_data.h"
#include "store/sealed_key_data.h"
#include "store/sec_profile.h"
#include "store/store_connection.h"
#include "store/store_error.h"

#include <QStringList>
#include <limits>
#include <utility>

namespace vantel {
namespace {

using Kind = RegisterTable::Kind;

// The plain key data of a profile's text in either form, when they open with the key and read
// as a profile's items.
std::optional<QByteArray> OpenKeyData(const QByteArray& text, const QByteArray& key,
                                      std::int32_t profileId) {
    // Sealed text is opened for its profile id. Unscrambling reports no failure of its own, so it
    // counts as opened and the item check below has to reject a wrong key.
    OpenedKeyData opened = IsSealedKeyData(text)
                               ? OpenSealedKeyData(text, key, profileId)
                               : OpenedKeyData{KeyDataOpening::Opened, UnscrambleText(text, key)};
    if (opened.outcome != KeyDataOpening::Opened || !TSecProfile::ReadsAsKeyData(opened.plain)) {
        // Bytes that did not pass may still hold part of a key, so they are wiped before being
        // dropped.
        WipeBytes(opened.plain);
        return std::nullopt;
    }
    return std::move(opened.plain);
}

// Names a row by its key columns for error messages, for example "CardClaims row CARD_NUM 4100,
// SECTOR -1".
QString RowName(const RegisterTable& table, const StoreStatement& q) {
    QStringList keys;
    for (int c = 0; c < table.keyColumns; ++c) {
        keys.append(QStringLiteral("%1 %2").arg(QLatin1String(table.columns[c].name),
                                                QString::fromUtf8(q.Text(c))));
    }
    return QStringLiteral("%1 row %2")
        .arg(QLatin1String(table.name), keys.join(QLatin1String(", ")));
}

// Only Int32 columns have a limit to check: 4294967295 is refused for PROF_ID but accepted for
// CARD_NUM, which is Int64.
bool Fits(Kind kind, std::int64_t value) {
    return kind != Kind::Int32 || (value >= std::numeric_limits<std::int32_t>::min() &&
                                   value <= std::numeric_limits<std::int32_t>::max());
}

bool IsIntegerColumn(Kind kind) {
    return kind == Kind::Int32 || kind == Kind::Int64;
}

}  // namespace

QByteArray SelectRowsText(const RegisterTable& table) {
    QByteArrayList columns;
    for (const auto& column : table.columns) {
        columns.append(column.name);
    }
    // The checksum depends on row order. The key columns are integers, so no text collation can
    // make the two back ends sort differently.
    return "SELECT " + columns.join(", ") + " FROM " + table.name + " ORDER BY " +
           columns.mid(0, table.keyColumns).join(", ");
}

// For two rows of two columns the values read (?1, ?2), (?3, ?4). rows must be at least 1, since
// VALUES with nothing after it is not valid SQL.
QByteArray InsertRowsText(const RegisterTable& table, int rows) {
    QByteArrayList columns;
    for (const auto& column : table.columns) {
        columns.append(column.name);
    }
    QByteArray text =
        "INSERT INTO " + QByteArray(table.name) + " (" + columns.join(", ") + ") VALUES ";
    const auto width = static_cast<int>(table.columns.size());
    for (int r = 0; r < rows; ++r) {
        text += r == 0 ? "(" : ", (";
        for (int c = 0; c < width; ++c) {
            text += (c == 0 ? "?" : ", ?") + QByteArray::number(r * width + c + 1);
        }
        text += ')';
    }
    return text;
}

std::vector<BoundValue> TargetValues(const RegisterTable& table, const StoreStatement& q,
                                     const QByteArray& installationKey) {
    std::vector<BoundValue> values;
    values.reserve(table.columns.size());
    for (int c = 0; c < static_cast<int>(table.columns.size()); ++c) {
        const Kind kind = table.columns[c].kind;
        if (q.IsNull(c)) {
            // An empty optional stands for NULL, which keeps it apart from an empty text.
            values.emplace_back();
        } else if (IsIntegerColumn(kind)) {
            // Old files may hold text in an integer column; changing it is the operator's call.
            if (!q.IsInteger(c) || !Fits(kind, q.Int(c))) {
                throw StoreError(
                    QStringLiteral("%1 holds \"%2\" in %3, which is not an integer the register "
                                   "takes: correct the row in the file and copy again")
                        .arg(RowName(table, q), QString::fromUtf8(q.Text(c)),
                             QLatin1String(table.columns[c].name)));
            }
            values.emplace_back(QByteArray::number(static_cast<qlonglong>(q.Int(c))));
        } else if (kind == Kind::KeyData && !q.TextView(c).isEmpty()) {
            // Relies on the table with key data having the profile id in column 0 and the caption
            // in column 1, as Profiles has.
            const auto id = static_cast<std::int32_t>(q.Int(0));
            std::optional<QByteArray> plain = OpenKeyData(q.Text(c), installationKey, id);
            if (!plain) {
                throw StoreError(QStringLiteral("The key data of profile %1 \"%2\" do not open "
                                                "with the installation key (KeyDataScrambleKey)")
                                     .arg(id)
                                     .arg(QString::fromUtf8(q.Text(1))));
            }
            // Wipes the plain key data when the block is left, also when sealing throws.
            const WipeOnExit wipe(*plain);
            // Sealed anew even if the file's text was sealed already, so both stored forms reach
            // the target as sealed text.
            values.emplace_back(SealKeyData(*plain, installationKey, id));
        } else {
            // Texts go as stored. Empty key data also come here and stay empty instead of being
            // sealed.
            values.emplace_back(q.Text(c));
        }
    }
    return values;
}

void AddRowToChecksum(QCryptographicHash& sum, const RegisterTable& table, const StoreStatement& q,
                      const QByteArray& installationKey) {
    for (int c = 0; c < static_cast<int>(table.columns.size()); ++c) {
        const Kind kind = table.columns[c].kind;
        if (q.IsNull(c)) {
            sum.addData("N;");
        } else if (IsIntegerColumn(kind)) {
            // The prefix keeps a number apart from a text that looks like it: integer 5 adds
            // "I5;", the text 5 in an integer column adds "X5;".
            sum.addData(q.IsInteger(c) ? "I" + QByteArray::number(static_cast<qlonglong>(q.Int(c)))
                                       : "X" + q.Text(c));
            sum.addData(";");
        } else if (kind == Kind::KeyData && !q.TextView(c).isEmpty()) {
            std::optional<QByteArray> plain =
                OpenKeyData(q.Text(c), installationKey, static_cast<std::int32_t>(q.Int(0)));
            if (!plain) {
                sum.addData("X;");  // never equal to key data that open
                continue;
            }
            const WipeOnExit wipe(*plain);
            // The length in front fixes where a field ends: "ab", "c" gives T2:abT1:c, while "a",
            // "bc" gives T1:aT2:bc. An empty text is T0: and so differs from NULL.
            sum.addData("K" + QByteArray::number(plain->size()) + ':');
            sum.addData(*plain);
        } else {
            const QByteArrayView text = q.TextView(c);
            sum.addData("T" + QByteArray::number(text.size()) + ':');
            sum.addData(text);
        }
    }
    sum.addData("\n");
}

}  // namespace vantel
