#include "app/journal_texts.h"

#include "ui/card_text.h"

#include <QDateTime>
#include <QLocale>

namespace vantel::journal_texts {
namespace {

QDateTime LocalMoment(const TJournalRow& row) {
    return QDateTime::fromString(row.Time, Qt::ISODateWithMs).toLocalTime();
}

}  // namespace

QString Date(const TJournalRow& row, const RegionalSettings& regional) {
    const QDateTime moment = LocalMoment(row);
    return moment.isValid() ? QLocale().toString(moment.date(), regional.shortDateFormat)
                            : row.Time;
}

QString Time(const TJournalRow& row, const RegionalSettings& regional) {
    const QDateTime moment = LocalMoment(row);
    return moment.isValid() ? QLocale().toString(moment.time(), regional.longTimeFormat)
                            : QString();
}

QString Operation(const TJournalRow& row) {
    return JournalOperationText(row.Operation);
}

QString Profile(const std::optional<TJournalProfile>& profile) {
    if (!profile) {
        return {};
    }
    return profile->Caption.isEmpty() ? QStringLiteral("(код %1)").arg(profile->Id)
                                      : profile->Caption;
}

QString ProfileId(const std::optional<TJournalProfile>& profile) {
    return profile ? QString::number(profile->Id) : QString();
}

QString Serial(const TJournalRow& row) {
    return row.Serial ? HexCardText(static_cast<std::uint64_t>(*row.Serial)) : QString();
}

QString CardNumber(const TJournalRow& row) {
    return row.CardNumber ? HexCardText(static_cast<std::uint64_t>(*row.CardNumber)) : QString();
}

}  // namespace vantel::journal_texts
