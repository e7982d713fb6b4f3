#include "readers/simulated/simulated_reader.h"

#include "readers/simulated/key_coding.h"
#include "readers/simulated/mifare_access.h"
#include "readers/simulated/reader_status.h"

#include <QFile>
#include <algorithm>
#include <thread>

namespace vantel {

using namespace sim_status;

namespace {

constexpr int kKeyABytes = 0;
constexpr int kAccessBytes = 6;
constexpr int kKeyBBytes = 10;

bool IsAuthMode(std::uint8_t mode) {
    return mode == TReaderLibrary::kAuthKeyA || mode == TReaderLibrary::kAuthKeyB;
}

std::optional<SectorConditions> ConditionsOfTrailer(const TReaderLibrary::Block& trailer) {
    return DecodeAccessBytes(trailer[6], trailer[7], trailer[8]);
}

// Where Key B may be read it is plain data: a session opened with it gets no memory access.
bool RefusedForKeyB(const SectorConditions& conditions, bool keyB) {
    return keyB && KeyBReadable(conditions[3]);
}

bool SameBytes(const TReaderLibrary::Block& a, const TReaderLibrary::Block& b, int first,
               int count) {
    return std::equal(a.begin() + first, a.begin() + first + count, b.begin() + first);
}

}  // namespace

TSimulatedReader::TSimulatedReader(const QString& stateDir, const TSimulatedReaderSetup& setup)
    : folder_(stateDir),
      timing_(setup.timing),
      tearing_(setup.tearing),
      memoryPath_(stateDir + QStringLiteral("/reader.json")) {
    if (!folder_.EnsureFolders(&stateError_)) {
        return;
    }
    if (QFile::exists(memoryPath_)) {
        auto memory = ReadReaderState(memoryPath_, &stateError_);
        if (!memory) {
            return;
        }
        memory_ = *memory;
    } else if (!WriteReaderState(memoryPath_, memory_, &stateError_)) {
        return;
    }
    usable_ = true;
}

std::unique_ptr<TSimulatedReader> TSimulatedReader::FromOptionsFile(const QString& stateDir) {
    const SimulatorOptionsFile file = ReadSimulatorOptions(stateDir);
    TSimulatedReaderSetup setup;
    if (file.options.timing == SimulatorTiming::Realistic) {
        setup.timing = TSimulatedReaderTiming::Realistic();
    }
    setup.tearing = file.options.tearing;
    auto reader = std::make_unique<TSimulatedReader>(stateDir, setup);
    reader->optionsProblem_ = file.problem;
    return reader;
}

void TSimulatedReader::Delay(std::chrono::microseconds duration) {
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}

std::uint32_t TSimulatedReader::Serial() const {
    std::lock_guard lock(mutex_);
    return usable_ ? memory_.serial : 0;
}

QString TSimulatedReader::StateError() const {
    std::lock_guard lock(mutex_);
    return stateError_;
}

QString TSimulatedReader::OptionsProblem() const {
    std::lock_guard lock(mutex_);
    return optionsProblem_;
}

// --- Reader ---------------------------------------------------------------------------------

ReaderStatus TSimulatedReader::Mf500StartEnumerate() {
    std::lock_guard lock(mutex_);
    if (!usable_) {
        return kNoReader;
    }
    enumerating_ = true;
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500EnumerateNext(std::uint32_t& serial) {
    std::lock_guard lock(mutex_);
    if (!enumerating_) {
        return kNoReader;
    }
    enumerating_ = false;  // there is one reader
    serial = memory_.serial;
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500InterfaceOpen(std::uint32_t interfaceType,
                                                  std::uint32_t serial) {
    std::lock_guard lock(mutex_);
    if (interfaceType != kInterfaceUsb) {
        return kBadArgument;
    }
    if (!usable_ || serial != memory_.serial) {
        return kNoReader;
    }
    if (open_) {
        return kAlreadyOpen;
    }
    open_ = true;
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500PcdConfig() {
    std::lock_guard lock(mutex_);
    return open_ ? kOk : kNotOpen;
}

ReaderStatus TSimulatedReader::Mf500InterfaceClose() {
    std::lock_guard lock(mutex_);
    if (!open_) {
        return kNotOpen;
    }
    open_ = false;
    // The field goes off: a card lying on the reader powers down and starts afresh.
    if (card_) {
        card_->state = PiccState::Idle;
        card_->authSector.reset();
    }
    return kOk;
}

// --- Cards ----------------------------------------------------------------------------------

ReaderStatus TSimulatedReader::BeginCardCommand() {
    if (!open_) {
        return kNotOpen;
    }
    if (leaveAfter_ == 0) {
        leaveAfter_ = -1;
        card_.reset();
        folder_.TakeCard();
    } else if (leaveAfter_ > 0) {
        --leaveAfter_;
    }
    FollowField();
    return kOk;
}

void TSimulatedReader::FollowField() {
    const FieldFileStamp stamp = folder_.FieldStamp();
    if (stamp == fieldStamp_) {
        return;
    }
    fieldStamp_ = stamp;
    const FieldContents field = folder_.ReadField();
    if (card_ && card_->name == field.cardName && card_->presentation == field.presentation) {
        return;
    }
    card_.reset();  // the card that was there left the field
    if (field.cardName.isEmpty()) {
        return;
    }
    if (auto image = folder_.LoadCard(field.cardName)) {
        card_ = FieldCard{field.cardName, field.presentation, *image, PiccState::Idle, {}, false};
    }
}

TSimulatedReader::FieldCard* TSimulatedReader::SelectedCard() {
    if (!card_ || card_->state != PiccState::Selected) {
        return nullptr;
    }
    return &*card_;
}

ReaderStatus TSimulatedReader::Mf500PiccActivateIdle(std::uint8_t baudRate,
                                                     std::array<std::uint8_t, 2>& atq,
                                                     std::array<std::uint8_t, 1>& sak, Uid& uid,
                                                     std::uint8_t& uidLength) {
    Delay(timing_.activate);
    std::lock_guard lock(mutex_);
    uidLength = 0;
    if (const ReaderStatus status = BeginCardCommand(); status != kOk) {
        return status;
    }
    if (baudRate != 0) {
        return kBadArgument;
    }
    if (!card_ || card_->state == PiccState::Halted) {
        return kNoCard;
    }
    card_->state = PiccState::Selected;
    card_->authSector.reset();
    const std::vector<std::uint8_t> cardUid = card_->image.Uid();
    const bool large = card_->image.Size() == CardSize::Classic4K;
    const bool doubleSize = cardUid.size() == 7;
    atq = {static_cast<std::uint8_t>((large ? 0x02 : 0x04) | (doubleSize ? 0x40 : 0)), 0x00};
    sak = {static_cast<std::uint8_t>(large ? 0x18 : 0x08)};
    uid.fill(0);
    std::copy(cardUid.begin(), cardUid.end(), uid.begin());
    uidLength = static_cast<std::uint8_t>(cardUid.size());
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500HostCodeKey(const Key& key, CodedKey& coded) {
    // Runs on the host; needs no reader.
    coded = CodeKey(key);
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500PiccAuthKey(std::uint8_t authMode, const UidRef& uid,
                                                const CodedKey& coded, std::uint8_t block) {
    Delay(timing_.authenticate);
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = BeginCardCommand(); status != kOk) {
        return status;
    }
    const std::optional<Key> key = DecodeKey(coded);
    if (!IsAuthMode(authMode) || !key) {
        return kBadArgument;
    }
    return Authenticate(authMode == kAuthKeyB, uid, key, block);
}

ReaderStatus TSimulatedReader::Mf500PiccAuthE2(std::uint8_t authMode, const UidRef& uid,
                                               std::uint8_t keySlot, std::uint8_t block) {
    Delay(timing_.authenticate);
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = BeginCardCommand(); status != kOk) {
        return status;
    }
    if (!IsAuthMode(authMode) || keySlot >= TReaderState::kKeySlots) {
        return kBadArgument;
    }
    const bool keyB = authMode == kAuthKeyB;
    return Authenticate(keyB, uid, (keyB ? memory_.keysB : memory_.keysA)[keySlot], block);
}

ReaderStatus TSimulatedReader::Authenticate(bool keyB, const UidRef& uid,
                                            const std::optional<Key>& key, std::uint8_t block) {
    FieldCard* card = SelectedCard();
    if (card == nullptr) {
        return kNoCard;
    }
    card->authSector.reset();
    if (block >= card->image.BlockCount()) {
        return kBadArgument;
    }
    if (uid != UidReferenceOf(card->image.Uid())) {
        return kAuthError;
    }
    const int sector = SectorOfBlock(block);
    const Block trailer = card->image.ReadBlock(TrailerBlockOfSector(sector));
    const auto conditions = ConditionsOfTrailer(trailer);
    if (!conditions) {
        return kInvalidAccessBits;
    }
    if (!key ||
        !std::equal(key->begin(), key->end(), trailer.begin() + (keyB ? kKeyBBytes : kKeyABytes))) {
        return kAuthError;
    }
    card->authSector = sector;
    card->authKeyB = keyB;
    return kOk;
}

// A read or write needs a selected card authenticated for the block's sector.
ReaderStatus TSimulatedReader::BeginBlockCommand(std::uint8_t block, FieldCard*& selected) {
    if (const ReaderStatus status = BeginCardCommand(); status != kOk) {
        return status;
    }
    selected = SelectedCard();
    if (selected == nullptr) {
        return kNoCard;
    }
    FieldCard& card = *selected;
    if (block >= card.image.BlockCount()) {
        card.authSector.reset();
        return kBadArgument;
    }
    if (card.authSector != SectorOfBlock(block)) {
        card.authSector.reset();
        return kNotAuthenticated;
    }
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500PiccRead(std::uint8_t block, Block& data) {
    Delay(timing_.read);
    std::lock_guard lock(mutex_);
    FieldCard* card = nullptr;
    if (const ReaderStatus status = BeginBlockCommand(block, card); status != kOk) {
        return status;
    }
    const int sector = SectorOfBlock(block);
    const Block trailer = card->image.ReadBlock(TrailerBlockOfSector(sector));
    const auto conditions = ConditionsOfTrailer(trailer);
    if (!conditions) {
        card->authSector.reset();
        return kInvalidAccessBits;
    }
    if (RefusedForKeyB(*conditions, card->authKeyB)) {
        card->authSector.reset();
        return kAccessDenied;
    }
    const int group = AccessGroupOfBlock(block);
    if (group != 3) {
        if (!Allows(DataBlockRightsFor((*conditions)[group]).read, card->authKeyB)) {
            card->authSector.reset();
            return kAccessDenied;
        }
        data = card->image.ReadBlock(block);
        return kOk;
    }
    // A trailer always reads; what may not be read comes back as zeros (Key A never reads).
    const TrailerRights rights = TrailerRightsFor((*conditions)[3]);
    data = trailer;
    std::fill_n(data.begin() + kKeyABytes, 6, 0);
    if (!Allows(rights.accessRead, card->authKeyB)) {
        std::fill_n(data.begin() + kAccessBytes, 4, 0);
    }
    if (!Allows(rights.keyBRead, card->authKeyB)) {
        std::fill_n(data.begin() + kKeyBBytes, 6, 0);
    }
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500PiccWrite(std::uint8_t block, const Block& data) {
    Delay(timing_.write);
    std::lock_guard lock(mutex_);
    FieldCard* card = nullptr;
    if (const ReaderStatus status = BeginBlockCommand(block, card); status != kOk) {
        return status;
    }
    if (block == 0) {  // the manufacturer block
        card->authSector.reset();
        return kAccessDenied;
    }
    const int group = AccessGroupOfBlock(block);
    if (group == 3) {
        return WriteTrailer(*card, block, data);
    }
    const auto conditions =
        ConditionsOfTrailer(card->image.ReadBlock(TrailerBlockOfSector(SectorOfBlock(block))));
    if (!conditions) {
        card->authSector.reset();
        return kInvalidAccessBits;
    }
    if (RefusedForKeyB(*conditions, card->authKeyB) ||
        !Allows(DataBlockRightsFor((*conditions)[group]).write, card->authKeyB)) {
        card->authSector.reset();
        return kAccessDenied;
    }
    return StoreBlock(*card, block, data);
}

// Each part of a trailer (Key A, access bytes with byte 9, Key B) has its own write right.
// A part written unchanged needs no right; changing a part without the right refuses the whole
// write. Access bytes whose inverted copies do not match would leave the sector unusable on a
// real card, so they are refused outright.
ReaderStatus TSimulatedReader::WriteTrailer(FieldCard& card, int block, const Block& data) {
    const Block stored = card.image.ReadBlock(block);
    const auto conditions = ConditionsOfTrailer(stored);
    if (!conditions || !ConditionsOfTrailer(data)) {
        card.authSector.reset();
        return kInvalidAccessBits;
    }
    const TrailerRights rights = TrailerRightsFor((*conditions)[3]);
    const bool keyB = card.authKeyB;
    const bool allowed =
        !RefusedForKeyB(*conditions, keyB) &&
        (SameBytes(stored, data, kKeyABytes, 6) || Allows(rights.keyAWrite, keyB)) &&
        (SameBytes(stored, data, kAccessBytes, 4) || Allows(rights.accessWrite, keyB)) &&
        (SameBytes(stored, data, kKeyBBytes, 6) || Allows(rights.keyBWrite, keyB));
    if (!allowed) {
        card.authSector.reset();
        return kAccessDenied;
    }
    return StoreBlock(card, block, data);
}

ReaderStatus TSimulatedReader::StoreBlock(FieldCard& card, int block, const Block& data) {
    TCardImage changed = card.image;
    changed.WriteBlock(block, data);
    if (!folder_.SaveCard(card.name, changed)) {
        return kStorageError;
    }
    card.image = std::move(changed);
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500PiccHalt() {
    Delay(timing_.halt);
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = BeginCardCommand(); status != kOk) {
        return status;
    }
    FieldCard* card = SelectedCard();
    if (card == nullptr) {
        return kNoCard;
    }
    card->state = PiccState::Halted;
    card->authSector.reset();
    return kOk;
}

// --- Reader memory --------------------------------------------------------------------------

ReaderStatus TSimulatedReader::SaveMemory(const TReaderState& changed) {
    if (!WriteReaderState(memoryPath_, changed, nullptr)) {
        return kStorageError;
    }
    memory_ = changed;
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500PcdLoadKeyE2(std::uint8_t keyType, std::uint8_t keySlot,
                                                 const Key& key) {
    Delay(timing_.readerMemory);
    std::lock_guard lock(mutex_);
    if (!open_) {
        return kNotOpen;
    }
    const bool typeA = keyType == 0 || keyType == kAuthKeyA;
    if ((!typeA && keyType != kAuthKeyB) || keySlot >= TReaderState::kKeySlots) {
        return kBadArgument;
    }
    TReaderState changed = memory_;
    (typeA ? changed.keysA : changed.keysB)[keySlot] = key;
    return SaveMemory(changed);
}

ReaderStatus TSimulatedReader::PcdWriteE2(std::uint16_t address,
                                          std::span<const std::uint8_t> data) {
    Delay(timing_.readerMemory);
    std::lock_guard lock(mutex_);
    if (!open_) {
        return kNotOpen;
    }
    if (address + data.size() > TReaderState::kDataSize) {
        return kBadArgument;
    }
    TReaderState changed = memory_;
    std::copy(data.begin(), data.end(), changed.data.begin() + address);
    return SaveMemory(changed);
}

ReaderStatus TSimulatedReader::PcdReadE2(std::uint16_t address, std::span<std::uint8_t> data) {
    Delay(timing_.readerMemory);
    std::lock_guard lock(mutex_);
    if (!open_) {
        return kNotOpen;
    }
    if (address + data.size() > TReaderState::kDataSize) {
        return kBadArgument;
    }
    std::copy_n(memory_.data.begin() + address, data.size(), data.begin());
    return kOk;
}

// --- In-process control ---------------------------------------------------------------------

bool TSimulatedReader::CreateBlankCard(const QString& name, CardSize size,
                                       std::span<const std::uint8_t> uid, QString* error) {
    const auto image = TCardImage::Blank(size, uid);
    if (!image) {
        if (error != nullptr) {
            *error = QStringLiteral(
                "a UID has 4 or 7 bytes, and a 7-byte UID's byte 4 must not "
                "be the XOR of bytes 0..3");
        }
        return false;
    }
    return folder_.CreateCard(name, *image, error);
}

bool TSimulatedReader::PutCard(const QString& name, QString* error) {
    std::lock_guard lock(mutex_);
    return folder_.PutCard(name, error);
}

bool TSimulatedReader::TakeCard(QString* error) {
    std::lock_guard lock(mutex_);
    return folder_.TakeCard(error);
}

void TSimulatedReader::LeaveFieldAfter(int commands) {
    std::lock_guard lock(mutex_);
    leaveAfter_ = std::max(commands, 0);
}

void TSimulatedReader::SetTearing(TearingMode tearing) {
    std::lock_guard lock(mutex_);
    tearing_ = tearing;
}

std::optional<TReaderLibrary::Block> TSimulatedReader::CardBlock(const QString& name,
                                                                 int block) const {
    const auto image = folder_.LoadCard(name);
    if (!image || block < 0 || block >= image->BlockCount()) {
        return std::nullopt;
    }
    return image->ReadBlock(block);
}

}  // namespace vantel
