#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantel {

class PgConnection;

struct CopiedTable {
    QString table;
    std::int64_t rows = 0;
};

// Copies a register file into an empty shared register, in one transaction under the stations'
// write lock: ids and values as stored, key data sealed for their rows under the installation
// key. Before it commits, the target's rows are read back and their counts and checksums must
// match the file's. Returns the tables' rows. Throws StoreError naming what stopped it (a target
// not empty, a source that is no register, a profile whose key data do not open, a value the
// target cannot hold as stored, a check that does not match); the target is then unchanged.
// The connection's role must be allowed to set the id sequences (the register's owner).
std::vector<CopiedTable> CopyRegister(const QString& sourceFile, PgConnection& target,
                                      const QByteArray& installationKey,
                                      const std::function<void(const QString&)>& progress = {});

}  // namespace vantel
