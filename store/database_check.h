#pragma once

#include "store/sealed_key_data.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantel {

class StoreConnection;

struct TableRows {
    QString table;
    std::int64_t rows = 0;
    bool operator==(const TableRows&) const = default;
};

// What a check of a database file found: the first check that failed, in SQLite's or the
// check's own words, and the rows of every table as far as they were counted.
struct DatabaseCheck {
    enum class Failed {
        Nothing,
        Copy,         // the copy could not be made or stored
        Open,         // the file cannot be opened or read (missing, locked, no access)
        Integrity,    // damaged: not a database, or integrity_check found faults
        Tables,       // no Profiles or Cards table, or a table cannot be read
        Counts,       // a copy's rows differ from its source's at the moment of the copy
        ScrambleKey,  // a profile's key data do not decode with the installation's key
        KeyData,      // a profile's sealed key data are this installation's but do not open
    };
    Failed failed = Failed::Nothing;
    QString detail;
    std::vector<TableRows> tables;

    bool Good() const { return failed == Failed::Nothing; }
    // Rows of one table; -1 when it was not counted.
    std::int64_t RowsOf(const QString& table) const;
};

// The rows of every table in sqlite_master, by name.
std::vector<TableRows> CountTableRows(StoreConnection& db);

// Reads the file without changing it: integrity_check, then the rows of every table. With a
// scramble key the file must also be a register (Profiles and Cards) whose profiles' key data,
// scrambled or sealed, decode with that key. cancelled, when given, is asked now and then and ends
// the check.
DatabaseCheck CheckDatabaseFile(const QString& fileName,
                                const std::optional<QByteArray>& scrambleKey = std::nullopt,
                                const std::function<bool()>& cancelled = {});

// Whether a KEYDATA text of that profile, either form, decodes with the key into the six items
// of a profile; a sealed text tells a wrong key from damage.
KeyDataOpening KeyDataDecodes(const QByteArray& text, const QByteArray& scrambleKey,
                              std::int32_t profileId);

}  // namespace vantel
