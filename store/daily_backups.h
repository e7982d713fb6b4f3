#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace vantel {

// Daily copies live in a folder "backups" beside the database, one a day, named after the
// database and the day: "backups/Vantel3-2026-12-15.db3". A file of that form appears only
// once it is a verified copy.
QString BackupsFolder(const QString& databaseFile);
QString DailyBackupName(const QString& databaseFile, const QDate& day);

// The daily copies in the folder, newest first; other files there are not counted.
QStringList DailyBackups(const QString& databaseFile);

// Makes the folder, owner-only, unless it is there. Throws StoreError.
void MakeBackupsFolder(const QString& databaseFile);

// Removes every daily copy but the newest keep ones.
void RemoveOldBackups(const QString& databaseFile, int keep);

}  // namespace vantel
