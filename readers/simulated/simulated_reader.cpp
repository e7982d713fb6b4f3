#include "readers/simulated/simulated_reader.h"

#include "readers/common/key_coding.h"
#include "readers/common/regular_file.h"
#include "readers/simulated/private_folder.h"
#include "readers/simulated/reader_status.h"

#include <QStringList>
#include <algorithm>
#include <thread>

namespace vantel {

using namespace sim_status;

namespace {

bool IsAuthMode(std::uint8_t mode) {
    return mode == TReaderLibrary::kAuthKeyA || mode == TReaderLibrary::kAuthKeyB;
}

}  // namespace

TSimulatedReader::TSimulatedReader(const QString& stateDir, const TSimulatedReaderSetup& setup)
    : folder_(stateDir),
      timing_(setup.timing),
      tearing_(setup.tearing),
      lies_(setup.lyingWrites),
      scrambleKey_(setup.scrambleKey),
      memoryPath_(stateDir + QStringLiteral("/reader.json")) {
    if (!folder_.EnsureFolders()) {
        stateError_ = QStringLiteral(
                          "Не удалось создать папку считывателя-имитатора %1. Работа "
                          "продолжается без считывателя.")
                          .arg(stateDir);
        return;
    }
    const RegularFileRead file = ReadRegularFile(memoryPath_, kMaxReaderStateSize);
    if (file.refusal == FileRefusal::Absent) {
        QString error;
        if (!WriteReaderState(memoryPath_, memory_, scrambleKey_, &error)) {
            stateError_ = QStringLiteral(
                              "Не удалось создать файл памяти считывателя-имитатора %1 (%2). "
                              "Работа продолжается без считывателя.")
                              .arg(memoryPath_, error);
            return;
        }
        usable_ = true;
        return;
    }
    // Folders or a file readable by others: they are the reader's own, so made owner-only.
    MakeOwnerOnly(stateDir);
    MakeOwnerOnly(folder_.CardsDir());
    MakeOwnerOnly(memoryPath_);
    if (!file.contents) {
        stateError_ = QStringLiteral(
                          "Файл памяти считывателя-имитатора %1 не читается: %2. Файл оставлен "
                          "как есть; работа продолжается без считывателя.")
                          .arg(memoryPath_, RefusalForOperator(file));
        return;
    }
    QString fault;
    const auto read = ParseReaderState(*file.contents, scrambleKey_, &fault);
    if (!read) {
        stateError_ = QStringLiteral(
                          "Файл памяти считывателя-имитатора %1 повреждён: %2. Файл оставлен "
                          "как есть; работа продолжается без считывателя.")
                          .arg(memoryPath_, fault);
        return;
    }
    memory_ = read->state;
    if (read->inClear) {
        // Scrambled at once rather than at the next change, so no key stays in clear. Should
        // that fail, the file stays as it was and the next change tries again.
        WriteReaderState(memoryPath_, memory_, scrambleKey_, nullptr);
    }
    usable_ = true;
}

std::unique_ptr<TSimulatedReader> TSimulatedReader::FromOptionsFile(const QString& stateDir,
                                                                    const QByteArray& scrambleKey) {
    const SimulatorOptionsFile file = ReadSimulatorOptions(stateDir);
    TSimulatedReaderSetup setup;
    if (file.options.timing == SimulatorTiming::Realistic) {
        setup.timing = TSimulatedReaderTiming::Realistic();
    }
    setup.tearing = file.options.tearing;
    setup.lyingWrites = file.options.lyingWrites;
    setup.scrambleKey = scrambleKey;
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

QString TSimulatedReader::StartupProblem() const {
    std::lock_guard lock(mutex_);
    QStringList problems;
    for (const QString& problem : {stateError_, optionsProblem_}) {
        if (!problem.isEmpty()) {
            problems.append(problem);
        }
    }
    return problems.join(QStringLiteral("\n\n"));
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
        card_->card.PowerCycle();
    }
    return kOk;
}

// --- Cards ----------------------------------------------------------------------------------

ReaderStatus TSimulatedReader::BeginCardCommand(bool* leavesDuring) {
    if (!open_) {
        return kNotOpen;
    }
    bool leaving = false;
    if (leaveAfter_ == 0) {
        leaveAfter_ = -1;
        leaving = true;
    } else if (leaveAfter_ > 0) {
        --leaveAfter_;
    }
    if (leaving && leavesDuring == nullptr) {
        LeaveField();
    }
    FollowField();
    if (leavesDuring != nullptr) {
        *leavesDuring = leaving;
    }
    return kOk;
}

void TSimulatedReader::LeaveField() {
    card_.reset();
    writesLeft_.reset();
    folder_.TakeCard();
}

void TSimulatedReader::FollowField() {
    const FieldFileStamp stamp = folder_.FieldStamp();
    if (stamp == fieldStamp_) {
        return;
    }
    fieldStamp_ = stamp;
    const FieldContents field = folder_.ReadField();
    // Counted from the moment the reader sees it, whichever card it is.
    writesLeft_ = field.leavesAfterWrites;
    if (card_ && card_->name == field.cardName && card_->presentation == field.presentation) {
        return;
    }
    card_.reset();  // the card that was there left the field
    if (field.cardName.isEmpty()) {
        return;
    }
    if (auto image = folder_.LoadCard(field.cardName)) {
        card_.emplace(
            FieldCard{field.cardName, field.presentation, TMifareCard(std::move(*image))});
    }
}

TMifareCard::Persist TSimulatedReader::SaveTo(const QString& name) const {
    return [this, name](const TCardImage& image) { return folder_.SaveCard(name, image); };
}

// The common start of every command to the card: it takes its time, and then, under the lock,
// the reader must be open, the arguments sound and a card in the field, in that order of
// precedence. A pending removal counts a refused command too.
template <typename Command>
ReaderStatus TSimulatedReader::RunOnCard(std::chrono::microseconds duration, bool soundArguments,
                                         Command command) {
    Delay(duration);
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = BeginCardCommand(); status != kOk) {
        return status;
    }
    if (!soundArguments) {
        return kBadArgument;
    }
    if (!card_) {
        return kNoCard;
    }
    return command(card_->card);
}

ReaderStatus TSimulatedReader::Mf500PiccActivateIdle(std::uint8_t baudRate,
                                                     std::array<std::uint8_t, 2>& atq,
                                                     std::array<std::uint8_t, 1>& sak, Uid& uid,
                                                     std::uint8_t& uidLength) {
    uidLength = 0;
    return RunOnCard(timing_.activate, baudRate == 0, [&](TMifareCard& card) {
        if (!card.ActivateIdle()) {
            return kNoCard;
        }
        const std::vector<std::uint8_t> cardUid = card.Image().Uid();
        atq = card.Atqa();
        sak = {card.Sak()};
        uid.fill(0);
        std::copy(cardUid.begin(), cardUid.end(), uid.begin());
        uidLength = static_cast<std::uint8_t>(cardUid.size());
        return kOk;
    });
}

ReaderStatus TSimulatedReader::Mf500HostCodeKey(const Key& key, CodedKey& coded) {
    // Runs on the host; needs no reader.
    coded = CodeKey(key);
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500PiccAuthKey(std::uint8_t authMode, const UidRef& uid,
                                                const CodedKey& coded, std::uint8_t block) {
    // Checked on the host: the card hears nothing of a malformed request.
    const std::optional<Key> key = DecodeKey(coded);
    return RunOnCard(timing_.authenticate, IsAuthMode(authMode) && key, [&](TMifareCard& card) {
        return card.Authenticate(authMode == kAuthKeyB, uid, key, block);
    });
}

ReaderStatus TSimulatedReader::Mf500PiccAuthE2(std::uint8_t authMode, const UidRef& uid,
                                               std::uint8_t keySlot, std::uint8_t block) {
    const bool sound = IsAuthMode(authMode) && keySlot < TReaderState::kKeySlots;
    return RunOnCard(timing_.authenticate, sound, [&](TMifareCard& card) {
        const bool keyB = authMode == kAuthKeyB;
        return card.Authenticate(keyB, uid, (keyB ? memory_.keysB : memory_.keysA)[keySlot], block);
    });
}

ReaderStatus TSimulatedReader::Mf500PiccRead(std::uint8_t block, Block& data) {
    return RunOnCard(timing_.read, true, [&](TMifareCard& card) { return card.Read(block, data); });
}

// Not through RunOnCard: a card that leaves during a write may still change its block.
ReaderStatus TSimulatedReader::Mf500PiccWrite(std::uint8_t block, const Block& data) {
    Delay(timing_.write);
    std::lock_guard lock(mutex_);
    bool leaving = false;
    if (const ReaderStatus status = BeginCardCommand(&leaving); status != kOk) {
        return status;
    }
    if (card_ && writesLeft_ == 0) {
        leaving = true;  // taken away during this write (vantel-vcard take --after-writes)
    }
    if (leaving) {
        // Torn: the card leaves while it writes. It never answers, and keeps the old block or
        // the new one as the tearing option says (with tearing off it left before the write).
        // A card due to lie keeps the old one; the unanswered write takes no turn.
        if (card_ && tearing_ != TearingMode::Off) {
            const TMifareCard::Persist keepNew = SaveTo(card_->name);
            const TMifareCard::Persist keepOld = [](const TCardImage&) { return true; };
            const bool keepsNew = tearing_ == TearingMode::KeepNew && !lies_.NextWriteLies();
            card_->card.Write(block, data, keepsNew ? keepNew : keepOld);
        }
        LeaveField();
        return kNoCard;
    }
    if (!card_) {
        return kNoCard;
    }
    const ReaderStatus status = card_->card.Write(block, data, SaveTo(card_->name), &lies_);
    if (status == kOk && writesLeft_ > 0) {
        --*writesLeft_;
    }
    return status;
}

ReaderStatus TSimulatedReader::Mf500PiccHalt() {
    return RunOnCard(timing_.halt, true, [](TMifareCard& card) { return card.Halt(); });
}

// --- Reader memory --------------------------------------------------------------------------

// The common start of every command to the reader's memory: it takes its time, and then, under
// the lock, the reader must be open and the arguments sound.
template <typename Command>
ReaderStatus TSimulatedReader::RunOnMemory(bool soundArguments, Command command) {
    Delay(timing_.readerMemory);
    std::lock_guard lock(mutex_);
    if (!open_) {
        return kNotOpen;
    }
    if (!soundArguments) {
        return kBadArgument;
    }
    return command();
}

ReaderStatus TSimulatedReader::SaveMemory(const TReaderState& changed) {
    if (!WriteReaderState(memoryPath_, changed, scrambleKey_, nullptr)) {
        return kStorageError;
    }
    memory_ = changed;
    return kOk;
}

ReaderStatus TSimulatedReader::Mf500PcdLoadKeyE2(std::uint8_t keyType, std::uint8_t keySlot,
                                                 const Key& key) {
    const bool typeA = keyType == 0 || keyType == kAuthKeyA;
    const bool sound = (typeA || keyType == kAuthKeyB) && keySlot < TReaderState::kKeySlots;
    return RunOnMemory(sound, [&] {
        TReaderState changed = memory_;
        (typeA ? changed.keysA : changed.keysB)[keySlot] = key;
        return SaveMemory(changed);
    });
}

ReaderStatus TSimulatedReader::PcdWriteE2(std::uint16_t address,
                                          std::span<const std::uint8_t> data) {
    return RunOnMemory(address + data.size() <= TReaderState::kDataSize, [&] {
        TReaderState changed = memory_;
        std::copy(data.begin(), data.end(), changed.data.begin() + address);
        return SaveMemory(changed);
    });
}

ReaderStatus TSimulatedReader::PcdReadE2(std::uint16_t address, std::span<std::uint8_t> data) {
    return RunOnMemory(address + data.size() <= TReaderState::kDataSize, [&] {
        std::copy_n(memory_.data.begin() + address, data.size(), data.begin());
        return kOk;
    });
}

// --- In-process control ---------------------------------------------------------------------

bool TSimulatedReader::CreateBlankCard(const QString& name, CardSize size,
                                       std::span<const std::uint8_t> uid, QString* error) {
    const auto image = TCardImage::Blank(size, uid);
    if (!image) {
        if (error != nullptr) {
            *error = QStringLiteral(
                "a UID has 4 or 7 bytes, does not begin with 88 (the cascade tag), and a 7-byte "
                "UID's byte 4 must not be the XOR of bytes 0..3");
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

bool TSimulatedReader::CardLeftField(ReaderStatus status) const {
    return status == sim_status::kNoCard;
}

void TSimulatedReader::LeaveFieldAfter(int commands) {
    std::lock_guard lock(mutex_);
    leaveAfter_ = std::max(commands, 0);
}

TearingMode TSimulatedReader::Tearing() const {
    std::lock_guard lock(mutex_);
    return tearing_;
}

void TSimulatedReader::SetTearing(TearingMode tearing) {
    std::lock_guard lock(mutex_);
    tearing_ = tearing;
}

void TSimulatedReader::LieAboutWrites(int honestFirst, int count) {
    std::lock_guard lock(mutex_);
    lies_ = TWriteLies(honestFirst, count);
}

void TSimulatedReader::WriteHonestly() {
    std::lock_guard lock(mutex_);
    lies_ = {};
}

TWriteLies TSimulatedReader::WriteLies() const {
    std::lock_guard lock(mutex_);
    return lies_;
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
