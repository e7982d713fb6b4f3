#pragma once

#include "store/store_connection.h"

#include <QString>

namespace vantel {

// Which stations of a shared register are running. Each program holds, for its connection's
// life, a shared session advisory lock keyed by its station name; the server drops it with the
// session, so a killed program's station reads as stopped. Programs on one host share the name
// and hold the lock together.

// Takes this station's mark on the connection; true when no other program of the station held
// it, i.e. claims of this station left in the register are from a program that stopped.
bool HoldStationMark(StoreConnection& db, const QString& station);

// Whether some program of another station holds its mark. Never asked of the station's own
// name: the server does not weigh a session's own locks against it.
bool StationRunning(StoreConnection& db, const QString& station);

}  // namespace vantel
