#pragma once

#include "app/daily_backup.h"

#include <QList>
#include <QString>
#include <functional>

class QAction;
class QWidget;

namespace vantel {

class FileChooser;
class MessageService;
class TProfileDatabase;
class Tmfrcthread;

// The commands of the menu "База данных" and what the start does for the database file:
// verified backups, restoring from one, the daily backup and the report of a damaged file.
class TDatabaseCommands {
public:
    struct Services {
        MessageService& messages;
        FileChooser& files;
        TProfileDatabase& database;
        Tmfrcthread& worker;
        QString databaseFileName;
        QWidget* window;
        QList<QAction*> actions;  // off while a command of theirs runs
        // Loads the profiles and both list pages again from the reopened database.
        std::function<void()> reload;
    };

    explicit TDatabaseCommands(Services services);

    // "Резервная копия...": a verified copy into a file the operator chooses.
    void BackUp();
    // "Восстановить из копии...": replaces the database file with a checked copy, once the
    // operator has confirmed, keeping the replaced file beside it.
    void Restore();
    // Today's copy, unless there is one; a failure is told once and stops nothing.
    void StartDailyBackup();
    // After a failed start: when the database file is damaged, tells the operator which file,
    // that it is left as it is and where the newest verified copy lies, and closes the
    // connection so that nothing writes to the file. False when the file is not damaged.
    bool ReportDamagedAtStart();

private:
    void DailyBackupDone(const DatabaseCheck& check, const QString& fileName);

    Services s_;
    TDailyBackup daily_;
};

}  // namespace vantel
