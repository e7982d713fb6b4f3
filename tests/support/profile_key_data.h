#pragma once

#include "store/profile_database.h"
#include "store/sec_profile_list.h"

#include <QByteArray>
#include <cstdint>
#include <map>

namespace vantel::testing {

// What every profile's key data carry, as the database reads them, by profile id.
inline std::map<std::int32_t, QByteArray> KeyDataOfProfiles(TProfileDatabase& db) {
    TSecProfileList list;
    db.Profiles().LoadProfiles(list);
    std::map<std::int32_t, QByteArray> profiles;
    for (int i = 0; i < list.Count(); ++i) {
        profiles[list.ProfileAt(i)->Id()] = list.ProfileAt(i)->FormatKeyData();
    }
    return profiles;
}

}  // namespace vantel::testing
