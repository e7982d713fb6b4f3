#pragma once

#include "store/profile_database.h"

#include <QByteArray>
#include <QString>
#include <string_view>

namespace vantel {

// count letters of the alphabet drawn from the system's cryptographic random source.
QByteArray RandomLetters(int count, std::string_view alphabet);

// Gives an installation its own secrets. On the first start (no database yet) a scramble key
// and built-in password left out of the settings file are drawn at random and written to it
// (owner-only) before the database is created. Beside an existing database a missing scramble
// key is an error: a new one would leave the stored profiles unreadable. On failure returns
// false and sets error to a text that names the file and the setting.
bool CompleteInstallationSecrets(const QString& settingsFile, bool databaseExists,
                                 StoreSettings& store, QString& error);

// Sets keys of the [General] section in an INI text, keeping every other line and comment.
QByteArray SetIniValues(QByteArray text, const QList<std::pair<QByteArray, QByteArray>>& values);

}  // namespace vantel
