#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vantel {

// Where the register lives: the embedded file, or a server shared by several stations.
enum class StoreBackend { Sqlite, PostgreSql };

// A call that waits for the register's server: told once it has waited a moment, again as the
// wait goes on, and once more when it ends.
struct StoreWait {
    bool waiting = false;  // false: the wait is over
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds bound{0};  // when the call gives up
};
using StoreWaitObserver = std::function<void(const StoreWait&)>;

// How long a call waits for the register's server before it fails.
inline constexpr std::chrono::seconds kDefaultServerWait{10};

// The register-wide locks of a shared register: writers one at a time, and the set-up of an
// empty register by one station.
enum class RegisterLock { Write, SetUp };

class SqliteConnection;
struct DeclaredColumn;

// One back end's prepared statement and the row it stands on.
class StoreCursor {
public:
    virtual ~StoreCursor() = default;
    virtual void Bind(int index, std::int64_t value) = 0;
    virtual void Bind(int index, const QByteArray& text) = 0;
    virtual bool Step() = 0;
    // Runs a statement whose rows nobody reads. A back end may send it on and report its failure
    // at the next statement whose result is read, or at COMMIT.
    virtual void Execute() {
        while (Step()) {
        }
    }
    // Starts the statement; its rows are read with Step, possibly after the transaction ended.
    virtual void Send() = 0;
    // The rows are read with Int and IsNull only: a server may send them in its binary form.
    virtual void ReadIntegersOnly() {}
    virtual void Reset() = 0;
    virtual int ColumnCount() const = 0;
    virtual QByteArray ColumnName(int column) const = 0;
    virtual bool IsNull(int column) const = 0;
    virtual std::int64_t Int(int column) const = 0;
    virtual QByteArrayView TextView(int column) const = 0;
    virtual bool IsInteger(int column) const = 0;
};

// One connection to the register. Statements are written once for both back ends: parameters
// as ?1, ?2, ...; what differs between them is asked of the connection, here.
class StoreConnection {
public:
    virtual ~StoreConnection() = default;
    StoreConnection() = default;
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    // Whether other stations share the register (a server) rather than one file.
    virtual bool IsShared() const = 0;
    // Throws StoreError naming the statement when it does not prepare.
    virtual std::unique_ptr<StoreCursor> Prepare(const char* sql) = 0;
    void Execute(const char* sql);
    virtual bool TableExists(const char* name) = 0;
    virtual bool IndexExists(const char* name) = 0;
    // The table's columns as declared; none when there is no such table.
    virtual std::vector<DeclaredColumn> ColumnsOf(const char* table) = 0;
    // Holds the lock until the transaction ends. A file's write transaction excludes every
    // other writer already.
    virtual void LockForTransaction(RegisterLock lock) = 0;
    // Holds the lock across transactions until unlocked, or until the session ends.
    virtual void LockSession(RegisterLock lock) = 0;
    virtual void UnlockSession(RegisterLock lock) noexcept = 0;
    // In a write: whether the profile row is there, kept there until the transaction ends.
    virtual bool HoldProfile(std::int64_t profileId) = 0;
    // The query of the cards whose day lies from ?1 to ?2, through the day index.
    virtual const char* CardsInDaysQuery() const = 0;
    // The query of the cards whose serial or number is not stored as an integer, or none
    // where typed columns hold integers only.
    virtual const char* OddCardValuesQuery() const = 0;
    // The statement that claims the next free number where the register is (?1 the date, ?2
    // the station; its row, if any, the number), or none when the program computes it.
    virtual const char* ClaimNextStatement() const = 0;
    // The file's own connection, for what only SQLite does (a page-by-page copy); none on a
    // server.
    virtual SqliteConnection* Sqlite() { return nullptr; }
    virtual bool InTransaction() const = 0;
    // Rows the last statement inserted, changed or deleted.
    virtual std::int64_t Changes() = 0;
    // Rows this connection has inserted, changed or deleted since it was opened.
    virtual std::int64_t TotalChanges() = 0;
    // Changes whenever another connection commits; a back end that cannot tell changes it on
    // every call, so nothing read before is trusted.
    virtual std::int64_t DataVersion() = 0;
    // A transaction that only reads leaves the file to writers until its end (a backup's
    // steps cannot even run inside a write transaction of their source).
    virtual void Begin() = 0;
    virtual void BeginReading() { Begin(); }
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    // Who hears of a wait for a server; a file is never waited for that long.
    virtual void ObserveWaits(StoreWaitObserver) {}
};

// One prepared statement; released on every path.
class StoreStatement {
public:
    StoreStatement(StoreConnection& db, const char* sql) : rows_(db.Prepare(sql)) {}
    StoreStatement(const StoreStatement&) = delete;
    StoreStatement& operator=(const StoreStatement&) = delete;

    StoreStatement& Bind(int index, std::int64_t value) {
        rows_->Bind(index, value);
        return *this;
    }
    StoreStatement& Bind(int index, const QString& text) { return Bind(index, text.toUtf8()); }
    StoreStatement& Bind(int index, const QByteArray& text) {
        rows_->Bind(index, text);
        return *this;
    }

    // Before the first Step: every column is an integer, read with Int and IsNull only (a long
    // list of ids comes from a server faster that way).
    StoreStatement& ReadIntegersOnly() {
        rows_->ReadIntegersOnly();
        return *this;
    }

    // Advances to the next row; false when done. Throws StoreError on failure.
    bool Step() { return rows_->Step(); }
    // Runs a statement whose rows are not read.
    void Execute() { rows_->Execute(); }
    // Runs a statement whose rows are read later, with Step: on a server, after statements sent
    // behind it, so one round trip can carry a whole transaction.
    void Send() { rows_->Send(); }
    // Makes the statement ready to run again with new bindings.
    void Reset() { rows_->Reset(); }

    // Throws StoreError "Field '<name>' not found".
    int ColumnIndex(const char* name) const;
    bool IsNull(int column) const { return rows_->IsNull(column); }
    std::int64_t Int(int column) const { return rows_->Int(column); }             // NULL reads as 0
    QByteArray Text(int column) const { return TextView(column).toByteArray(); }  // NULL: empty
    // The same without a copy; valid until the next step.
    QByteArrayView TextView(int column) const { return rows_->TextView(column); }
    bool IsInteger(int column) const { return rows_->IsInteger(column); }
    std::int64_t Int(const char* name) const { return Int(ColumnIndex(name)); }
    QByteArray Text(const char* name) const { return Text(ColumnIndex(name)); }

private:
    std::unique_ptr<StoreCursor> rows_;
};

// BEGIN ... COMMIT; rolls back unless committed.
class StoreTransaction {
public:
    explicit StoreTransaction(StoreConnection& db) : db_(db) { db_.Begin(); }
    // A transaction that writes nothing.
    struct Reading {};
    StoreTransaction(StoreConnection& db, Reading) : db_(db) { db_.BeginReading(); }
    ~StoreTransaction() {
        if (open_ && db_.InTransaction()) {
            db_.Rollback();
        }
    }
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;
    void Commit() {
        db_.Commit();
        open_ = false;
    }

private:
    StoreConnection& db_;
    bool open_ = true;
};

}  // namespace vantel
