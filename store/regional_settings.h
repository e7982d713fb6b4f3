#pragma once

#include <QChar>
#include <QString>

namespace vantel {

// The operating system's regional settings that shape date texts and list views.
struct RegionalSettings {
    QChar decimalSeparator = QLatin1Char('.');
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy");
    QString longTimeFormat = QStringLiteral("HH:mm:ss");
    // Between the fields of an exported table; none: the one that goes with decimalSeparator.
    QChar listSeparator;
};

}  // namespace vantel
