#pragma once

#include "readers/reader_factory.h"
#include "store/profile_database.h"

#include <QString>
#include <optional>

namespace vantel {

// The installation's settings from its settings file.
struct DeploymentSettings {
    StoreSettings store;
    ReaderChoice reader;
    QString databaseFile;  // DatabaseFile as written; empty for the usual place
};

// Reads and checks the settings file. On failure returns nothing and sets error to a text
// that names the file and the setting. Transport keys left out are the factory key, the reader
// back end left out is the simulated one, the key-data form left out is scrambled; secrets left
// out stay empty for the first start.
std::optional<DeploymentSettings> LoadDeploymentSettings(const QString& fileName, QString& error);

QString SettingsFileName(const QString& directory);  // Vantel3.ini in the given folder

}  // namespace vantel
