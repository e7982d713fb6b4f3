/*
 * Builds a profile for the benchmarks from an id, a sector and two keys; other fields keep their
 * default-constructed values.
 */
#pragma once

#include "store/sec_profile.h"

#include <cstdint>

namespace vantel::bench {

inline TSecProfile Profile(std::int32_t id, std::uint8_t sector, std::uint64_t keyA,
                           std::uint64_t keyB) {
    TSecProfile profile;
    profile.SetProfileId(id);
    profile.Sector = sector;
    profile.KeyA = keyA;
    profile.KeyB = keyB;
    return profile;
}

}  // namespace vantel::bench
