#include "card/card_numbering.h"

#include "store/profile_database.h"
#include "store/store_error.h"

namespace vantel {
namespace {

// A step the register refused, with the number the dialog holds meanwhile.
TNumberingStep Refused(const std::optional<StoreError>& failure, std::optional<std::int64_t> held) {
    return {.Done = false,
            .Next = held,
            .Failure = failure ? failure->OperatorText() : QString(),
            .ServerLost = failure && failure->Unreachable(),
            .ProfileGone = failure && failure->Kind() == StoreFailure::ProfileGone};
}

}  // namespace

TNumberingStep TCardNumbering::Claim() {
    BindLeftOnes();
    if (held_) {
        return {.Done = true, .Next = held_, .Failure = {}};
    }
    const StoreWriteOf<std::int64_t> claimed = db_.Cards().ClaimCardNumber();
    if (!claimed) {
        return Refused(claimed.Failure(), std::nullopt);
    }
    held_ = claimed.Value();
    return {.Done = true, .Next = held_, .Failure = {}};
}

TNumberingStep TCardNumbering::WithNext(TNumberingStep step, bool renew) {
    if (!renew || held_) {
        step.Next = held_;
        return step;
    }
    const TNumberingStep claimed = Claim();
    step.Next = claimed.Next;
    if (!claimed.Done) {
        step.Failure = claimed.Failure;
        step.ServerLost = claimed.ServerLost;
    }
    return step;
}

TNumberingStep TCardNumbering::RegisterWritten(const TWrittenCard& card, bool claimNext,
                                               const TJournalEntry& journal) {
    BindLeftOnes();
    // Once the next card follows the register again, a claim this card did not take goes back
    // in the same commit.
    const std::optional<std::int64_t> unused =
        claimNext && !Holds(card.CardNumber) ? held_ : std::nullopt;
    const TRegisterResult result =
        db_.Cards().RegisterWrittenCard(card, unused, claimNext, journal);
    if (Holds(card.CardNumber)) {
        held_.reset();  // the card's row holds it now, or its claim names the card below
    }
    if (!result.Committed) {
        if (card.NumberWritten && card.CardNumber != 0) {
            Bind({card.CardNumber, card.Serial, card.Sector, true});
        }
        return Refused(result.Failure, held_);
    }
    if (claimNext) {
        held_ = result.NextClaim;  // the unused claim went back in the same commit
    }
    return WithNext({.Done = true, .Next = std::nullopt, .Failure = {}}, claimNext);
}

TNumberingStep TCardNumbering::RegisterMoved(const TMovedCard& card, bool claimNext,
                                             const TJournalEntry& journal) {
    BindLeftOnes();
    const TRegisterResult result = db_.Cards().RegisterMovedCard(card, claimNext, journal);
    if (card.Claimed && Holds(*card.Claimed)) {
        held_.reset();
    }
    if (!result.Committed) {
        if (card.TargetNumber) {
            Bind({*card.TargetNumber, card.Serial, card.TargetSector, true});
        }
        return Refused(result.Failure, held_);
    }
    if (claimNext) {
        held_ = result.NextClaim;
    }
    return WithNext({.Done = true, .Next = std::nullopt, .Failure = {}}, claimNext);
}

TNumberingStep TCardNumbering::MayCarry(std::int64_t number, std::int64_t serial,
                                        std::uint8_t sector, bool renew) {
    BindLeftOnes();
    if (!Holds(number)) {
        return WithNext({.Done = true, .Next = std::nullopt, .Failure = {}}, renew);
    }
    held_.reset();
    const bool bound = Bind({number, serial, sector, false});
    return WithNext({.Done = bound, .Next = std::nullopt, .Failure = {}}, renew && bound);
}

TNumberingStep TCardNumbering::Carries(std::int64_t number, std::int64_t serial,
                                       std::uint8_t sector, bool renew) {
    BindLeftOnes();
    if (Holds(number)) {
        held_.reset();
    }
    const bool bound = Bind({number, serial, sector, true});
    return WithNext({.Done = bound, .Next = std::nullopt, .Failure = {}}, renew && bound);
}

void TCardNumbering::Release() {
    BindLeftOnes();
    if (held_) {
        // Kept where the register cannot take it back: a claim too many only leaves a number
        // unused.
        (void)db_.Cards().ReleaseCardClaim(*held_);
        held_.reset();
    }
}

bool TCardNumbering::Bind(const Binding& binding) {
    TCardRegister& cards = db_.Cards();
    const bool bound =
        (binding.Carries ? cards.ClaimForCard(binding.Number, binding.Serial, binding.Sector)
                         : cards.BindCardClaim(binding.Number, binding.Serial, binding.Sector))
            .Done();
    if (!bound) {
        unbound_.push_back(binding);
    }
    return bound;
}

void TCardNumbering::BindLeftOnes() {
    std::vector<Binding> left;
    left.swap(unbound_);
    for (const Binding& binding : left) {
        Bind(binding);
    }
}

}  // namespace vantel
