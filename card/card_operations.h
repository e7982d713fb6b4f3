#pragma once

#include "card/card_layout.h"
#include "card/reader_library.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace vantel {

class TSecProfile;

// Statuses of our own; every other failure is the reader library's status, unchanged.
// The number block read for a profile change carries a wrong check byte.
inline constexpr ReaderStatus kCheckByteMismatch = -40;
// A profile's sector lies outside 0..31 (a damaged or foreign database); nothing is sent.
inline constexpr ReaderStatus kSectorOutOfRange = -42;
// A block read back after it was written holds something else.
inline constexpr ReaderStatus kReadBackMismatch = -43;

// What the read-back after an operation's writes found: the card answered every write as done,
// yet it does not hold what they wrote (a torn write, a weak card, a card that lies).
struct TReadBackFault {
    enum class Check {
        Opens,       // the sector does not open with the key it must now have
        Reads,       // a block written cannot be read back
        Holds,       // a block holds something else than was written
        AccessBits,  // a trailer's access bytes are not the ones written
    };
    Check What = Check::Holds;
    std::uint8_t Block = 0;     // the block authenticated on or read
    std::uint8_t KeyType = 0;   // Opens: TReaderLibrary::kAuthKeyA or kAuthKeyB
    bool TransportKey = false;  // Opens: the factory key of a sector returned to transport
    std::array<std::uint8_t, 4> AccessBytes{};  // AccessBits: the bytes written
    // Opens, Reads: the card had left the field, so what it holds is not known.
    bool CardLeft = false;
};

// The writes an operation sent to the card. After a failure they tell what the card may now
// hold: a number block written may carry its number, and a move whose target trailer was
// written may have left the card with both profiles.
struct TCardWrites {
    bool Any = false;
    bool NumberBlock = false;     // the number block of the sector written (a move's target)
    bool TargetTrailer = false;   // a move: the target sector's trailer
    bool TargetVerified = false;  // a move: the target sector opened with its new Key A
    bool SourceCleared = false;   // a move: the source sector's clearing began
    // Set when the card did not prove what was written; the status is then that of the
    // read-back, and the card must be looked at before it is trusted.
    std::optional<TReadBackFault> ReadBack;
};

// Each operation expects a card just activated and not yet authenticated, returns 0 or the
// status of the first call that failed, and halts the card only after its last write and the
// read-back that proves it: every sector written is opened again with the keys it must now
// have (Key A, and Key B of a profile's trailer, or the factory Key A of a sector returned to
// transport), and every block written and the trailer's access bytes are read back. A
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
// the target is written (number block, trailer) and proven whole, and only then the source
// cleared and proven to be in the transport state; in the same sector the target number block, a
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
