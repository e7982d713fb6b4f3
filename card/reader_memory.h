#pragma once

#include "card/reader_library.h"

#include <array>
#include <cstdint>

namespace vantel {

class TSecProfile;

// Statuses of the reader-memory operations.
inline constexpr ReaderStatus kNoCardInField = -1;
inline constexpr ReaderStatus kStoredKeyAuthFailed = -4;
inline constexpr ReaderStatus kReaderNotActivated = -6;
inline constexpr ReaderStatus kReaderMemoryWriteFailed = -15;
inline constexpr ReaderStatus kReaderMemoryReadFailed = -18;
// The stored key opened the sector but the number block could not be read.
inline constexpr ReaderStatus kCardBlockReadFailed = -19;

// Where the reader keeps the activated profile: marker, low byte of the Id, sector, 0.
inline constexpr std::uint16_t kReaderProfileRecordAddress = 112;
inline constexpr std::uint8_t kReaderProfileMarker = 0x77;
inline constexpr std::uint8_t kReaderKeySlot = 0;

// What the last successful protected read found.
struct ProtectedReadResult {
    std::array<std::uint8_t, 8> Uid{};
    std::uint32_t UidLength = 0;
    std::array<std::uint8_t, 8> ProtectedNumber{};
    std::int32_t ProtectedLength = 0;
};

// Stores the profile's Key A in the reader's key slot 0 and the profile record after it, and
// reads the record back. Returns 0 or kReaderMemoryWriteFailed.
ReaderStatus ActivateReader(TReaderLibrary& lib, const TSecProfile& profile);

// Reads the number block of the card in the field with the key and sector the reader holds.
// Returns 0, kNoCardInField, kStoredKeyAuthFailed, kReaderNotActivated,
// kReaderMemoryReadFailed or kCardBlockReadFailed. Uid and UidLength are set as soon as a
// card is activated; the number only on success. The card is always halted.
ReaderStatus ReadProtectedNumber(TReaderLibrary& lib, ProtectedReadResult& result);

}  // namespace vantel
