#include "app/deployment_settings.h"

#include "card/card_layout.h"
#include "platform/file_locations.h"
#include "store/pg_connection.h"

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
    {"KeyDataScrambleKey", "[A-Za-z]{20}", "20 латинских букв"},
    {"DefaultProfilePassword", "[a-z]{6}", "шесть строчных латинских букв"},
    {"TransportProfileKeyA", "[0-9A-Fa-f]{12}", "12 шестнадцатеричных цифр"},
    {"TransportProfileKeyB", "[0-9A-Fa-f]{12}", "12 шестнадцатеричных цифр"},
    {"ReaderBackend", "simulated|pcsc|none", "simulated, pcsc или none"},
    {"KeyDataForm", "scrambled|sealed", "scrambled или sealed"},
    {"StoreBackend", "sqlite|postgresql", "sqlite или postgresql"},
    {"ServerWaitSeconds", "[1-9][0-9]{0,2}", "целое число секунд от 1 до 999"},
};

// What a setting left out of the file means. The secrets mean nothing yet: the first start of
// an installation fills them in (installation_secrets.h). The shipped file names the transport
// keys; an older file without them gets the key blank cards come with.
QString DefaultValue(QLatin1String name) {
    if (name == QLatin1String("TransportProfileKeyA") ||
        name == QLatin1String("TransportProfileKeyB")) {
        return QString::number(DefaultTransportKey, 16);
    }
    if (name == QLatin1String("ReaderBackend")) {
        return QStringLiteral("simulated");
    }
    // Older programs read only the scrambled form: sealing is the installation's choice.
    if (name == QLatin1String("KeyDataForm")) {
        return QStringLiteral("scrambled");
    }
    if (name == QLatin1String("StoreBackend")) {
        return QStringLiteral("sqlite");
    }
    if (name == QLatin1String("ServerWaitSeconds")) {
        return QString::number(kDefaultServerWait.count());
    }
    return {};
}

}  // namespace

QString SettingsFileName(const QString& directory) {
    return QDir(directory).filePath(QLatin1String(kSettingsFileName));
}

std::optional<DeploymentSettings> LoadDeploymentSettings(const QString& fileName, QString& error) {
    if (!QFileInfo(fileName).isFile()) {
        error = QStringLiteral("Файл настроек \"%1\" не найден.").arg(fileName);
        return std::nullopt;
    }
    QSettings ini(fileName, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        error = QStringLiteral("Файл настроек \"%1\" не читается.").arg(fileName);
        return std::nullopt;
    }
    QString values[std::size(kRules)];
    for (std::size_t i = 0; i < std::size(kRules); ++i) {
        const Rule& rule = kRules[i];
        values[i] = ini.value(QLatin1String(rule.name)).toString();
        if (values[i].isEmpty()) {
            values[i] = DefaultValue(QLatin1String(rule.name));
            continue;
        }
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QLatin1String(rule.pattern)));
        if (!pattern.match(values[i]).hasMatch()) {
            error = QStringLiteral("Параметр %1 в файле настроек \"%2\" задан неверно; нужно: %3.")
                        .arg(QLatin1String(rule.name), fileName, QString::fromUtf8(rule.expected));
            return std::nullopt;
        }
    }
    DeploymentSettings settings;
    settings.store.keyDataScrambleKey = values[0].toLatin1();
    settings.store.defaultProfilePassword = values[1];
    settings.store.transportProfileKeyA = values[2].toULongLong(nullptr, 16);
    settings.store.transportProfileKeyB = values[3].toULongLong(nullptr, 16);
    settings.reader.backend = values[4];
    settings.store.keyDataForm =
        values[5] == QLatin1String("sealed") ? KeyDataForm::Sealed : KeyDataForm::Scrambled;
    settings.store.backend =
        values[6] == QLatin1String("postgresql") ? StoreBackend::PostgreSql : StoreBackend::Sqlite;
    settings.store.serverWait = std::chrono::seconds(values[7].toInt());
    // A connection string may hold commas, which read as a list.
    settings.store.connection = ini.value(QStringLiteral("StoreConnection"))
                                    .toStringList()
                                    .join(QLatin1Char(','))
                                    .trimmed();
    if (settings.store.backend == StoreBackend::PostgreSql && settings.store.connection.isEmpty()) {
        error = QStringLiteral(
                    "Параметр StoreConnection в файле настроек \"%1\" не задан; нужно: "
                    "строка подключения libpq или service=ИМЯ.")
                    .arg(fileName);
        return std::nullopt;
    }
    // The password belongs in libpq's password or service file, which only its owner reads.
    if (ConnectionHoldsPassword(settings.store.connection)) {
        error = QStringLiteral(
                    "Параметр StoreConnection в файле настроек \"%1\" содержит пароль. "
                    "Уберите его оттуда и запишите в файл паролей libpq (~/.pgpass, "
                    "права 0600).")
                    .arg(fileName);
        return std::nullopt;
    }
    settings.reader.name = ini.value(QStringLiteral("ReaderName")).toString();  // optional
    // A path with a comma reads as a list.
    settings.databaseFile =
        ini.value(QStringLiteral("DatabaseFile")).toStringList().join(QLatin1Char(',')).trimmed();
    return settings;
}

}  // namespace vantel
