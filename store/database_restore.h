#pragma once

#include <QDateTime>
#include <QString>

namespace vantel {

// Puts a checked copy in place of the database file while no connection has the file open.
// The file it replaces keeps its contents beside it, under "<file>.before-restore-<date-time>"
// (with its journal, if one was left), and that name is returned; empty when there was no file.
// Throws StoreError, and the database file is then as it was.
QString ReplaceDatabaseFile(const QString& copy, const QString& fileName, const QDateTime& now);

}  // namespace vantel
