/*
 * Hands settings and station to the session and opens the register with a callback adding the
 * built-in profiles.
 */
#include "store/profile_database.h"

namespace vantel {

TProfileDatabase::TProfileDatabase(StoreSettings settings, TOperatorStation station)
    : session_(std::move(settings), std::move(station)) {}

void TProfileDatabase::OpenProfileDatabase(const QString& fileName) {
    session_.Open(fileName, [this] { return profiles_.AddBuiltInProfiles(); });
}

}  // namespace vantel
