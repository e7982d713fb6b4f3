#include "app/installation_files.h"

#include "app/installation_secrets.h"

#include <QDir>
#include <QFileInfo>

namespace vantel {
namespace {

constexpr auto kDatabaseName = "Vantel3.db3";

}  // namespace

InstallationFiles InstallationFiles::Beside(const QString& directory) {
    const QDir folder(directory);
    return {
        SettingsFileName(directory), folder.filePath(QLatin1String(kDatabaseName)), directory, {}};
}

QString DatabaseFileFor(const QString& setting, const FileLocations& locations) {
    if (setting.isEmpty()) {
        return QDir(locations.dataDirectory).filePath(QLatin1String(kDatabaseName));
    }
    return QDir::cleanPath(QFileInfo(locations.settingsFile).dir().filePath(setting));
}

std::optional<PreparedStart> PrepareStart(const LocationEnvironment& environment, QString& error) {
    const FileLocations locations = ResolveFileLocations(environment);
    bool madeSettings = false;
    if (!PrepareFileLocations(locations, madeSettings, error)) {
        return std::nullopt;
    }
    auto settings = LoadDeploymentSettings(locations.settingsFile, error);
    if (!settings) {
        return std::nullopt;
    }
    PreparedStart start{
        *settings,
        {locations.settingsFile, DatabaseFileFor(settings->databaseFile, locations),
         locations.dataDirectory, madeSettings ? locations.settingsTemplate : QString()},
        false};
    // A station of a shared register has no file of its own; its key must be the register's,
    // which a refused start then says.
    const bool shared = start.settings.store.backend == StoreBackend::PostgreSql;
    // A database elsewhere gets a private folder too, if it has none yet.
    if (!shared && !MakePrivateFolder(QFileInfo(start.files.databaseFile).path(), error)) {
        return std::nullopt;
    }
    const bool fileExists = QFileInfo::exists(start.files.databaseFile);
    start.firstStart = !shared && !fileExists;
    if (!CompleteInstallationSecrets(locations.settingsFile, !shared && fileExists,
                                     start.settings.store, error)) {
        return std::nullopt;
    }
    return start;
}

}  // namespace vantel
