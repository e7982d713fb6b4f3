#include "platform/system_regional_settings.h"

#include <QRegularExpression>

namespace vantel {

RegionalSettings SystemRegionalSettings(const QLocale& locale) {
    RegionalSettings settings;
    const QString point = locale.decimalPoint();
    settings.decimalSeparator = point.isEmpty() ? QLatin1Char('.') : point.front();
    // Where the comma is the decimal separator, lists are split by semicolons.
    settings.listSeparator =
        settings.decimalSeparator == u',' ? QLatin1Char(';') : QLatin1Char(',');
    settings.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    // Hours, minutes and seconds; the time zone that Qt's long format adds is not wanted.
    settings.longTimeFormat = locale.timeFormat(QLocale::LongFormat)
                                  .remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")))
                                  .trimmed();
    return settings;
}

}  // namespace vantel
