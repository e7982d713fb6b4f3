#pragma once

#include "card/reader_library.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantel::storage_card {

// Pseudo-APDUs of PC/SC Part 3 for contactless storage cards, and the ATR a reader builds
// for such a card.

using Apdu = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kSuccess = 0x9000;
inline constexpr std::uint16_t kFailure = 0x6300;
inline constexpr std::uint16_t kSecurityNotSatisfied = 0x6982;
inline constexpr std::uint16_t kNotAllowed = 0x6986;
inline constexpr std::uint16_t kWrongParameters = 0x6B00;
// Wrong Le; the low byte tells the length that is right.
inline constexpr std::uint16_t kWrongLength = 0x6C00;
inline constexpr std::uint16_t kInstructionNotSupported = 0x6D00;
inline constexpr std::uint16_t kClassNotSupported = 0x6E00;

inline constexpr std::uint8_t kClass = 0xFF;
inline constexpr std::uint8_t kInsGetData = 0xCA;
inline constexpr std::uint8_t kInsLoadKey = 0x82;
inline constexpr std::uint8_t kInsGeneralAuthenticate = 0x86;
inline constexpr std::uint8_t kInsReadBinary = 0xB0;
inline constexpr std::uint8_t kInsUpdateBinary = 0xD6;

// Key structure byte (P1) of LOAD KEY: the key goes to the reader's non-volatile memory.
inline constexpr std::uint8_t kNonVolatileKey = 0x20;

Apdu GetUid();
Apdu LoadKey(std::uint8_t structure, std::uint8_t keyNumber, const TReaderLibrary::Key& key);
Apdu GeneralAuthenticate(std::uint8_t block, std::uint8_t keyType, std::uint8_t keyNumber);
Apdu ReadBinary(std::uint8_t block);
Apdu UpdateBinary(std::uint8_t block, const TReaderLibrary::Block& data);

// Card names of the PC/SC registry that this program handles.
enum class CardName : std::uint16_t { Classic1K = 0x0001, Classic4K = 0x0002 };

// The ATR of an ISO/IEC 14443 A part 3 storage card with that name.
std::vector<std::uint8_t> AtrOf(CardName name);
// The card's name when the ATR is a storage card's ATR, whatever the name.
std::optional<std::uint16_t> CardNameOfAtr(std::span<const std::uint8_t> atr);

}  // namespace vantel::storage_card
