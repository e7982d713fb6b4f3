#pragma once

#include "app/deployment_settings.h"
#include "platform/file_locations.h"

#include <QString>
#include <optional>

namespace vantel {

// The files of one installation, wherever its locations put them.
struct InstallationFiles {
    QString settingsFile;
    QString databaseFile;
    QString dataDirectory;     // simulated reader, PC/SC reader memory
    QString madeSettingsFrom;  // the template a settings file was made from at this start

    // Everything in one folder, as a portable installation keeps it.
    static InstallationFiles Beside(const QString& directory);
};

// A start whose files are ready: folders made, the settings read, and the installation's secrets
// in the settings file before any database is touched.
struct PreparedStart {
    DeploymentSettings settings;
    InstallationFiles files;
    bool firstStart = false;  // no database yet where the settings put it
};

// The database file a DatabaseFile setting names: empty is Vantel3.db3 in the data folder, a
// relative path is taken from the settings file's folder.
QString DatabaseFileFor(const QString& setting, const FileLocations& locations);

// On failure returns nothing and sets error to a text that names the file or folder.
std::optional<PreparedStart> PrepareStart(const LocationEnvironment& environment, QString& error);

}  // namespace vantel
