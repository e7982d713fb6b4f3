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

}  // namespace vantel
