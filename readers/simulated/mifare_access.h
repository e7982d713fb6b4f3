#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vantel {

// A MIFARE Classic access condition: the bits C1 C2 C3 as the number C1*4 + C2*2 + C3,
// so 0b100 reads as the datasheet's "100".
using AccessCondition = std::uint8_t;

// Conditions of one sector: groups 0..2 of data blocks, then the trailer (index 3).
using SectorConditions = std::array<AccessCondition, 4>;

// Which keys may do something.
enum class KeySet : std::uint8_t { Never = 0, KeyA = 1, KeyB = 2, KeyAOrB = 3 };

bool Allows(KeySet set, bool keyB);

struct DataBlockRights {
    KeySet read;
    KeySet write;
};

struct TrailerRights {
    KeySet keyARead;
    KeySet keyAWrite;
    KeySet accessRead;
    KeySet accessWrite;
    KeySet keyBRead;
    KeySet keyBWrite;
};

// Decodes trailer bytes 6..8; nothing when the inverted copies do not match.
std::optional<SectorConditions> DecodeAccessBytes(std::uint8_t byte6, std::uint8_t byte7,
                                                  std::uint8_t byte8);
std::array<std::uint8_t, 3> EncodeAccessBytes(const SectorConditions& conditions);

// The datasheet's tables for data blocks (read/write only; no value operations here) and
// for the sector trailer.
DataBlockRights DataBlockRightsFor(AccessCondition condition);
TrailerRights TrailerRightsFor(AccessCondition condition);

// Where Key B may be read it is plain data: the card accepts it for authentication but then
// refuses every read and write of that session.
bool KeyBReadable(AccessCondition trailerCondition);

}  // namespace vantel
