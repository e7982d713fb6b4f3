#include "store/station_mark.h"

namespace vantel {
namespace {

// Station names are hashed into keys of their own, seeded with "VANT" in ASCII.
constexpr char kTryExclusive[] =
    "SELECT CAST(pg_try_advisory_lock(hashtextextended(?1, 1447120468)) AS integer)";
constexpr char kUnlockExclusive[] = "SELECT pg_advisory_unlock(hashtextextended(?1, 1447120468))";
constexpr char kHoldShared[] = "SELECT pg_advisory_lock_shared(hashtextextended(?1, 1447120468))";

bool TryExclusive(StoreConnection& db, const QString& station) {
    StoreStatement q(db, kTryExclusive);
    q.Bind(1, station);
    return q.Step() && q.Int(0) != 0;
}

void UnlockExclusive(StoreConnection& db, const QString& station) {
    StoreStatement(db, kUnlockExclusive).Bind(1, station).Step();
}

}  // namespace

bool HoldStationMark(StoreConnection& db, const QString& station) {
    // Held alone for a moment, so that of two programs starting together only one reads as
    // alone; another station testing the mark just then makes this one wait that moment.
    const bool alone = TryExclusive(db, station);
    StoreStatement(db, kHoldShared).Bind(1, station).Step();
    if (alone) {
        UnlockExclusive(db, station);
    }
    return alone;
}

bool StationRunning(StoreConnection& db, const QString& station) {
    if (!TryExclusive(db, station)) {
        return true;
    }
    UnlockExclusive(db, station);
    return false;
}

}  // namespace vantel
