#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace vantel {

class SqliteConnection;

// One prepared statement; finalized on every path.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& Bind(int index, std::int64_t value);
    SqliteStatement& Bind(int index, const QString& text);
    SqliteStatement& Bind(int index, const QByteArray& text);

    // Advances to the next row; false when done. Throws StoreError on failure.
    bool Step();
    // Runs a statement that yields no row.
    void Execute();
    // Makes the statement ready to run again with new bindings.
    void Reset();

    int ColumnIndex(const char* name) const;
    bool IsNull(int column) const;
    std::int64_t Int(int column) const;  // NULL reads as 0
    QByteArray Text(int column) const;   // NULL reads as empty
    // The same without a copy; valid until the next step.
    QByteArrayView TextView(int column) const;
    bool IsInteger(int column) const;
    std::int64_t Int(const char* name) const { return Int(ColumnIndex(name)); }
    QByteArray Text(const char* name) const { return Text(ColumnIndex(name)); }

private:
    [[noreturn]] void Fail() const;

    SqliteConnection& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One serialized SQLite connection.
class SqliteConnection {
public:
    // Opens (and, with create, creates) the file; readOnly never writes it. Throws StoreError
    // "Failed to open database "<path>" : <message>".
    SqliteConnection(const QString& path, bool create, bool readOnly = false);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void Execute(const char* sql);
    bool TableExists(const char* name);
    bool InTransaction() const;
    // Rows the last statement inserted, changed or deleted.
    std::int64_t Changes() const;
    // Rows this connection has inserted, changed or deleted since it was opened.
    std::int64_t TotalChanges() const;
    // Changes whenever another connection commits to the file.
    std::int64_t DataVersion();
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// BEGIN ... COMMIT; rolls back unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteConnection& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void Commit();

private:
    SqliteConnection& db_;
    bool open_ = true;
};

}  // namespace vantel
