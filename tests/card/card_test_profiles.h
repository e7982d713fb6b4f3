/*
 * Sample keys and a builder for the security profiles that card tests pass to the code under test.
 */
#pragma once

#include "store/sec_profile.h"

#include <cstdint>

namespace vantel::test {

// Keys whose bytes read back easily in a call log.
inline constexpr std::uint64_t kKeyA = 0xA0A1A2A3A4A5;
inline constexpr std::uint64_t kKeyB = 0xB0B1B2B3B4B5;
// Differs from the first pair, so a card's bytes show which profile's keys were written.
inline constexpr std::uint64_t kOtherKeyA = 0xC0C1C2C3C4C5;
inline constexpr std::uint64_t kOtherKeyB = 0xD0D1D2D3D4D5;

// Sector 5, for example, puts the number in block 20 and the keys in block 23.
inline TSecProfile MakeProfile(std::int32_t id, std::uint8_t sector, std::uint64_t keyA,
                               std::uint64_t keyB, std::int32_t useOrigCardId = 0) {
    TSecProfile profile;
    profile.SetProfileId(id);
    profile.Sector = sector;
    profile.KeyA = keyA;
    profile.KeyB = keyB;
    profile.UseOrigCardId = useOrigCardId;
    return profile;
}

}  // namespace vantel::test
