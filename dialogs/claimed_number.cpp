#include "dialogs/claimed_number.h"

#include "store/profile_database.h"
#include "store/store_error.h"

namespace vantel {

std::int64_t TClaimedNumber::Claim() {
    Release();
    held_ = db_.ClaimCardNumber();
    return *held_;
}

bool TClaimedNumber::BindAndRenew(std::int64_t serial, std::uint8_t sector) {
    if (!held_ || !db_.BindCardClaim(*held_, serial, sector)) {
        return false;
    }
    held_.reset();
    try {
        held_ = db_.ClaimCardNumber();
    } catch (const StoreError&) {
        return false;
    }
    return true;
}

// Kept where the register cannot take it back: a claim too many only leaves a number unused.
void TClaimedNumber::Release() {
    if (held_) {
        db_.ReleaseCardClaim(*held_);
        held_.reset();
    }
}

}  // namespace vantel
