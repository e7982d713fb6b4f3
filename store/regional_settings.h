#pragma once

#include <QChar>
#include <QString>

namespace vantel {

// The operating system's regional settings that shape date texts and list views.
struct RegionalSettings {
    QChar decimalSeparator = QLatin1Char('.');
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy");
    QString longTimeFormat = QStringLiteral("HH:mm:ss");
};

}  // namespace vantel
