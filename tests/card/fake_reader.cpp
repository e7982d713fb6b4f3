/*
 * Simulates a card reader in memory so that tests can script its faults and inspect what was done
 * to it. A reader operation locks mutex_, passes through Enter and, if that returns 0, acts on the
 * stored card, the key slots or the data memory. The card goes from in the field, to selected by
 * activation, to authenticated for one sector, and block reads and writes ask for all three. A
 * second lock, gateMutex_, guards the hold alone, so a test can wait for a held call and release
 * it while that call still owns mutex_.
 */
#include "tests/card/fake_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace vantel::test {

namespace {

// 128 blocks: the trailer of the last sector is block 4 * 31 + 3 = 127, the highest index
// BlankCard writes.
constexpr int kBlockCount = 32 * 4;

std::string Decimal(unsigned value) {
    return std::to_string(value);
}

std::string HexByte(std::uint8_t value) {
    // Two digits and the terminating zero that snprintf writes.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

}  // namespace

std::string Hex(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += HexByte(data[i]);
    }
    return text;
}

// Two digits make a byte, high digit first: for "34" the byte becomes 3, then 3 * 16 + 4 = 0x34.
// Fewer digits leave the remaining bytes zero; a digit too many makes at() throw, and a character
// that is no hex digit makes stoi throw.
TReaderLibrary::Block BlockFromHex(std::string_view hex) {
    TReaderLibrary::Block block{};
    std::size_t digits = 0;
    for (const char c : hex) {
        if (c == ' ') {
            continue;
        }
        const int value = std::stoi(std::string(1, c), nullptr, 16);
        block.at(digits / 2) = static_cast<std::uint8_t>(block.at(digits / 2) * 16 + value);
        ++digits;
    }
    return block;
}

// The list's length becomes UidLength, which Authenticate later uses to pick the UID bytes it
// compares. The list must fit the Uid array, as the copy does not check it.
FakeCard BlankCard(std::initializer_list<std::uint8_t> uid) {
    FakeCard card;
    std::copy(uid.begin(), uid.end(), card.Uid.begin());
    card.UidLength = static_cast<std::uint8_t>(uid.size());
    card.Blocks.assign(kBlockCount, TReaderLibrary::Block{});
    std::copy(uid.begin(), uid.end(), card.Blocks[0].begin());
    card.Blocks[0][15] = 0x90;  // manufacturer data
    // Each sector's fourth block is its trailer: key A in bytes 0 to 5, access bytes in 6 to 9,
    // key B in 10 to 15. Sector 5 has its trailer in block 4 * 5 + 3 = 23.
    for (int sector = 0; sector < 32; ++sector) {
        card.Blocks[4 * sector + 3] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
                                       0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    }
    return card;
}

// The enumeration position is left as it is; Mf500StartEnumerate is what sets it back to the first
// serial.
void TFakeReader::SetReaders(std::vector<std::uint32_t> serials, ReaderStatus openStatus) {
    std::lock_guard lock(mutex_);
    readers_ = std::move(serials);
    openStatus_ = openStatus;
}

// Scripted failures, ignored writes and the countdown of LeaveFieldAfter carry over to the new
// card, so they may be set before or after it is put down.
void TFakeReader::PutCard(FakeCard card) {
    std::lock_guard lock(mutex_);
    card_ = std::move(card);
    inField_ = true;
    halted_ = false;
    selected_ = false;
    authSector_ = -1;
}

// The blocks keep what was written, but selection and authentication are gone, so the card has to
// be activated and authenticated again.
void TFakeReader::Represent() {
    std::lock_guard lock(mutex_);
    inField_ = true;
    halted_ = false;
    selected_ = false;
    authSector_ = -1;
}

void TFakeReader::TakeCard() {
    std::lock_guard lock(mutex_);
    LeaveField();
}

// A negative count switches the countdown off, which also cancels one that has not run out yet.
void TFakeReader::LeaveFieldAfter(int calls) {
    std::lock_guard lock(mutex_);
    leaveAfter_ = calls;
}

// Reads the memory directly, with no log line and no authentication. A block outside the card
// makes at() throw, as does asking before a card was put down.
TReaderLibrary::Block TFakeReader::BlockAt(int block) const {
    std::lock_guard lock(mutex_);
    return card_.Blocks.at(static_cast<std::size_t>(block));
}

bool TFakeReader::Halted() const {
    std::lock_guard lock(mutex_);
    return halted_;
}

// Several failures may wait at once, each with its own count. The status should not be 0, since
// callers of Enter take 0 as leave to go on.
void TFakeReader::FailCall(std::string name, ReaderStatus status, int occurrence) {
    std::lock_guard lock(mutex_);
    failures_.push_back({std::move(name), status, occurrence});
}

// Counts just the writes that would have been stored: a write that fails by script, or is refused
// for its sector or for block 0, does not use up the count.
void TFakeReader::IgnoreWrite(int occurrence) {
    std::lock_guard lock(mutex_);
    ignoredWrite_ = occurrence;
}

void TFakeReader::IgnoreE2Write() {
    std::lock_guard lock(mutex_);
    ignoredE2Write_ = true;
}

std::vector<std::string> TFakeReader::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void TFakeReader::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void TFakeReader::Note(std::string line) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(line));
}

// Compares plain text, so "Read" also counts the "ReadE2" lines; "Read " with the space counts
// block reads alone. A line shorter than the prefix does not match.
int TFakeReader::Count(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(log_.begin(), log_.end(), [prefix](const auto& line) {
        return std::string_view(line).substr(0, prefix.size()) == prefix;
    }));
}

// The range must lie within the 512 bytes of data memory, as the iterators are not checked: from
// address 112, at most 400 bytes.
std::vector<std::uint8_t> TFakeReader::E2At(std::uint16_t address, std::size_t length) const {
    std::lock_guard lock(mutex_);
    return {e2_.begin() + address, e2_.begin() + address + static_cast<std::ptrdiff_t>(length)};
}

TReaderLibrary::Key TFakeReader::StoredKey(std::uint8_t slot) const {
    std::lock_guard lock(mutex_);
    return keySlots_.at(slot);
}

// The caller holds mutex_. The card's blocks stay, so BlockAt still shows what was written before
// the card left.
void TFakeReader::LeaveField() {
    inField_ = false;
    halted_ = false;
    selected_ = false;
    authSector_ = -1;
}

// Clearing held_ keeps WaitUntilHeld from taking an earlier hold for this one. The name must not
// be empty, since an empty holdAt_ means that no hold is set.
void TFakeReader::HoldAt(std::string name, int occurrence) {
    std::lock_guard lock(gateMutex_);
    holdAt_ = std::move(name);
    holdOccurrence_ = occurrence;
    held_ = false;
}

// Takes gateMutex_ alone, because the held call keeps mutex_ all the while. A call held before the
// wait began is seen at once.
bool TFakeReader::WaitUntilHeld(int timeoutMs) {
    std::unique_lock lock(gateMutex_);
    return gate_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return held_; });
}

// Emptying holdAt_ is the condition the held call waits for. It also cancels a hold that no call
// has reached yet.
void TFakeReader::Release() {
    {
        std::lock_guard lock(gateMutex_);
        holdAt_.clear();
    }
    gate_.notify_all();
}

// The caller holds mutex_. The order matters: the line is in the log before the call is held, and
// the card leaves before a scripted failure is looked up, so a failing call counts towards
// LeaveFieldAfter too.
ReaderStatus TFakeReader::Enter(std::string_view name, std::string line) {
    log_.push_back(std::move(line));
    {
        std::unique_lock lock(gateMutex_);
        if (!holdAt_.empty() && holdAt_ == name && --holdOccurrence_ == 0) {
            held_ = true;
            gate_.notify_all();
            // The wait gives up gateMutex_ but not mutex_, so other operations, and even Log,
            // block until Release.
            gate_.wait(lock, [this] { return holdAt_.empty(); });
        }
    }
    // Tested before counting down: after LeaveFieldAfter(2) the calls find 2, 1 and 0, so two
    // calls still see the card and the third does not. The count then rests at -1.
    if (leaveAfter_ == 0) {
        LeaveField();
    }
    if (leaveAfter_ >= 0) {
        --leaveAfter_;
    }
    // Matching entries count down in the order they were added. The one that reaches 0 is erased
    // and ends the loop, so entries behind it do not count this call.
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->name == name && --it->occurrence == 0) {
            const ReaderStatus status = it->status;
            failures_.erase(it);
            return status;
        }
    }
    return 0;
}

ReaderStatus TFakeReader::Mf500StartEnumerate() {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = Enter("StartEnumerate", "StartEnumerate"); status != 0) {
        return status;
    }
    nextReader_ = 0;
    return 0;
}

ReaderStatus TFakeReader::Mf500EnumerateNext(std::uint32_t& serial) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = Enter("EnumerateNext", "EnumerateNext"); status != 0) {
        return status;
    }
    // At the end of the list the caller's serial is left untouched.
    if (nextReader_ >= readers_.size()) {
        return kNoReader;
    }
    serial = readers_[nextReader_++];
    return 0;
}

ReaderStatus TFakeReader::Mf500InterfaceOpen(std::uint32_t interfaceType, std::uint32_t serial) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = Enter(
            "InterfaceOpen", "InterfaceOpen " + Decimal(interfaceType) + " " + Decimal(serial));
        status != 0) {
        return status;
    }
    return openStatus_;
}

ReaderStatus TFakeReader::Mf500PcdConfig() {
    std::lock_guard lock(mutex_);
    return Enter("PcdConfig", "PcdConfig");
}

ReaderStatus TFakeReader::Mf500InterfaceClose() {
    std::lock_guard lock(mutex_);
    return Enter("InterfaceClose", "InterfaceClose");
}

ReaderStatus TFakeReader::Mf500PiccActivateIdle(std::uint8_t baudRate,
                                                std::array<std::uint8_t, 2>& atq,
                                                std::array<std::uint8_t, 1>& sak, Uid& uid,
                                                std::uint8_t& uidLength) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = Enter("ActivateIdle", "ActivateIdle " + Decimal(baudRate));
        status != 0) {
        return status;
    }
    // A halted card stays silent, as a real one does to an idle request, until Represent or
    // PutCard clears the flag.
    if (!inField_ || halted_) {
        uidLength = 0;
        return kNoCard;
    }
    selected_ = true;
    // Activating again drops the authentication, so the sector must be authenticated anew.
    authSector_ = -1;
    atq = {0x04, 0x00};
    sak = {0x08};
    uid = card_.Uid;
    uidLength = card_.UidLength;
    return 0;
}

ReaderStatus TFakeReader::Mf500HostCodeKey(const Key& key, CodedKey& coded) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = Enter("HostCodeKey", "HostCodeKey " + Hex(key)); status != 0) {
        return status;
    }
    // Each key byte is followed by its complement: A0 becomes A0 5F. Mf500PiccAuthKey undoes and
    // checks this.
    for (std::size_t i = 0; i < key.size(); ++i) {
        coded[2 * i] = key[i];
        coded[2 * i + 1] = static_cast<std::uint8_t>(~key[i]);
    }
    return 0;
}

// Common end of both authentication calls, run with mutex_ held. The key is compared with the
// trailer as it stands now, so a rewritten trailer asks for its new keys at the next
// authentication.
ReaderStatus TFakeReader::Authenticate(std::uint8_t authMode, const UidRef& uid, const Key& key,
                                       std::uint8_t block) {
    if (!inField_ || !selected_) {
        return kNoCard;
    }
    // The reader names the card by its last four UID bytes.
    const std::size_t first = card_.UidLength == 4 ? 0 : card_.UidLength - 4;
    const bool uidMatches =
        std::equal(uid.begin(), uid.end(), card_.Uid.begin() + static_cast<std::ptrdiff_t>(first));
    // Integer division finds the sector's trailer: block 20 gives 20 / 4 * 4 + 3 = 23. Key A
    // begins at byte 0 of it, key B at byte 10.
    const auto& trailer = card_.Blocks.at(static_cast<std::size_t>(block / 4 * 4 + 3));
    const auto* stored = trailer.data() + (authMode == kAuthKeyA ? 0 : 10);
    const bool keyMatches = (authMode == kAuthKeyA || authMode == kAuthKeyB) &&
                            std::equal(key.begin(), key.end(), stored);
    if (!uidMatches || !keyMatches) {
        // A failed authentication drops the card back to idle.
        selected_ = false;
        authSector_ = -1;
        return kAuthFailed;
    }
    authSector_ = block / 4;
    return 0;
}

ReaderStatus TFakeReader::Mf500PiccAuthKey(std::uint8_t authMode, const UidRef& uid,
                                           const CodedKey& coded, std::uint8_t block) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = Enter(
            "AuthKey", "AuthKey " + HexByte(authMode) + " " + Hex(uid) + " " + Decimal(block));
        status != 0) {
        return status;
    }
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        // A byte pair that does not complement fails before the card is asked, so the card stays
        // selected.
        if (coded[2 * i + 1] != static_cast<std::uint8_t>(~coded[2 * i])) {
            return kAuthFailed;
        }
        key[i] = coded[2 * i];
    }
    return Authenticate(authMode, uid, key, block);
}

ReaderStatus TFakeReader::Mf500PiccAuthE2(std::uint8_t authMode, const UidRef& uid,
                                          std::uint8_t keySlot, std::uint8_t block) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status =
            Enter("AuthE2", "AuthE2 " + HexByte(authMode) + " " + Hex(uid) + " " +
                                Decimal(keySlot) + " " + Decimal(block));
        status != 0) {
        return status;
    }
    return Authenticate(authMode, uid, keySlots_.at(keySlot), block);
}

ReaderStatus TFakeReader::Mf500PiccRead(std::uint8_t block, Block& data) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = Enter("Read", "Read " + Decimal(block)); status != 0) {
        return status;
    }
    if (!inField_ || !selected_) {
        return kNoCard;
    }
    // Authentication covers one sector: with authSector_ 5, blocks 20 to 23 can be read and block
    // 24 cannot.
    if (authSector_ != block / 4) {
        return kNotAuthenticated;
    }
    // A trailer comes back as stored, keys included, where a real card would hide key A.
    data = card_.Blocks.at(block);
    return 0;
}

ReaderStatus TFakeReader::Mf500PiccWrite(std::uint8_t block, const Block& data) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = Enter("Write", "Write " + Decimal(block) + " " + Hex(data));
        status != 0) {
        return status;
    }
    if (!inField_ || !selected_) {
        return kNoCard;
    }
    if (authSector_ != block / 4) {
        return kNotAuthenticated;
    }
    // Tested after authentication, so block 0 without its sector authenticated answers
    // kNotAuthenticated instead.
    if (block == 0) {
        return kReadOnlyBlock;
    }
    // With a count of 2 the first write is stored and leaves 1; the second brings it to 0 and is
    // dropped.
    if (ignoredWrite_ > 0 && --ignoredWrite_ == 0) {
        return 0;  // acknowledged, not stored
    }
    card_.Blocks.at(block) = data;
    return 0;
}

ReaderStatus TFakeReader::Mf500PiccHalt() {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = Enter("Halt", "Halt"); status != 0) {
        return status;
    }
    if (!inField_ || !selected_) {
        return kNoCard;
    }
    // From here activation answers kNoCard, and reads and writes fail because the card is no
    // longer selected.
    halted_ = true;
    selected_ = false;
    authSector_ = -1;
    return 0;
}

ReaderStatus TFakeReader::Mf500PcdLoadKeyE2(std::uint8_t keyType, std::uint8_t keySlot,
                                            const Key& key) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status = Enter(
            "LoadKeyE2", "LoadKeyE2 " + Decimal(keyType) + " " + Decimal(keySlot) + " " + Hex(key));
        status != 0) {
        return status;
    }
    // Reached when no failure was scripted, so a failed load leaves the old key in the slot. at()
    // throws for a slot above 3.
    keySlots_.at(keySlot) = key;
    return 0;
}

ReaderStatus TFakeReader::PcdWriteE2(std::uint16_t address, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status =
            Enter("WriteE2", "WriteE2 " + Decimal(address) + " " + Hex(data.data(), data.size()));
        status != 0) {
        return status;
    }
    // Reads and clears the flag in one step, so one write is dropped. A write that failed by
    // script returned earlier and leaves the flag set.
    if (std::exchange(ignoredE2Write_, false)) {
        return 0;
    }
    // Address and size together must stay within the 512 bytes; the copy does not check them.
    std::copy(data.begin(), data.end(), e2_.begin() + address);
    return 0;
}

ReaderStatus TFakeReader::PcdReadE2(std::uint16_t address, std::span<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (const ReaderStatus status =
            Enter("ReadE2", "ReadE2 " + Decimal(address) + " " + Decimal(data.size()));
        status != 0) {
        return status;
    }
    std::copy_n(e2_.begin() + address, data.size(), data.begin());
    return 0;
}

}  // namespace vantel::test
