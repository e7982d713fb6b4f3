#pragma once

#include <cstdint>

namespace vantel {

// The advisory lock the stations of a shared register write under ("VANTEL" in ASCII). Stations
// take both locks through the register's own functions (scripts/postgresql/upgrade.sql), which
// hold the same keys; only the owner takes them directly.
inline constexpr std::int64_t kRegisterWriteLock = 0x56414E54454C;
// Held while a station writes the built-in profiles into an empty register.
inline constexpr std::int64_t kRegisterSetUpLock = kRegisterWriteLock + 1;

}  // namespace vantel
