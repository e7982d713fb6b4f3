#pragma once

#include <cstdint>
#include <optional>

namespace vantel {

class TProfileDatabase;

// The card number a dialog holds claimed in the register for the next card it writes, so
// that no other card gets it while it is on its way to a card.
class TClaimedNumber {
public:
    explicit TClaimedNumber(TProfileDatabase& db) : db_(db) {}

    // Claims a number for the next card. Throws StoreError.
    std::int64_t Claim();
    const std::optional<std::int64_t>& Held() const { return held_; }
    bool Holds(std::int64_t number) const { return held_ == number; }
    // The register has turned the claim into a card's row (or given it back), and may have
    // claimed the next number in the same commit.
    void Replace(std::optional<std::int64_t> next) { held_ = next; }
    // A write of the held number may have reached this card, which is not registered: the
    // claim stays, bound to the card, and the next card needs a fresh number. False when the
    // register failed; the claim then stays as it was.
    bool BindAndRenew(std::int64_t serial, std::uint8_t sector);
    // Gives the held claim back: no card got it.
    void Release();

private:
    TProfileDatabase& db_;
    std::optional<std::int64_t> held_;
};

}  // namespace vantel
