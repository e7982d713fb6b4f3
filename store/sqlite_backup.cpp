/*
 * Copies one open database into another through SQLite's backup interface, a batch of pages per
 * Step, until Step returns true; destroying the object earlier rolls back what the target has
 * received.
 */
#include "store/sqlite_backup.h"

#include "store/sqlite_connection.h"
#include "store/store_error.h"

#include <sqlite3.h>

namespace vantel {
namespace {

[[noreturn]] void ThrowCopyFailure(sqlite3* db) {
    throw StoreError(QStringLiteral("The copy failed: SQLite error %1: %2")
                         .arg(sqlite3_extended_errcode(db))
                         .arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

}  // namespace

SqliteBackup::SqliteBackup(SqliteConnection& source, SqliteConnection& target)
    : target_(target),
      backup_(sqlite3_backup_init(target.Handle(), "main", source.Handle(), "main")) {
    // SQLite leaves the reason for a failed start on the target connection, not on the source.
    if (backup_ == nullptr) {
        ThrowCopyFailure(target.Handle());
    }
}

SqliteBackup::~SqliteBackup() {
    sqlite3_backup_finish(backup_);
}

bool SqliteBackup::Step(int pages) {
    const int rc = sqlite3_backup_step(backup_, pages);
    // The low byte is the primary code, so an extended one such as 517 (5 + 2 * 256) still counts
    // as SQLITE_BUSY and the caller can step again.
    switch (rc & 0xff) {
        case SQLITE_DONE:
            return true;
        case SQLITE_OK:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return false;
        default:
            // The step's error is the backup's own; the target connection reports it.
            throw StoreError(QStringLiteral("The copy failed: SQLite error %1: %2")
                                 .arg(rc)
                                 .arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
}

}  // namespace vantel
