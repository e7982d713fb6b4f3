#pragma once

#include "card/card_layout.h"
#include "card/reader_library.h"

#include <cstdint>
#include <functional>

namespace vantel {

class TSecProfile;

// Statuses of our own; every other failure is the reader library's status, unchanged.
// The number block read for a profile change carries a wrong check byte.
inline constexpr ReaderStatus kCheckByteMismatch = -40;
// The card register could not give the next card number.
inline constexpr ReaderStatus kCardNumberUnavailable = -41;
// A profile's sector lies outside 0..31 (a damaged or foreign database); nothing is sent.
inline constexpr ReaderStatus kSectorOutOfRange = -42;

// Each operation expects a card just activated and not yet authenticated, returns 0 or the
// status of the first call that failed, and halts the card only after its last write. A
// profile whose sector is out of range is refused before the card is touched.

// Programs a card in the transport state for the source profile.
ReaderStatus WriteCard(TReaderLibrary& lib, const TSecProfile& source,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength,
                       std::int64_t cardNumber);

// Programs a master card for the source profile that carries the target profile's keys.
ReaderStatus WriteMasterCard(TReaderLibrary& lib, const TSecProfile& source,
                             const TSecProfile& target, const TReaderLibrary::Uid& uid,
                             std::uint8_t uidLength, std::int64_t cardNumber);

// Returns the source profile's sector to the transport state.
ReaderStatus EraseCard(TReaderLibrary& lib, const TSecProfile& source,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength);

// Moves a card from the source profile's sector to the target profile's. cardNumber receives
// the card's number as soon as it is known (read from the card, or nextCardNumber() when the
// source profile identifies cards by their serial). sleep(writeDelayMs) paces the writes;
// a delay of 0 skips the pauses.
ReaderStatus ChangeCardProfile(TReaderLibrary& lib, const TSecProfile& source,
                               const TSecProfile& target, const TReaderLibrary::Uid& uid,
                               std::uint8_t uidLength, std::int64_t& cardNumber,
                               const std::function<std::int64_t()>& nextCardNumber,
                               const std::function<void(int ms)>& sleep,
                               int writeDelayMs = WriteDelayMs);

}  // namespace vantel
