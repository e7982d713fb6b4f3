#pragma once

#include "store/profile_database.h"

#include <QDateTime>
#include <QString>
#include <vector>

class QWidget;

namespace vantel {

class MessageService;

// With KeyDataForm=sealed, the key data the database still holds scrambled are sealed: first a
// verified copy into the backups folder beside the database, then every profile in one
// transaction. A failure is told and changes nothing: the program goes on with the scrambled
// key data, and the next start tries again.
void SealKeyDataAtStart(TProfileDatabase& db, MessageService& messages, QWidget* window);

// The copy made before sealing: "backups/Vantel3-before-sealing-2026-12-15-2301.db3", with a
// number added when a copy of that minute is already there.
QString SealingBackupName(const QString& databaseFile, const QDateTime& now);

// The database's key data are sealed under another installation key than the settings give;
// for a shared register, the message says where the right key is copied from.
void ReportForeignKeyData(MessageService& messages, QWidget* window, const TProfileDatabase& db,
                          const QString& settingsFile);

// Profiles left out of the list because their sealed key data do not open.
void ReportDamagedKeyData(MessageService& messages, QWidget* window, const QString& databaseFile,
                          const std::vector<TUnreadableProfile>& damaged);

}  // namespace vantel
