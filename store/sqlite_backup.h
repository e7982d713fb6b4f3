#pragma once

struct sqlite3_backup;

namespace vantel {

class SqliteConnection;

// One online copy of a connection's main database into another connection's; finished on
// every path. Pages the source connection itself changes meanwhile reach the copy too; a change
// by another connection makes the copy start over.
class SqliteBackup {
public:
    SqliteBackup(SqliteConnection& source, SqliteConnection& target);
    ~SqliteBackup();
    SqliteBackup(const SqliteBackup&) = delete;
    SqliteBackup& operator=(const SqliteBackup&) = delete;

    // Copies up to pages pages (all that are left when negative). True once the copy is
    // complete; false when pages are left or the source is busy for now. Throws StoreError.
    bool Step(int pages);

private:
    SqliteConnection& target_;
    sqlite3_backup* backup_ = nullptr;
};

}  // namespace vantel
