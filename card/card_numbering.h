#pragma once

#include "store/card_claims.h"
#include "store/card_journal.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantel {

class TProfileDatabase;

// What a step of the numbering came to, for the dialog to tell.
struct TNumberingStep {
    // The register took the step: the card's row committed, the claim made or bound.
    bool Done = false;
    // The claimed number the dialog's next card is to be written with; none when the register
    // gave none, and then no numbered card may be written until Claim succeeds.
    std::optional<std::int64_t> Next;
    // Why the register refused, in the operator's words; empty when it did not or gave no
    // words of its own.
    QString Failure;
    // Only the register's server did not answer: the same step may be taken once it does.
    bool ServerLost = false;
    // The register refused the card because its profile is gone (deleted at another station).
    bool ProfileGone = false;
};

// Keeps a card dialog to the rule that a number is on one card, and that a card written with
// a number is always in the register or claimed for that card. The number the dialog shows is
// claimed before any card is written with it; a write that may have left it on a card binds
// the claim to that card; a proven card turns it into the card's row, with the next number
// claimed in the same commit; and it goes back only when no card can carry it. A claim whose
// number may be on a card is never given back: where the register refused to bind it, the
// binding is tried again at every later step, and the claim stays in any case. No step throws.
class TCardNumbering {
public:
    explicit TCardNumbering(TProfileDatabase& db) : db_(db) {}
    TCardNumbering(const TCardNumbering&) = delete;
    TCardNumbering& operator=(const TCardNumbering&) = delete;

    // Claims a number for the next card unless one is held.
    TNumberingStep Claim();
    const std::optional<std::int64_t>& Held() const { return held_; }
    bool Holds(std::int64_t number) const { return held_ == number; }

    // A card proved what was written: its row, its journal row and, with claimNext, the claim
    // for the next card, in one commit; a held claim the card did not take then goes back.
    // Refused, the number stays claimed for this very card and sector.
    TNumberingStep RegisterWritten(const TWrittenCard& card, bool claimNext,
                                   const TJournalEntry& journal);
    // The same for a card moved to another profile; card.Claimed is the held number the move
    // wrote, card.TargetNumber what its target number block holds.
    TNumberingStep RegisterMoved(const TMovedCard& card, bool claimNext,
                                 const TJournalEntry& journal);
    // A write cut off after the held number's block was sent: the card may carry it, so the
    // claim is bound to the card and sector, and with renew the next card gets a new number.
    // Done is false when the register did not take the binding.
    TNumberingStep MayCarry(std::int64_t number, std::int64_t serial, std::uint8_t sector,
                            bool renew);
    // The number block of the card's sector holds this number while the register does not
    // list it there: the number is claimed for that card and sector, a held claim of it too.
    TNumberingStep Carries(std::int64_t number, std::int64_t serial, std::uint8_t sector,
                           bool renew);
    // The dialog writes no more cards with the held number: no card got it, so it goes back.
    void Release();

private:
    // A claim that must name its card.
    struct Binding {
        std::int64_t Number = 0;
        std::int64_t Serial = 0;
        std::uint8_t Sector = 0;
        bool Carries = false;  // the number block holds it, not only may
    };
    // Binds, or keeps the binding to be tried again.
    bool Bind(const Binding& binding);
    void BindLeftOnes();
    // The step, with the number for the next card claimed when asked and none is held.
    TNumberingStep WithNext(TNumberingStep step, bool renew);

    TProfileDatabase& db_;
    std::optional<std::int64_t> held_;
    std::vector<Binding> unbound_;
};

}  // namespace vantel
