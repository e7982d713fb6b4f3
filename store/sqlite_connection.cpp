/*
 * Puts the store's connection and cursor interfaces on top of SQLite. Prepare hands out
 * SqliteCursor objects, which borrow the connection's handle and read rows either live or, after
 * Send, from memory; the column readers serve both modes. Errors met while preparing, binding or
 * stepping pass through StatementFailure, which tells lock conflicts from the rest. Begin,
 * BeginReading, Commit and Rollback act on the whole handle, so its cursors share one transaction.
 */
#include "store/sqlite_connection.h"

#include "store/register_schema.h"
#include "store/store_error.h"

#include <sqlite3.h>

#include <vector>

namespace vantel {
namespace {

// The statement and SQLite's code go to the detail only; the operator hears what to do.
StoreError StatementFailure(const char* sql, sqlite3* db) {
    // Code and message are taken at once, because a later call on the same handle can replace
    // them.
    const int code = sqlite3_extended_errcode(db);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    const QString detail = QStringLiteral("%1\nSQLite error %2: %3")
                               .arg(QString::fromUtf8(sql))
                               .arg(code)
                               .arg(message);
    // Extended codes keep the primary one in the low byte: 261 & 0xFF is 5, SQLITE_BUSY.
    if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED) {
        return StoreError(StoreFailure::Busy, BusyOperatorText(), detail);
    }
    return StoreError(StoreFailure::General, GeneralOperatorText(message), detail);
}

class SqliteCursor final : public StoreCursor {
public:
    SqliteCursor(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            // The failure is built before finalize touches the handle. The destructor does not run
            // for a constructor that throws, so the statement has to be released here.
            const StoreError failure = StatementFailure(sql, db);
            sqlite3_finalize(stmt_);
            throw failure;
        }
    }
    ~SqliteCursor() override { sqlite3_finalize(stmt_); }
    SqliteCursor(const SqliteCursor&) = delete;
    SqliteCursor& operator=(const SqliteCursor&) = delete;

    void Bind(int index, std::int64_t value) override {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
            Fail();
        }
    }
    void Bind(int index, const QByteArray& text) override {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's array may go before the
        // statement runs.
        if (sqlite3_bind_text(stmt_, index, text.constData(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK) {
            Fail();
        }
    }
    bool Step() override {
        // Kept rows are walked from -1: with two rows the calls give 0 and 1, then 2 ends the
        // walk.
        if (sent_) {
            return ++sentRow_ < static_cast<int>(sentRows_.size());
        }
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        Fail();
    }
    // The statement runs to its end at once, so that its transaction can end before its rows
    // are read; they are kept until then.
    void Send() override {
        // Rows gather in a local while sent_ is still false, so Step and TextView work on the live
        // statement, and a failure midway leaves no half-filled result behind.
        std::vector<std::vector<Cell>> rows;
        while (Step()) {
            std::vector<Cell>& row = rows.emplace_back(sqlite3_column_count(stmt_));
            for (int c = 0; c < static_cast<int>(row.size()); ++c) {
                // The type is read first, since reading a value as text may convert it and leave
                // its reported type undefined. The text is copied because SQLite's buffer lasts
                // only until the next step.
                row[c] = {sqlite3_column_type(stmt_, c), sqlite3_column_int64(stmt_, c),
                          TextView(c).toByteArray()};
            }
        }
        sqlite3_reset(stmt_);
        sentRows_ = std::move(rows);
        sentRow_ = -1;
        sent_ = true;
    }
    void Reset() override {
        sent_ = false;
        sentRows_.clear();
        sqlite3_reset(stmt_);
        // sqlite3_reset alone keeps the old values; after clearing, a parameter not bound again is
        // NULL in the next run.
        sqlite3_clear_bindings(stmt_);
    }
    int ColumnCount() const override { return sqlite3_column_count(stmt_); }
    QByteArray ColumnName(int column) const override {
        return QByteArray(sqlite3_column_name(stmt_, column));
    }
    bool IsNull(int column) const override { return Type(column) == SQLITE_NULL; }
    std::int64_t Int(int column) const override {
        return sent_ ? SentCell(column).integer : sqlite3_column_int64(stmt_, column);
    }
    // The view owns nothing: a live one lasts until the cursor steps or resets, or the column is
    // converted, and a kept one until Reset.
    QByteArrayView TextView(int column) const override {
        if (sent_) {
            return SentCell(column).text;
        }
        // The text is asked for before its length, so that the byte count is that of the converted
        // UTF-8. NULL gives a null view.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? QByteArrayView(text, sqlite3_column_bytes(stmt_, column)) : QByteArrayView();
    }
    bool IsInteger(int column) const override { return Type(column) == SQLITE_INTEGER; }

private:
    struct Cell {
        int type = SQLITE_NULL;
        std::int64_t integer = 0;
        QByteArray text;
    };
    int Type(int column) const {
        return sent_ ? SentCell(column).type : sqlite3_column_type(stmt_, column);
    }
    const Cell& SentCell(int column) const {
        static const Cell kNone;
        // Outside the kept rows, as before the first Step, a cell reads as NULL, 0 and empty text.
        if (sentRow_ < 0 || sentRow_ >= static_cast<int>(sentRows_.size()) || column < 0 ||
            column >= static_cast<int>(sentRows_[sentRow_].size())) {
            return kNone;
        }
        return sentRows_[sentRow_][column];
    }

    [[noreturn]] void Fail() const { throw StatementFailure(sqlite3_sql(stmt_), db_); }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool sent_ = false;
    std::vector<std::vector<Cell>> sentRows_;
    int sentRow_ = -1;
};

}  // namespace

SqliteConnection::SqliteConnection(const QString& path, bool create, bool readOnly)
    : readOnly_(readOnly) {
    // FULLMUTEX has SQLite serialize calls from several threads on this handle. Without create, a
    // missing file is an error and no empty database appears.
    const int flags = SQLITE_OPEN_FULLMUTEX |
                      (readOnly ? SQLITE_OPEN_READONLY
                                : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
    const QByteArray utf8 = path.toUtf8();
    if (sqlite3_open_v2(utf8.constData(), &db_, flags, nullptr) != SQLITE_OK) {
        const QString message =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        // SQLite usually returns a handle even when opening fails; it must be closed, after its
        // message has been copied.
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(QStringLiteral("Failed to open database \"%1\" : %2").arg(path, message));
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kSqliteBusyTimeoutMs);
}

void SqliteConnection::SetBusyTimeout(int ms) {
    sqlite3_busy_timeout(db_, ms);
}

SqliteConnection::~SqliteConnection() {
    // Needed because close_v2 keeps the handle alive while any cursor remains, and an open
    // transaction would go on holding its locks.
    if (InTransaction()) {
        Rollback();
    }
    sqlite3_close_v2(db_);
}

std::unique_ptr<StoreCursor> SqliteConnection::Prepare(const char* sql) {
    return std::make_unique<SqliteCursor>(db_, sql);
}

bool SqliteConnection::TableExists(const char* name) {
    StoreStatement q(*this, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    q.Bind(1, QByteArray(name));
    return q.Step();
}

bool SqliteConnection::IndexExists(const char* name) {
    StoreStatement q(*this, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
    q.Bind(1, QByteArray(name));
    return q.Step();
}

// A column's type is its affinity, as SQLite reads the declared name.
std::vector<DeclaredColumn> SqliteConnection::ColumnsOf(const char* table) {
    StoreStatement q(*this, "SELECT name, type FROM pragma_table_info(?1)");
    q.Bind(1, QByteArray(table));
    return ReadDeclaredColumns(q, [](const QByteArray& declared) {
        const QByteArray type = declared.toUpper();
        // INT is tested first, as the order decides mixed names: BIGINT gives Int64, VARCHAR(20)
        // Text, DOUBLE Other.
        if (type.contains("INT")) {
            return DeclaredColumn::Type::Int64;
        }
        if (type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT")) {
            return DeclaredColumn::Type::Text;
        }
        return DeclaredColumn::Type::Other;
    });
}

// The write transaction already keeps every other writer out until it ends.
bool SqliteConnection::HoldProfile(std::int64_t profileId) {
    StoreStatement q(*this, kProfileRowThere);
    q.Bind(1, profileId);
    return q.Step();
}

const char* SqliteConnection::CardsInDaysQuery() const {
    return kSqliteCardsInDays;
}

const char* SqliteConnection::OddCardValuesQuery() const {
    return kOddCardValues;
}

// Counts the rows of the latest INSERT, UPDATE or DELETE; other statements leave the number
// standing, so read it right after the write.
std::int64_t SqliteConnection::Changes() {
    return sqlite3_changes64(db_);
}

std::int64_t SqliteConnection::TotalChanges() {
    return sqlite3_total_changes64(db_);
}

// The value moves when another connection commits, not on this connection's own writes, and
// compares only with earlier values from the same connection.
std::int64_t SqliteConnection::DataVersion() {
    StoreStatement q(*this, "PRAGMA data_version");
    return q.Step() ? q.Int(0) : -1;
}

// Asks SQLite itself, so a transaction it rolled back on its own after an error is not taken for
// open.
bool SqliteConnection::InTransaction() const {
    return db_ && !sqlite3_get_autocommit(db_);
}

// A transaction that began as a reader and then writes is refused at once when another
// connection writes (SQLite does not wait where waiting could deadlock), so a writable
// connection's transactions take the write lock, waiting for it, from their start.
void SqliteConnection::Begin() {
    Execute(readOnly_ ? "BEGIN TRANSACTION" : "BEGIN IMMEDIATE TRANSACTION");
}

// Takes no lock until the first read, so even a writable connection does not queue for the write
// lock here.
void SqliteConnection::BeginReading() {
    Execute("BEGIN TRANSACTION");
}

void SqliteConnection::Commit() {
    Execute("COMMIT");
}

// The result is dropped because the destructor calls this and must not throw.
void SqliteConnection::Rollback() noexcept {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

SqliteConnection& SqliteOf(StoreConnection& db) {
    SqliteConnection* sqlite = db.Sqlite();
    if (!sqlite) {
        throw StoreError(QStringLiteral("This works on an SQLite database only"));
    }
    return *sqlite;
}

}  // namespace vantel
