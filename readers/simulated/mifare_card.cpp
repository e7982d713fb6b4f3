#include "readers/simulated/mifare_card.h"

#include "readers/simulated/mifare_access.h"
#include "readers/simulated/reader_status.h"

#include <algorithm>

namespace vantel {

using namespace sim_status;

namespace {

constexpr int kKeyABytes = 0;
constexpr int kAccessBytes = 6;
constexpr int kKeyBBytes = 10;

std::optional<SectorConditions> ConditionsOfTrailer(const TMifareCard::Block& trailer) {
    return DecodeAccessBytes(trailer[6], trailer[7], trailer[8]);
}

// Where Key B may be read it is plain data: a session opened with it gets no memory access.
bool RefusedForKeyB(const SectorConditions& conditions, bool keyB) {
    return keyB && KeyBReadable(conditions[3]);
}

bool SameBytes(const TMifareCard::Block& a, const TMifareCard::Block& b, int first, int count) {
    return std::equal(a.begin() + first, a.begin() + first + count, b.begin() + first);
}

}  // namespace

TMifareCard::TMifareCard(TCardImage image) : image_(std::move(image)) {}

std::array<std::uint8_t, 2> TMifareCard::Atqa() const {
    return ClassicAtqa(image_.Size() == CardSize::Classic4K, image_.Uid().size() == 7);
}

std::uint8_t TMifareCard::Sak() const {
    return ClassicSak(image_.Size() == CardSize::Classic4K);
}

bool TMifareCard::ActivateIdle() {
    if (state_ == State::Halted) {
        return false;
    }
    state_ = State::Selected;
    authSector_.reset();
    return true;
}

ReaderStatus TMifareCard::Refuse(ReaderStatus status) {
    state_ = State::Idle;
    authSector_.reset();
    return status;
}

ReaderStatus TMifareCard::Authenticate(bool keyB, const UidRef& uid, const std::optional<Key>& key,
                                       int block) {
    if (!IsSelected()) {
        return kNoCard;
    }
    authSector_.reset();
    if (block < 0 || block >= image_.BlockCount()) {
        return Refuse(kBadArgument);
    }
    if (uid != UidReferenceOf(image_.Uid())) {
        return Refuse(kAuthError);
    }
    // The keys of a blocked sector still authenticate; its memory stays closed.
    const int sector = SectorOfBlock(block);
    const Block trailer = image_.ReadBlock(TrailerBlockOfSector(sector));
    if (!key ||
        !std::equal(key->begin(), key->end(), trailer.begin() + (keyB ? kKeyBBytes : kKeyABytes))) {
        return Refuse(kAuthError);
    }
    authSector_ = sector;
    authKeyB_ = keyB;
    return kOk;
}

// A read or write needs a selected card authenticated for the block's sector.
ReaderStatus TMifareCard::CheckBlockCommand(int block) {
    if (!IsSelected()) {
        return kNoCard;
    }
    if (block < 0 || block >= image_.BlockCount()) {
        return Refuse(kBadArgument);
    }
    if (authSector_ != SectorOfBlock(block)) {
        return Refuse(kNotAuthenticated);
    }
    return kOk;
}

ReaderStatus TMifareCard::Read(int block, Block& data) {
    if (const ReaderStatus status = CheckBlockCommand(block); status != kOk) {
        return status;
    }
    const Block trailer = image_.ReadBlock(TrailerBlockOfSector(SectorOfBlock(block)));
    const auto conditions = ConditionsOfTrailer(trailer);
    if (!conditions) {
        return Refuse(kInvalidAccessBits);
    }
    if (RefusedForKeyB(*conditions, authKeyB_)) {
        return Refuse(kAccessDenied);
    }
    const int group = AccessGroupOfBlock(block);
    if (group != 3) {
        if (!Allows(DataBlockRightsFor((*conditions)[group]).read, authKeyB_)) {
            return Refuse(kAccessDenied);
        }
        data = image_.ReadBlock(block);
        return kOk;
    }
    // A trailer always reads; what may not be read comes back as zeros (Key A never reads).
    const TrailerRights rights = TrailerRightsFor((*conditions)[3]);
    data = trailer;
    std::fill_n(data.begin() + kKeyABytes, 6, 0);
    if (!Allows(rights.accessRead, authKeyB_)) {
        std::fill_n(data.begin() + kAccessBytes, 4, 0);
    }
    if (!Allows(rights.keyBRead, authKeyB_)) {
        std::fill_n(data.begin() + kKeyBBytes, 6, 0);
    }
    return kOk;
}

ReaderStatus TMifareCard::Write(int block, const Block& data, const Persist& persist,
                                TWriteLies* lies) {
    if (const ReaderStatus status = CheckBlockCommand(block); status != kOk) {
        return status;
    }
    if (block == 0) {  // the manufacturer block
        return Refuse(kAccessDenied);
    }
    const int group = AccessGroupOfBlock(block);
    if (group == 3) {
        return WriteTrailer(block, data, persist, lies);
    }
    const auto conditions =
        ConditionsOfTrailer(image_.ReadBlock(TrailerBlockOfSector(SectorOfBlock(block))));
    if (!conditions) {
        return Refuse(kInvalidAccessBits);
    }
    if (RefusedForKeyB(*conditions, authKeyB_) ||
        !Allows(DataBlockRightsFor((*conditions)[group]).write, authKeyB_)) {
        return Refuse(kAccessDenied);
    }
    return Store(block, data, persist, lies);
}

// Each part of a trailer (Key A, access bytes with byte 9, Key B) has its own write right.
// A part written unchanged needs no right; changing a part without the right refuses the whole
// write. The card does not check the new access bytes: wrong ones block the sector for good.
ReaderStatus TMifareCard::WriteTrailer(int block, const Block& data, const Persist& persist,
                                       TWriteLies* lies) {
    const Block stored = image_.ReadBlock(block);
    const auto conditions = ConditionsOfTrailer(stored);
    if (!conditions) {
        return Refuse(kInvalidAccessBits);
    }
    const TrailerRights rights = TrailerRightsFor((*conditions)[3]);
    const bool keyB = authKeyB_;
    const bool allowed =
        !RefusedForKeyB(*conditions, keyB) &&
        (SameBytes(stored, data, kKeyABytes, 6) || Allows(rights.keyAWrite, keyB)) &&
        (SameBytes(stored, data, kAccessBytes, 4) || Allows(rights.accessWrite, keyB)) &&
        (SameBytes(stored, data, kKeyBBytes, 6) || Allows(rights.keyBWrite, keyB));
    if (!allowed) {
        return Refuse(kAccessDenied);
    }
    return Store(block, data, persist, lies);
}

ReaderStatus TMifareCard::Store(int block, const Block& data, const Persist& persist,
                                TWriteLies* lies) {
    if (lies != nullptr && lies->NextWriteLies()) {
        lies->WriteAnswered();
        return kOk;
    }
    TCardImage changed = image_;
    changed.WriteBlock(block, data);
    if (persist && !persist(changed)) {
        return kStorageError;  // not done, so it takes no turn
    }
    image_ = std::move(changed);
    if (lies != nullptr) {
        lies->WriteAnswered();
    }
    return kOk;
}

ReaderStatus TMifareCard::Halt() {
    if (!IsSelected()) {
        return kNoCard;
    }
    state_ = State::Halted;
    authSector_.reset();
    return kOk;
}

void TMifareCard::PowerCycle() {
    state_ = State::Idle;
    authSector_.reset();
}

}  // namespace vantel
