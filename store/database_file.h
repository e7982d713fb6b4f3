#pragma once

#include <QString>

namespace vantel {

// File steps of setting up a new database: it is built under a name of its own beside the
// final file and appears under the final name only once it is complete.
QString BuildingFileName(const QString& fileName);

// Removes a file and SQLite's companions of it (journal, WAL). Missing files are fine.
void RemoveDatabaseFiles(const QString& fileName);

// Creates an empty file readable and writable by its owner only. Throws StoreError naming
// reportedName.
void CreateOwnerOnlyFile(const QString& fileName, const QString& reportedName);

// Gives the complete file its final name, never replacing a file already there, and makes the
// new name durable. False when a file of that name appeared meanwhile; throws StoreError on any
// other failure.
bool MoveIntoPlace(const QString& from, const QString& to);

// Gives the complete file the name to, replacing a file of that name, and makes the new name
// durable. Throws StoreError.
void ReplaceFile(const QString& from, const QString& to);

// Makes the file's contents durable. Throws StoreError.
void SyncFile(const QString& fileName);

// Copies the file's bytes into a new owner-only file, made durable. Throws StoreError.
void CopyToOwnerOnlyFile(const QString& from, const QString& to);

// Gives the file a second name, never replacing a file already there: a hard link, so that
// the file keeps its own name until it is replaced. False when that name is taken; throws
// StoreError on any other failure.
bool KeepAlsoAs(const QString& fileName, const QString& keptName);

// Whether two names lead to the same file (either may not exist).
bool SameFile(const QString& a, const QString& b);

// Removes the scratch file (and SQLite's companions of it) unless told it was kept.
class ScratchDatabaseFile {
public:
    explicit ScratchDatabaseFile(QString name) : name_(std::move(name)) {}
    ~ScratchDatabaseFile();
    ScratchDatabaseFile(const ScratchDatabaseFile&) = delete;
    ScratchDatabaseFile& operator=(const ScratchDatabaseFile&) = delete;
    const QString& Name() const { return name_; }
    void Keep() { kept_ = true; }

private:
    QString name_;
    bool kept_ = false;
};

}  // namespace vantel
