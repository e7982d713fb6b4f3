#pragma once

#include "store/store_connection.h"

#include <QString>
#include <cstdint>

struct sqlite3;

namespace vantel {

// How long a statement waits for another program (a backup tool, the sqlite3 shell) that holds
// the file before it fails as busy.
inline constexpr int kSqliteBusyTimeoutMs = 2000;

// One serialized SQLite connection.
class SqliteConnection final : public StoreConnection {
public:
    // Opens (and, with create, creates) the file; readOnly never writes it. Throws StoreError
    // "Failed to open database "<path>" : <message>".
    SqliteConnection(const QString& path, bool create, bool readOnly = false);
    ~SqliteConnection() override;

    bool IsShared() const override { return false; }
    std::unique_ptr<StoreCursor> Prepare(const char* sql) override;
    bool TableExists(const char* name) override;
    bool IndexExists(const char* name) override;
    std::vector<DeclaredColumn> ColumnsOf(const char* table) override;
    void LockForTransaction(RegisterLock) override {}
    void LockSession(RegisterLock) override {}
    void UnlockSession(RegisterLock) noexcept override {}
    bool HoldProfile(std::int64_t profileId) override;
    const char* CardsInDaysQuery() const override;
    const char* OddCardValuesQuery() const override;
    const char* ClaimNextStatement() const override { return nullptr; }
    SqliteConnection* Sqlite() override { return this; }
    bool InTransaction() const override;
    std::int64_t Changes() override;
    std::int64_t TotalChanges() override;
    std::int64_t DataVersion() override;
    void Begin() override;
    void BeginReading() override;
    void Commit() override;
    void Rollback() noexcept override;
    sqlite3* Handle() const { return db_; }
    void SetBusyTimeout(int ms);

private:
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
};

// The SQLite connection under a register connection; throws StoreError for another back end.
SqliteConnection& SqliteOf(StoreConnection& db);

}  // namespace vantel
