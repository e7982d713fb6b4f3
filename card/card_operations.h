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
// A profile's sector lies outside 0..31 (a damaged or foreign database); nothing is sent.
inline constexpr ReaderStatus kSectorOutOfRange = -42;
// A block read back after it was written holds something else.
inline constexpr ReaderStatus kReadBackMismatch = -43;

// The writes an operation sent to the card. After a failure they tell what the card may now
// hold: a number block written may carry its number, and a move whose target trailer was
// written may have left the card with both profiles.
struct TCardWrites {
    bool Any = false;
    bool NumberBlock = false;     // the number block of the sector written (a move's target)
    bool TargetTrailer = false;   // a move: the target sector's trailer
    bool TargetVerified = false;  // a move: the target sector opened with its new Key A
    bool SourceCleared = false;   // a move: the source sector's clearing began
};

// Each operation expects a card just activated and not yet authenticated, returns 0 or the
// status of the first call that failed, and halts the card only after its last write. A
// profile whose sector is out of range is refused before the card is touched. writes, when
// given, receives the writes sent.

// Programs a card in the transport state for the source profile; its number block (for a
// profile known by serials) and master data block are cleared, whatever a write cut off
// there left.
ReaderStatus WriteCard(TReaderLibrary& lib, const TSecProfile& source,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength,
                       std::int64_t cardNumber, TCardWrites* writes = nullptr);

// Programs a master card for the source profile that carries the target profile's keys.
ReaderStatus WriteMasterCard(TReaderLibrary& lib, const TSecProfile& source,
                             const TSecProfile& target, const TReaderLibrary::Uid& uid,
                             std::uint8_t uidLength, std::int64_t cardNumber,
                             TCardWrites* writes = nullptr);

// Returns the source profile's sector to the transport state.
ReaderStatus EraseCard(TReaderLibrary& lib, const TSecProfile& source,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength,
                       TCardWrites* writes = nullptr);

// Moves a card from the source profile's sector to the target profile's, so that it holds at
// least one valid credential at every moment: in another sector the source Key B is proven,
// the target is written (number block, trailer), opened with the target Key A and its number
// block read back, and only then the source cleared; in the same sector the target number block, a
// cleared master data block and the target trailer are written in place under the source Key B.
// cardNumber gives the number for a card known by its serial (taken from the register by the
// caller); otherwise it receives the number read from the card. sleep(writeDelayMs) paces the
// writes; a delay of 0 skips the pauses.
ReaderStatus ChangeCardProfile(TReaderLibrary& lib, const TSecProfile& source,
                               const TSecProfile& target, const TReaderLibrary::Uid& uid,
                               std::uint8_t uidLength, std::int64_t& cardNumber,
                               const std::function<void(int ms)>& sleep,
                               int writeDelayMs = WriteDelayMs, TCardWrites* writes = nullptr);

}  // namespace vantel
