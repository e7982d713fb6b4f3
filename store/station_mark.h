#pragma once

#include "store/store_connection.h"

#include <QString>

namespace vantel {

// Which stations of a shared register are running. Each program holds, for its connection's
// life, a shared session advisory lock named after its login; the server drops it with the
// session, so a killed program's station reads as stopped. Programs of one login share the
// mark. The register's functions take and read the marks: a station can mark only its own
// login, and asking about another takes no lock, so no station can hold up another's start.

// Takes this station's mark on the connection; true when no other program of the station held
// it, i.e. claims of this station left in the register are from a program that stopped.
bool HoldStationMark(StoreConnection& db);

// Whether some program of another station holds its mark. Never asked of the station's own
// name: this program's own mark counts too.
bool StationRunning(StoreConnection& db, const QString& station);

}  // namespace vantel
