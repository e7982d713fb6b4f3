#include "app/deployment_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace vantel {
namespace {

struct Rule {
    const char* name;
    const char* pattern;
    const char* expected;
};

constexpr Rule kRules[] = {
    {"KeyDataScrambleKey", "[A-Za-z]{20}", "20 Latin letters"},
    {"DefaultProfilePassword", "[a-z]{6}", "six lower-case Latin letters"},
    {"TransportProfileKeyA", "[0-9A-Fa-f]{12}", "12 hexadecimal digits"},
    {"TransportProfileKeyB", "[0-9A-Fa-f]{12}", "12 hexadecimal digits"},
    {"ReaderBackend", "simulated|none", "simulated or none"},
};

}  // namespace

QString SettingsFileName() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Vantel3.ini"));
}

std::optional<DeploymentSettings> LoadDeploymentSettings(const QString& fileName, QString& error) {
    if (!QFileInfo(fileName).isFile()) {
        error = QStringLiteral("The settings file \"%1\" is missing.").arg(fileName);
        return std::nullopt;
    }
    QSettings ini(fileName, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        error = QStringLiteral("The settings file \"%1\" cannot be read.").arg(fileName);
        return std::nullopt;
    }
    QString values[std::size(kRules)];
    for (std::size_t i = 0; i < std::size(kRules); ++i) {
        const Rule& rule = kRules[i];
        values[i] = ini.value(QLatin1String(rule.name)).toString();
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QLatin1String(rule.pattern)));
        if (!pattern.match(values[i]).hasMatch()) {
            error = QStringLiteral("The setting %1 in \"%2\" is %3; it must be %4.")
                        .arg(QLatin1String(rule.name), fileName,
                             values[i].isEmpty() ? QStringLiteral("missing or empty")
                                                 : QStringLiteral("malformed"),
                             QLatin1String(rule.expected));
            return std::nullopt;
        }
    }
    DeploymentSettings settings;
    settings.store.keyDataScrambleKey = values[0].toLatin1();
    settings.store.defaultProfilePassword = values[1];
    settings.store.transportProfileKeyA = values[2].toULongLong(nullptr, 16);
    settings.store.transportProfileKeyB = values[3].toULongLong(nullptr, 16);
    settings.readerBackend = values[4];
    return settings;
}

}  // namespace vantel
