#pragma once

#include "store/database_check.h"

#include <QString>
#include <chrono>
#include <functional>

namespace vantel {

class TProfileDatabase;

struct BackupOptions {
    int pagesPerStep = 256;
    // Between steps the card worker and the window get the store's lock.
    std::chrono::milliseconds pause{1};
    // Asked between steps; true ends the copy, leaving no file.
    std::function<bool()> cancelled;
};

// Copies the open database into target while the program runs, then opens the copy, checks its
// integrity and compares the rows of every table with the source's at the moment of the copy.
// The copy is read through the database's own connection in short steps under its lock, so
// the card worker and the window wait one step at most, and the register's writes meanwhile
// reach the copy. The file is owner-only from its creation and takes the name target only
// once it is good; on any failure no file of that name is left by this copy.
DatabaseCheck BackUpDatabase(TProfileDatabase& db, const QString& target,
                             const BackupOptions& options = {});

}  // namespace vantel
