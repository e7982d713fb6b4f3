#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>

namespace vantel {

// Date-times are day counts: whole days since 1899-12-30, time of day as the fraction.
double DateTimeToDayCount(const QDateTime& moment);
// A count outside years 1 to 9999, infinite or NaN is no date-time (an invalid one).
QDateTime DayCountToDateTime(double dayCount);
// The same as calendar date and time of day, with no time zone to consult: lists show these for
// a million rows. Both invalid outside the calendar's range.
std::pair<QDate, QTime> DayCountToDateAndTime(double dayCount);
double NowDayCount();

// General format: up to 15 significant digits, no trailing zeros, the given decimal
// separator only where there is a fraction.
QString FormatDateText(double dayCount, QChar decimalSeparator);
// Reads a date text under the given separator; nothing when it is not a number.
std::optional<double> ParseDateText(const QString& text, QChar decimalSeparator);

// How a register's date texts hold their fraction. A file has the regional separator of the
// station that wrote it and is read under this station's; a shared register has one form that
// every station writes, and reads a point or a comma alike, so that no station shows another's
// dates as unreadable.
struct DateTextForm {
    QChar separator = QLatin1Char('.');  // the one written (and read)
    bool readsEither = false;            // a point or a comma reads as the separator
};
std::optional<double> ParseDateText(const QString& text, const DateTextForm& form);

}  // namespace vantel
