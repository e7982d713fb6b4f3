/*
 * Converts between calendar moments and day counts, where the whole part counts days from
 * 1899-12-30 and the fraction is the time of day, and between day counts and text with a chosen
 * decimal separator. Values that are out of range or malformed come back as invalid dates or an
 * empty optional, not as exceptions.
 */
#include "store/date_text.h"

#include <QLocale>
#include <cmath>

namespace vantel {
namespace {

const QDate kDayZero(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
// Day counts of 0001-01-01 and of the day after 9999-12-31, the calendar's range.
constexpr double kFirstDay = -693593.0;
constexpr double kPastLastDay = 2958466.0;

}  // namespace

double DateTimeToDayCount(const QDateTime& moment) {
    const double days = static_cast<double>(kDayZero.daysTo(moment.date()));
    // The time is added before day zero too: 1899-12-29 06:00 is -1 + 0.25 = -0.75.
    return days + moment.time().msecsSinceStartOfDay() / kMsPerDay;
}

std::pair<QDate, QTime> DayCountToDateAndTime(double dayCount) {
    if (!(dayCount >= kFirstDay && dayCount < kPastLastDay)) {  // NaN fails both
        return {};
    }
    // Rounding down, not toward zero, undoes that sum: -0.75 gives day -1 and a fraction of 0.25,
    // so 06:00 again.
    const double whole = std::floor(dayCount);
    auto ms = static_cast<qint64>(std::llround((dayCount - whole) * kMsPerDay));
    QDate date = kDayZero.addDays(static_cast<qint64>(whole));
    // Rounding can fill up the day: a fraction of 0.999999999999 becomes 86400000 ms, one more
    // than QTime can hold, so it turns into midnight of the next day.
    if (ms >= static_cast<qint64>(kMsPerDay)) {
        date = date.addDays(1);
        ms = 0;
    }
    return {date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms))};
}

QDateTime DayCountToDateTime(double dayCount) {
    const auto [date, time] = DayCountToDateAndTime(dayCount);
    return date.isValid() ? QDateTime(date, time) : QDateTime();
}

double NowDayCount() {
    return DateTimeToDayCount(QDateTime::currentDateTime());
}

QString FormatDateText(double dayCount, QChar decimalSeparator) {
    // 15 significant digits hide binary noise in the last places. With a comma, 45000.5 becomes
    // "45000,5"; upper case affects the exponent, as in "1E-05".
    QString text = QString::number(dayCount, 'g', 15).toUpper();
    text.replace(QLatin1Char('.'), decimalSeparator);
    return text;
}

// The form is checked by hand first, an optional sign, digits with at most one separator and an
// optional exponent, so that words such as "inf" or grouped digits never reach the conversion.
std::optional<double> ParseDateText(const QString& text, QChar decimalSeparator) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype start = i;
        // isDigit also accepts digits of other scripts, so the range is cut to ASCII.
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 0x80) {
            ++i;
        }
        return i - start;
    };
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        ++i;
    }
    qsizetype mantissa = digits();
    if (i < t.size() && t[i] == decimalSeparator) {
        ++i;
        mantissa += digits();
    }
    // "5," and ",5" get past this point; a lone separator has no digits and does not.
    if (mantissa == 0) {
        return std::nullopt;
    }
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
            ++i;
        }
        if (digits() == 0) {
            return std::nullopt;
        }
    }
    if (i != t.size()) {
        return std::nullopt;
    }
    QString c = t;
    c.replace(decimalSeparator, QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(c, &ok);
    // Well-formed text can still be too large for a double, as "1E999" is.
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseDateText(const QString& text, const DateTextForm& form) {
    if (!form.readsEither) {
        return ParseDateText(text, form.separator);
    }
    // "1,5" and "1.5" both read as 1.5, while "1,234.5" becomes "1.234.5" and fails at its second
    // point.
    QString either = text;
    return ParseDateText(either.replace(QLatin1Char(','), QLatin1Char('.')), QLatin1Char('.'));
}

}  // namespace vantel
