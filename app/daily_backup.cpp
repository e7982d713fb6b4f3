/*
 * Makes one dated copy of the database on a background thread, then thins out the older copies.
 * Start launches the thread, and the result goes back to done_ through this object's event loop.
 * Stop, also called by the destructor, cancels the copy and waits for it.
 */
#include "app/daily_backup.h"

#include "store/daily_backups.h"
#include "store/database_backup.h"
#include "store/profile_database.h"
#include "store/store_error.h"

#include <QFileInfo>

namespace vantel {

TDailyBackup::TDailyBackup(TProfileDatabase& database, Done done)
    : database_(database), done_(std::move(done)) {}

TDailyBackup::~TDailyBackup() {
    Stop();
}

void TDailyBackup::Start(const QDate& today) {
    const QString databaseFile = database_.DatabaseFileName();
    const QString target = DailyBackupName(databaseFile, today);
    // A finished thread stays joinable until Stop joins it, so Start does nothing more until then,
    // even on a later day.
    if (copying_.joinable() || QFileInfo::exists(target)) {
        return;
    }
    copying_ = std::jthread([this, databaseFile, target](std::stop_token stop) {
        DatabaseCheck check;
        try {
            MakeBackupsFolder(databaseFile);
            BackupOptions options;
            options.cancelled = [&stop] { return stop.stop_requested(); };
            check = BackUpDatabase(database_, target, options);
        } catch (const StoreError& e) {
            check = {DatabaseCheck::Failed::Copy, e.OperatorText(), {}};
        }
        // Old copies go only once today's is good; one left over goes at the next start.
        if (check.Good()) {
            try {
                RemoveOldBackups(databaseFile, kKept);
            } catch (const StoreError&) {
            }
        }
        if (!stop.stop_requested()) {
            // Queued, so done_ runs on this object's thread and not on the copying one.
            QMetaObject::invokeMethod(
                this, [this, check, target] { done_(check, target); }, Qt::QueuedConnection);
        }
    });
}

void TDailyBackup::Stop() {
    if (copying_.joinable()) {
        // Asked before joining, so the wait need not last for the whole copy.
        copying_.request_stop();
        copying_.join();
    }
}

}  // namespace vantel
