/*
 * Copies a SQLite register file into an empty PostgreSQL register and compares the result with the
 * file before committing it. CopyRegister checks the file, the role's rights and, once the locks
 * are held, that the target is empty; then it goes through RegisterTables twice. In the first pass
 * CopyTable turns each row into bound values, batches them and adds the row to a SHA-256 checksum.
 * In the second pass ReadBack builds the same checksum from the target. Both passes need the same
 * key, column order and row order, or equal data would not compare equal.
 */
#include "store/register_copy.h"

#include "store/database_check.h"
#include "store/pg_connection.h"
#include "store/register_rows.h"
#include "store/sqlite_connection.h"
#include "store/store_error.h"

#include <QCryptographicHash>
#include <memory>

namespace vantel {
namespace {

// Parameters per INSERT: enough rows to make round trips rare, far below the server's limit.
constexpr int kValuesPerInsert = 6000;

// What one pass over a table saw: CopyTable fills it from the file, ReadBack from the target, and
// both fields must agree.
struct TableSum {
    std::int64_t rows = 0;
    QByteArray checksum;
};

// The callback is optional: calling an empty std::function would throw and end the copy.
void Report(const std::function<void(const QString&)>& progress, const QString& text) {
    if (progress) {
        progress(text);
    }
}

// Integrity, and the tables every register file has.
void CheckSource(const QString& file) {
    const DatabaseCheck check = CheckDatabaseFile(file);
    // The check's own detail comes first; a missing table replaces it. A table with 0 rows is
    // accepted, only a negative count means that it is not there.
    QString fault = check.detail;
    if (check.Good()) {
        for (const RegisterTable& table : RegisterTables()) {
            if (table.inEveryFile && check.RowsOf(QLatin1String(table.name)) < 0) {
                fault = QStringLiteral("no table %1").arg(QLatin1String(table.name));
            }
        }
    }
    if (!check.Good() || !fault.isEmpty()) {
        throw StoreError(QStringLiteral("\"%1\" is not a readable Vantel register: %2")
                             .arg(file, fault.isEmpty() ? QStringLiteral("unreadable") : fault));
    }
}

void CheckTarget(PgConnection& target) {
    for (const RegisterTable& table : RegisterTables()) {
        if (!target.TableExists(table.name)) {
            throw StoreError(QStringLiteral("The register \"%1\" has no table %2: it is made "
                                            "with scripts/postgres-register.sh")
                                 .arg(target.Name(), QLatin1String(table.name)));
        }
        // Existence is tested first, since a SELECT from a missing table would fail before the
        // clearer message could be given. One row is enough to refuse, so nothing is counted.
        const QByteArray any = QByteArray("SELECT 1 FROM ") + table.name + " LIMIT 1";
        if (StoreStatement(target, any.constData()).Step()) {
            throw StoreError(QStringLiteral("The register \"%1\" is not empty (table %2 has "
                                            "rows): a copy goes only into an empty register")
                                 .arg(target.Name(), QLatin1String(table.name)));
        }
    }
}

// Only the owner may move the id sequences, and only the owner takes the register's locks.
void CheckOwnerRights(PgConnection& target) {
    if (!target.MaySetIdSequences()) {
        throw StoreError(
            QStringLiteral("The role of this connection may not set the register's id "
                           "sequences: run the copy as the register's owner "
                           "(vantel --copy-register --to CONNECTION)"));
    }
}

// Inserts a table's rows in batches; returns the source's rows and checksum.
TableSum CopyTable(const RegisterTable& table, StoreConnection& source, PgConnection& target,
                   const QByteArray& key) {
    const auto width = static_cast<int>(table.columns.size());
    // Rounded down to stay within the limit: the 7 columns of Profiles give 857 rows and 5999
    // parameters, the 12 of CardJournal give 500 rows and 6000.
    const int batchRows = kValuesPerInsert / width;
    TableSum sum;
    QCryptographicHash checksum(QCryptographicHash::Sha256);
    std::unique_ptr<StoreStatement> fullInsert;
    std::vector<std::vector<BoundValue>> batch;
    const auto flush = [&] {
        if (batch.empty()) {
            return;
        }
        const QByteArray text = InsertRowsText(table, static_cast<int>(batch.size()));
        std::unique_ptr<StoreStatement> partial;
        StoreStatement* insert = nullptr;
        // Full batches share one text, so their statement is made once and reused; a shorter last
        // batch needs its own. 2000 profiles go as 857, 857 and 286 rows.
        if (static_cast<int>(batch.size()) == batchRows) {
            if (!fullInsert) {
                fullInsert = std::make_unique<StoreStatement>(target, text.constData());
            }
            insert = fullInsert.get();
        } else {
            partial = std::make_unique<StoreStatement>(target, text.constData());
            insert = partial.get();
        }
        for (int r = 0; r < static_cast<int>(batch.size()); ++r) {
            for (int c = 0; c < width; ++c) {
                // A NULL is passed over, not bound. This relies on an unbound parameter meaning
                // NULL, also in the reused statement after its Reset.
                if (const BoundValue& value = batch[r][c]) {
                    // Parameters count from 1, row after row, as InsertRowsText numbers them: with
                    // 7 columns the second row starts at 1 * 7 + 0 + 1 = 8.
                    insert->Bind(r * width + c + 1, *value);
                }
            }
        }
        insert->Execute();
        insert->Reset();
        batch.clear();
    };
    // An older file may lack this table. Zero rows and the checksum of no data are just what
    // ReadBack gives for the target's empty table, so the comparison still holds.
    if (!source.TableExists(table.name)) {
        sum.checksum = checksum.result();
        return sum;
    }
    const QByteArray select = SelectRowsText(table);
    StoreStatement rows(source, select.constData());
    while (rows.Step()) {
        // Converting comes before the checksum: TargetValues throws for a value that cannot go,
        // which ends the copy at that row.
        batch.push_back(TargetValues(table, rows, key));
        AddRowToChecksum(checksum, table, rows, key);
        ++sum.rows;
        if (static_cast<int>(batch.size()) == batchRows) {
            flush();
        }
    }
    // Sends the rows left over from the last full batch; flush does nothing when there are none.
    flush();
    sum.checksum = checksum.result();
    return sum;
}

// Must feed the checksum exactly as CopyTable does: same select text, same key, one
// AddRowToChecksum per row.
TableSum ReadBack(const RegisterTable& table, StoreConnection& db, const QByteArray& key) {
    TableSum sum;
    QCryptographicHash checksum(QCryptographicHash::Sha256);
    const QByteArray select = SelectRowsText(table);
    StoreStatement rows(db, select.constData());
    while (rows.Step()) {
        AddRowToChecksum(checksum, table, rows, key);
        ++sum.rows;
    }
    sum.checksum = checksum.result();
    return sum;
}

}  // namespace

std::vector<CopiedTable> CopyRegister(const QString& sourceFile, PgConnection& target,
                                      const QByteArray& installationKey,
                                      const std::function<void(const QString&)>& progress) {
    if (installationKey.isEmpty()) {
        throw StoreError(QStringLiteral("No installation key (KeyDataScrambleKey) is set"));
    }
    Report(progress, QStringLiteral("Checking \"%1\"").arg(sourceFile));
    CheckSource(sourceFile);
    SqliteConnection source(sourceFile, false, true);
    // One read transaction: the file's rows stay as they were while they are copied and checked.
    StoreTransaction reading(source, StoreTransaction::Reading{});

    // Asked before any row is copied, because the sequences are set only at the very end and a
    // long copy would otherwise fail there.
    CheckOwnerRights(target);
    StoreTransaction writing(target);
    // A station opening the register now waits, and then finds it no longer empty.
    for (const RegisterLock lock : {RegisterLock::SetUp, RegisterLock::Write}) {
        target.LockForTransaction(lock);
    }
    // Checked under the locks, so that a station that takes them cannot add rows between this
    // check and the commit.
    CheckTarget(target);

    std::vector<TableSum> copied;
    for (const RegisterTable& table : RegisterTables()) {
        copied.push_back(CopyTable(table, source, target, installationKey));
        Report(progress, QStringLiteral("%1: %2 rows copied")
                             .arg(QLatin1String(table.name))
                             .arg(copied.back().rows));
    }

    Report(progress, QStringLiteral("Checking the copy against the file"));
    std::vector<CopiedTable> tables;
    for (std::size_t i = 0; i < RegisterTables().size(); ++i) {
        const RegisterTable& table = RegisterTables()[i];
        // Read on the connection that wrote the rows, inside the same transaction, so the
        // uncommitted rows are visible to it.
        const TableSum back = ReadBack(table, target, installationKey);
        // The index pairs the two passes, as copied was filled in RegisterTables order. Equal
        // counts alone would miss a changed value, which the checksum shows.
        if (back.rows != copied[i].rows || back.checksum != copied[i].checksum) {
            throw StoreError(QStringLiteral("The copy does not match the file: table %1 has %2 "
                                            "rows in the file and %3 in the register%4; nothing "
                                            "was written")
                                 .arg(QLatin1String(table.name))
                                 .arg(copied[i].rows)
                                 .arg(back.rows)
                                 .arg(back.rows == copied[i].rows
                                          ? QStringLiteral(", and their checksums differ")
                                          : QString()));
        }
        tables.push_back({QLatin1String(table.name), back.rows});
    }
    // Last: a sequence's new value stays even when the transaction rolls back.
    target.ContinueIdSequences();
    // Every throw above leaves before this point, so a copy that failed a check is not committed.
    writing.Commit();
    return tables;
}

}  // namespace vantel
