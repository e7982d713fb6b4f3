#include "store/sqlite_connection.h"

#include "store/store_error.h"

#include <sqlite3.h>

namespace vantel {
namespace {

QString StatementFailure(const char* sql, sqlite3* db) {
    return QStringLiteral("%1\nSQLite error %2: %3")
        .arg(QString::fromUtf8(sql))
        .arg(sqlite3_extended_errcode(db))
        .arg(QString::fromUtf8(sqlite3_errmsg(db)));
}

}  // namespace

SqliteStatement::SqliteStatement(SqliteConnection& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db.Handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        const QString text = StatementFailure(sql, db.Handle());
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw StoreError(text);
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

void SqliteStatement::Fail() const {
    throw StoreError(StatementFailure(sqlite3_sql(stmt_), db_.Handle()));
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        Fail();
    }
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, const QString& text) {
    return Bind(index, text.toUtf8());
}

SqliteStatement& SqliteStatement::Bind(int index, const QByteArray& text) {
    if (sqlite3_bind_text(stmt_, index, text.constData(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        Fail();
    }
    return *this;
}

bool SqliteStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    Fail();
}

void SqliteStatement::Execute() {
    while (Step()) {
    }
}

void SqliteStatement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::ColumnIndex(const char* name) const {
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
        if (sqlite3_stricmp(sqlite3_column_name(stmt_, i), name) == 0) {
            return i;
        }
    }
    throw StoreError(QStringLiteral("Field '%1' not found").arg(QString::fromUtf8(name)));
}

bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

QByteArray SqliteStatement::Text(int column) const {
    return TextView(column).toByteArray();
}

QByteArrayView SqliteStatement::TextView(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(stmt_, column)) : QByteArrayView();
}

bool SqliteStatement::IsInteger(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}

SqliteConnection::SqliteConnection(const QString& path, bool create, bool readOnly) {
    const int flags = SQLITE_OPEN_FULLMUTEX |
                      (readOnly ? SQLITE_OPEN_READONLY
                                : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
    const QByteArray utf8 = path.toUtf8();
    if (sqlite3_open_v2(utf8.constData(), &db_, flags, nullptr) != SQLITE_OK) {
        const QString message =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(QStringLiteral("Failed to open database \"%1\" : %2").arg(path, message));
    }
    sqlite3_extended_result_codes(db_, 1);
}

SqliteConnection::~SqliteConnection() {
    if (InTransaction()) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db_);
}

void SqliteConnection::Execute(const char* sql) {
    SqliteStatement(*this, sql).Execute();
}

bool SqliteConnection::TableExists(const char* name) {
    SqliteStatement q(*this, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    q.Bind(1, QByteArray(name));
    return q.Step();
}

std::int64_t SqliteConnection::Changes() const {
    return sqlite3_changes64(db_);
}

std::int64_t SqliteConnection::TotalChanges() const {
    return sqlite3_total_changes64(db_);
}

std::int64_t SqliteConnection::DataVersion() {
    SqliteStatement q(*this, "PRAGMA data_version");
    return q.Step() ? q.Int(0) : -1;
}

bool SqliteConnection::InTransaction() const {
    return db_ && !sqlite3_get_autocommit(db_);
}

SqliteTransaction::SqliteTransaction(SqliteConnection& db) : db_(db) {
    db_.Execute("BEGIN TRANSACTION");
}

SqliteTransaction::~SqliteTransaction() {
    if (open_ && db_.InTransaction()) {
        sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void SqliteTransaction::Commit() {
    db_.Execute("COMMIT");
    open_ = false;
}

}  // namespace vantel
