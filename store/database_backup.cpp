#include "store/database_backup.h"

#include "store/database_file.h"
#include "store/profile_database.h"
#include "store/sqlite_backup.h"
#include "store/sqlite_connection.h"
#include "store/store_error.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <optional>
#include <thread>

namespace vantel {
namespace {

QString CountDifferences(const std::vector<TableRows>& source, const DatabaseCheck& copy) {
    QStringList differences;
    for (const TableRows& t : source) {
        const std::int64_t copied = copy.RowsOf(t.table);
        if (copied != t.rows) {
            differences.append(QStringLiteral("%1: %2 / %3").arg(t.table).arg(t.rows).arg(copied));
        }
    }
    if (differences.isEmpty()) {
        differences.append(QStringLiteral("the copy has other tables"));
    }
    return differences.join(QLatin1String("; "));
}

// A name of this copy's own beside the target, so that no other file is ever touched: not a
// leftover of a copy that was cut off, nor a file of the operator's.
QString PartialFileName(const QString& target) {
    QString name;
    do {
        name = QStringLiteral("%1.partial-%2")
                   .arg(target)
                   .arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
    } while (QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-journal")));
    return name;
}

// Copies in steps; returns the source's rows counted in the same read as the last step.
std::vector<TableRows> CopyInSteps(TProfileDatabase& db, SqliteConnection& copy,
                                   const BackupOptions& options) {
    std::optional<SqliteBackup> backup;
    std::vector<TableRows> sourceRows;
    bool done = false;
    while (!done) {
        if (options.cancelled && options.cancelled()) {
            throw StoreError(QStringLiteral("The copy was cancelled"));
        }
        db.WithConnection([&](StoreConnection& source) {
            // One read for the step and the counts, so they see the same moment.
            StoreTransaction read(source, StoreTransaction::Reading{});
            StoreStatement(source, "SELECT count(*) FROM sqlite_master").Step();
            if (!backup) {
                backup.emplace(SqliteOf(source), copy);
            }
            done = backup->Step(options.pagesPerStep);
            if (done) {
                sourceRows = CountTableRows(source);
                backup.reset();
            }
            read.Commit();
        });
        if (!done) {
            std::this_thread::sleep_for(options.pause);
        }
    }
    return sourceRows;
}

}  // namespace

DatabaseCheck BackUpDatabase(TProfileDatabase& db, const QString& target,
                             const BackupOptions& options) {
    try {
        if (SameFile(target, db.DatabaseFileName()) ||
            SameFile(target + QStringLiteral("-journal"), db.DatabaseFileName())) {
            return {DatabaseCheck::Failed::Copy,
                    QStringLiteral("\"%1\" is the database itself").arg(target),
                    {}};
        }
        const QString partial = PartialFileName(target);
        CreateOwnerOnlyFile(partial, partial);
        ScratchDatabaseFile scratch(partial);
        std::vector<TableRows> sourceRows;
        {
            SqliteConnection copy(partial, false);
            // A copy that fails is thrown away whole, so it needs no journal; it is synced once.
            copy.Execute("PRAGMA journal_mode = OFF");
            copy.Execute("PRAGMA synchronous = OFF");
            sourceRows = CopyInSteps(db, copy, options);
        }
        SyncFile(partial);
        DatabaseCheck check = CheckDatabaseFile(partial, std::nullopt, options.cancelled);
        if (!check.Good()) {
            return check;
        }
        if (check.tables != sourceRows) {
            check.failed = DatabaseCheck::Failed::Counts;
            check.detail = CountDifferences(sourceRows, check);
            return check;
        }
        ReplaceFile(partial, target);
        scratch.Keep();
        return check;
    } catch (const StoreError& e) {
        return {DatabaseCheck::Failed::Copy, e.OperatorText(), {}};
    }
}

}  // namespace vantel
