/*
 * Opens a database file on a connection of its own and takes it through stages, stopping at the
 * first that fails: SQLite's integrity check, a row count per table and, when a scramble key is
 * given, the presence of two tables and the decoding of the profiles' key data. One DatabaseCheck
 * collects the outcome, so a late failure still carries the counts gathered before it. The row
 * counting also runs on a live source connection during a copy, which lets the two lists be
 * compared.
 */
#include "store/database_check.h"

#include "store/key_data.h"
#include "store/sec_profile.h"
#include "store/sqlite_connection.h"
#include "store/store_error.h"

#include <sqlite3.h>
#include <QStringList>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace vantel {
namespace {

constexpr int kProgressSteps = 1000;  // virtual machine steps between questions

// Table names come from the file itself, and a name cannot be bound: it is quoted as SQL
// quotes identifiers.
QByteArray CountStatement(const QString& table) {
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QStringLiteral("SELECT count(*) FROM \"%1\"").arg(quoted).toUtf8();
}

// A damaged file and one that merely cannot be read call for different advice.
DatabaseCheck::Failed FailureKind(SqliteConnection& db) {
    // The low byte is the primary code; extended codes add detail above it. SQLITE_CORRUPT_INDEX,
    // for one, is 779, and 779 & 0xff gives 11, SQLITE_CORRUPT.
    const int code = sqlite3_errcode(db.Handle()) & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? DatabaseCheck::Failed::Integrity
                                                           : DatabaseCheck::Failed::Open;
}

// An empty result means the file is sound, since the "ok" row is skipped. At most three faults are
// kept to hold the message short; further rows are read and dropped.
QString IntegrityFaults(SqliteConnection& db) {
    StoreStatement q(db, "PRAGMA integrity_check");
    QStringList faults;
    while (q.Step()) {
        const QString line = QString::fromUtf8(q.Text(0));
        if (line == QLatin1String("ok")) {
            continue;
        }
        if (faults.size() < 3) {
            faults.append(line);
        }
    }
    return faults.join(QLatin1String("; "));
}

// The first profile whose key data do not decode, and how they fail; nothing when all do.
std::optional<std::pair<DatabaseCheck::Failed, QString>> FirstForeignKeyData(
    SqliteConnection& db, const QByteArray& scrambleKey) {
    StoreStatement q(db, "SELECT ID_PROF, KEYDATA FROM Profiles");
    while (q.Step()) {
        const QByteArray text = q.Text(1);
        // A profile without key data has nothing to decode and does not count as a failure.
        if (text.isEmpty()) {
            continue;
        }
        const auto id = static_cast<std::int32_t>(q.Int(0));
        const KeyDataOpening opening = KeyDataDecodes(text, scrambleKey, id);
        if (opening != KeyDataOpening::Opened) {
            // Only Damaged is reported as KeyData; any other outcome short of Opened is put down
            // to the key.
            return std::pair{opening == KeyDataOpening::Damaged
                                 ? DatabaseCheck::Failed::KeyData
                                 : DatabaseCheck::Failed::ScrambleKey,
                             QStringLiteral("profile %1").arg(id)};
        }
    }
    return std::nullopt;
}

}  // namespace

// Zero is a real count of an empty table, so a missing one needs a value of its own.
std::int64_t DatabaseCheck::RowsOf(const QString& table) const {
    for (const TableRows& t : tables) {
        if (t.table == table) {
            return t.rows;
        }
    }
    return -1;
}

std::vector<TableRows> CountTableRows(StoreConnection& db) {
    std::vector<TableRows> tables;
    {
        // The names are read to the end and their statement closed before the counting starts. The
        // fixed order by name matters as well: a backup compares two such lists element by
        // element.
        StoreStatement names(db,
                             "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (names.Step()) {
            tables.push_back({QString::fromUtf8(names.Text(0)), 0});
        }
    }
    for (TableRows& t : tables) {
        StoreStatement count(db, CountStatement(t.table).constData());
        t.rows = count.Step() ? count.Int(0) : 0;
    }
    return tables;
}

DatabaseCheck CheckDatabaseFile(const QString& fileName,
                                const std::optional<QByteArray>& scrambleKey,
                                const std::function<bool()>& cancelled) {
    DatabaseCheck check;
    // Declared outside the try blocks because the handlers below still need the connection to read
    // SQLite's error from it.
    std::unique_ptr<SqliteConnection> db;
    try {
        db = std::make_unique<SqliteConnection>(fileName, false, true);
    } catch (const StoreError& e) {
        return {DatabaseCheck::Failed::Open, e.OperatorText(), {}};
    }
    // The integrity check of a large file takes a while; a program that closes does not wait.
    if (cancelled) {
        // A non-zero answer makes SQLite interrupt the running statement, so a cancelled check
        // comes back as a failure and not as a good file. The handler keeps a pointer to the
        // caller's function, which stays valid because the connection is gone before this call
        // returns. The const_cast only fits the void* parameter; the function is called, not
        // changed.
        sqlite3_progress_handler(
            db->Handle(), kProgressSteps,
            [](void* fn) { return (*static_cast<const std::function<bool()>*>(fn))() ? 1 : 0; },
            const_cast<std::function<bool()>*>(&cancelled));
    }
    try {
        check.detail = IntegrityFaults(*db);
        if (!check.detail.isEmpty()) {
            check.failed = DatabaseCheck::Failed::Integrity;
            return check;
        }
    } catch (const StoreError&) {
        check.failed = FailureKind(*db);
        check.detail = QString::fromUtf8(sqlite3_errmsg(db->Handle()));
        return check;
    }
    try {
        check.tables = CountTableRows(*db);
    } catch (const StoreError&) {
        check.failed = DatabaseCheck::Failed::Tables;
        check.detail = QString::fromUtf8(sqlite3_errmsg(db->Handle()));
        return check;
    }
    // Without a key any intact SQLite file passes, which is all a backup asks for: it compares the
    // counts itself.
    if (!scrambleKey) {
        return check;
    }
    for (const char* table : {"Profiles", "Cards"}) {
        // An empty table counts 0 and passes; only an absent one gives -1.
        if (check.RowsOf(QString::fromLatin1(table)) < 0) {
            check.failed = DatabaseCheck::Failed::Tables;
            check.detail = QStringLiteral("no table %1").arg(QLatin1String(table));
            return check;
        }
    }
    try {
        if (const auto foreign = FirstForeignKeyData(*db, *scrambleKey)) {
            std::tie(check.failed, check.detail) = *foreign;
        }
    } catch (const StoreError&) {
        check.failed = DatabaseCheck::Failed::Tables;
        check.detail = QString::fromUtf8(sqlite3_errmsg(db->Handle()));
    }
    return check;
}

// A sealed text reports its own outcome when opened. A scrambled one has no such verdict, so it
// starts as Opened and is judged only by whether the result reads as key data.
KeyDataOpening KeyDataDecodes(const QByteArray& text, const QByteArray& scrambleKey,
                              std::int32_t profileId) {
    OpenedKeyData opened = IsSealedKeyData(text) ? OpenSealedKeyData(text, scrambleKey, profileId)
                                                 : OpenedKeyData{KeyDataOpening::Opened,
                                                                 UnscrambleText(text, scrambleKey)};
    // Stands ahead of the first return so that it covers every way out of the function.
    const WipeOnExit wipe(opened.plain);
    if (opened.outcome != KeyDataOpening::Opened) {
        return opened.outcome;
    }
    // A scrambled text under a wrong key decodes to bytes that are no profile's; a sealed one
    // that opened was written by this installation, so what it holds is damage, not a key.
    if (!TSecProfile::ReadsAsKeyData(opened.plain)) {
        return IsSealedKeyData(text) ? KeyDataOpening::Damaged : KeyDataOpening::WrongKey;
    }
    return KeyDataOpening::Opened;
}

}  // namespace vantel
