/*
 * Runs the register's mark functions, casting each answer to integer because StoreStatement has no
 * boolean reader.
 */
#include "store/station_mark.h"

namespace vantel {

bool HoldStationMark(StoreConnection& db) {
    StoreStatement q(db, "SELECT CAST(HoldStationMark() AS integer)");
    return q.Step() && q.Int(0) != 0;
}

bool StationRunning(StoreConnection& db, const QString& station) {
    StoreStatement q(db, "SELECT CAST(StationRunning(?1) AS integer)");
    q.Bind(1, station);
    // No row, or NULL, counts as not running.
    return q.Step() && q.Int(0) != 0;
}

}  // namespace vantel
