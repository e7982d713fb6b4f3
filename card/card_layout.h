#pragma once

#include "card/reader_library.h"
#include "store/sec_profile.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vantel {

using CardBlock = TReaderLibrary::Block;

// Blank cards are opened and erased cards left with the factory key.
inline constexpr std::uint64_t DefaultTransportKey = kFactoryCardKey;
// Pause between the steps of a profile change, so the card settles between writes.
inline constexpr int WriteDelayMs = 20;

// A profile's sector must lie in the 1K card's 32 four-block sectors; the layout's block
// arithmetic means nothing beyond them.
inline constexpr std::uint8_t kLastProfileSector = 31;
constexpr bool SectorInRange(std::uint8_t sector) {
    return sector <= kLastProfileSector;
}

// Access bytes 6..9 of a trailer: data blocks read with A or B and written with B only,
// keys written with B (profile); everything with Key A (the factory's transport setting).
inline constexpr std::array<std::uint8_t, 4> kProfileAccessBytes{0x78, 0x77, 0x88, 0x69};
inline constexpr std::array<std::uint8_t, 4> kTransportAccessBytes{0xFF, 0x07, 0x80, 0x69};
inline constexpr std::uint8_t kMasterCheckSeed = 0xA5;

// The four blocks of a sector: number, master data, unused, trailer.
constexpr std::uint8_t NumberBlockOf(std::uint8_t sector) {
    return static_cast<std::uint8_t>(4 * sector);
}
constexpr std::uint8_t MasterDataBlockOf(std::uint8_t sector) {
    return static_cast<std::uint8_t>(4 * sector + 1);
}
constexpr std::uint8_t TrailerBlockOf(std::uint8_t sector) {
    return static_cast<std::uint8_t>(4 * sector + 3);
}

// A 48-bit key as 6 bytes, most significant first.
TReaderLibrary::Key KeyBytes(std::uint64_t key);
// The low 32 bits of a card number, least significant byte first.
std::array<std::uint8_t, 4> CardNumberBytes(std::int64_t number);
// Bytes 0..3 of a number block read back as an unsigned 32-bit number.
std::int64_t CardNumberFromBlock(const CardBlock& block);
// XOR of bytes 0..3: the check byte 4 of a number block.
std::uint8_t NumberCheck(const CardBlock& block);

CardBlock UserNumberBlock(std::int64_t number);
CardBlock MasterNumberBlock(std::int64_t number);
// Whether a number block carries the master card's mark.
bool IsMasterNumberBlock(const CardBlock& block);
CardBlock ClearedBlock();
// Keys and sector of the profile a master card moves the door readers to.
CardBlock MasterDataBlock(const TSecProfile& target);
struct TMasterData {
    std::uint64_t KeyA = 0;
    std::uint64_t KeyB = 0;
    std::uint8_t Sector = 0;
};
// What a master data block names; nothing when its check byte does not match.
std::optional<TMasterData> MasterDataFromBlock(const CardBlock& block);
CardBlock ProfileTrailer(const TSecProfile& profile);
CardBlock TransportTrailer();

// The UID read as a little-endian integer, first byte least significant (at most 7 bytes).
std::int64_t CardSerialFromUid(const TReaderLibrary::Uid& uid, std::uint8_t uidLength);

}  // namespace vantel
