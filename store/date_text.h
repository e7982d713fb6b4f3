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

}  // namespace vantel
