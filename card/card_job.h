#pragma once

#include "store/sec_profile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantel {

// Operation bits of a job; one is set at a time.
inline constexpr std::uint32_t opErase = 0x01;
inline constexpr std::uint32_t opWriteCard = 0x02;
inline constexpr std::uint32_t opMasterCard = 0x04;
inline constexpr std::uint32_t opChangeProfile = 0x08;
inline constexpr std::uint32_t opActivateReader = 0x10;
inline constexpr std::uint32_t opReadProtected = 0x20;
inline constexpr std::uint32_t opCheckCard = 0x40;

// What a card dialog hands the worker when it arms it: copies of everything the operation
// needs, so that nothing the worker uses can change or go away under it.
struct TCardJob {
    std::uint32_t Operation = 0;
    std::optional<TSecProfile> SourceProfile;
    std::optional<TSecProfile> TargetProfile;  // the second profile of a master card or a move
    // The number to write; for a move, the number taken from the register for a card known
    // by its serial.
    std::int64_t CardNumber = 0;
    std::int32_t MasterFlag = 0;  // stored with the card in the register
    // A card check: the profiles whose keys are tried, each on its own sector.
    std::vector<TSecProfile> Profiles;
    // A repair of one card: every other card is left alone.
    std::optional<std::int64_t> OnlySerial;
};

// Names one arming of the worker; every outcome carries the id of the job it belongs to.
using TJobId = std::uint64_t;

}  // namespace vantel
