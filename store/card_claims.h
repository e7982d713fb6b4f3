#pragma once

#include "store/store_error.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vantel {

// A card number taken for a card about to be written with it, so that no other card gets it.
// Registering the card turns the claim into its row. A claim is bound to a card (its serial and
// the sector whose number block got the number) once a write of the number may have reached
// that card without the card being registered; a claim left by a crash stays until the
// operator resolves it.
struct TCardClaim {
    std::int64_t CardNumber = 0;
    std::optional<std::int64_t> Serial;
    std::optional<std::uint8_t> Sector;
    QString Date;
    QString Station;
};

// A card just written with a number block (or, for a profile known by serials, with none).
struct TWrittenCard {
    std::int32_t ProfileId = 0;
    std::int32_t Master = 0;
    std::int64_t Serial = 0;
    std::int64_t CardNumber = 0;  // as registered: 0 for a profile known by serials
    std::uint8_t Sector = 0;
    bool NumberWritten = true;  // the number block of Sector now holds CardNumber
};

// One register row of a card, as the card check compares it with the card.
struct TRegisteredCard {
    std::int32_t ProfileId = 0;
    std::int32_t Master = 0;
    std::int64_t CardNumber = 0;
};

// A card moved from one profile's sector to another's.
struct TMovedCard {
    std::int32_t SourceProfileId = 0;
    std::int32_t TargetProfileId = 0;
    std::int64_t Serial = 0;
    std::int64_t CardNumber = 0;  // as registered: 0 for a target known by serials
    // The number the move took from the register (a card known by its serial has none).
    std::optional<std::int64_t> Claimed;
    std::uint8_t SourceSector = 0;
    std::uint8_t TargetSector = 0;
    bool SourceNumberCleared = false;
    // What the target number block now holds, when the move wrote it.
    std::optional<std::int64_t> TargetNumber;
};

// The numbers a register file holds that a copy about to replace it lacks: those of cards
// registered after the copy was made, and those only claimed since.
struct TNumbersAfterCopy {
    std::int64_t Cards = 0;
    std::int64_t Claims = 0;
};

// What a register write did: whether it was committed (else why not), and the number it
// claimed for the next card when asked to.
struct [[nodiscard]] TRegisterResult {
    bool Committed = false;
    std::optional<std::int64_t> NextClaim;
    std::optional<StoreError> Failure;
};

}  // namespace vantel
