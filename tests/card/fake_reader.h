#pragma once

#include "card/reader_library.h"

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantel::test {

// A MIFARE Classic card as the fake reader sees it: sectors 0..31 of four blocks each.
struct FakeCard {
    TReaderLibrary::Uid Uid{};
    std::uint8_t UidLength = 4;
    std::vector<TReaderLibrary::Block> Blocks;
};

// A card in the factory state: every trailer FF..FF FF 07 80 69 FF..FF, data blocks zero.
FakeCard BlankCard(std::initializer_list<std::uint8_t> uid);

// Hex text of bytes, upper case, no separators: "3412000026".
std::string Hex(const std::uint8_t* data, std::size_t size);
template <typename Bytes>
std::string Hex(const Bytes& bytes) {
    return Hex(bytes.data(), bytes.size());
}
// A block from 32 hex digits; spaces are ignored.
TReaderLibrary::Block BlockFromHex(std::string_view hex);

// A scripted reader with one card slot. Authentication checks the key against the card's
// trailer, reads and writes need the block's sector authenticated, block 0 is read-only and a
// halted card answers no activation until it is presented again. Every call is logged in
// order ("AuthKey 60 01020304 20", "Write 23 A0A1..."); any call can be made to fail, and the
// card can be made to leave the field after a number of calls. Safe to use from two threads.
class TFakeReader final : public TReaderLibrary {
public:
    static constexpr ReaderStatus kNoCard = -101;
    static constexpr ReaderStatus kAuthFailed = -102;
    static constexpr ReaderStatus kNotAuthenticated = -103;
    static constexpr ReaderStatus kReadOnlyBlock = -104;
    static constexpr ReaderStatus kNoReader = -105;

    bool CardLeftField(ReaderStatus status) const override { return status == kNoCard; }

    // Readers the enumeration finds, in order, and the status their open returns.
    void SetReaders(std::vector<std::uint32_t> serials, ReaderStatus openStatus = 0);

    // The card enters the field, idle; it replaces any card there.
    void PutCard(FakeCard card);
    // The card leaves the field and comes back, so a halted card answers again.
    void Represent();
    // The card leaves the field; its memory stays readable through BlockAt.
    void TakeCard();
    // The card leaves the field before the call after the next `calls` calls.
    void LeaveFieldAfter(int calls);
    TReaderLibrary::Block BlockAt(int block) const;
    bool Halted() const;

    // The occurrence-th next call of the named operation ("Write", "AuthKey", ...) returns
    // status and does nothing.
    void FailCall(std::string name, ReaderStatus status, int occurrence = 1);

    // The occurrence-th next write answers success and stores nothing, as a weak or odd card
    // may.
    void IgnoreWrite(int occurrence = 1);
    // The next write of the reader's data memory answers success and stores nothing.
    void IgnoreE2Write();

    // The occurrence-th next call of the named operation stops, once logged, until Release();
    // meanwhile the reader answers nobody else, so the test leaves it alone until it releases.
    void HoldAt(std::string name, int occurrence = 1);
    // Waits until a call is held; false after timeoutMs.
    bool WaitUntilHeld(int timeoutMs);
    void Release();

    std::vector<std::string> Log() const;
    void ClearLog();
    // Adds a line of the test's own (a pause) to the log, in order with the calls.
    void Note(std::string line);
    // Number of log lines that start with prefix.
    int Count(std::string_view prefix) const;

    std::vector<std::uint8_t> E2At(std::uint16_t address, std::size_t length) const;
    Key StoredKey(std::uint8_t slot) const;

    ReaderStatus Mf500StartEnumerate() override;
    ReaderStatus Mf500EnumerateNext(std::uint32_t& serial) override;
    ReaderStatus Mf500InterfaceOpen(std::uint32_t interfaceType, std::uint32_t serial) override;
    ReaderStatus Mf500PcdConfig() override;
    ReaderStatus Mf500InterfaceClose() override;
    ReaderStatus Mf500PiccActivateIdle(std::uint8_t baudRate, std::array<std::uint8_t, 2>& atq,
                                       std::array<std::uint8_t, 1>& sak, Uid& uid,
                                       std::uint8_t& uidLength) override;
    ReaderStatus Mf500HostCodeKey(const Key& key, CodedKey& coded) override;
    ReaderStatus Mf500PiccAuthKey(std::uint8_t authMode, const UidRef& uid, const CodedKey& coded,
                                  std::uint8_t block) override;
    ReaderStatus Mf500PiccAuthE2(std::uint8_t authMode, const UidRef& uid, std::uint8_t keySlot,
                                 std::uint8_t block) override;
    ReaderStatus Mf500PiccRead(std::uint8_t block, Block& data) override;
    ReaderStatus Mf500PiccWrite(std::uint8_t block, const Block& data) override;
    ReaderStatus Mf500PiccHalt() override;
    ReaderStatus Mf500PcdLoadKeyE2(std::uint8_t keyType, std::uint8_t keySlot,
                                   const Key& key) override;
    ReaderStatus PcdWriteE2(std::uint16_t address, std::span<const std::uint8_t> data) override;
    ReaderStatus PcdReadE2(std::uint16_t address, std::span<std::uint8_t> data) override;

private:
    struct ScriptedFailure {
        std::string name;
        ReaderStatus status;
        int occurrence;
    };

    // Logs the call, lets the card leave when its time has come, and returns a scripted
    // failure's status (or 0). Called with the lock held.
    ReaderStatus Enter(std::string_view name, std::string line);
    ReaderStatus Authenticate(std::uint8_t authMode, const UidRef& uid, const Key& key,
                              std::uint8_t block);
    void LeaveField();

    mutable std::mutex mutex_;
    std::vector<std::string> log_;

    std::mutex gateMutex_;
    std::condition_variable gate_;
    std::string holdAt_;
    int holdOccurrence_ = 0;
    bool held_ = false;
    std::vector<ScriptedFailure> failures_;
    std::vector<std::uint32_t> readers_;
    std::size_t nextReader_ = 0;
    ReaderStatus openStatus_ = 0;

    FakeCard card_;
    bool inField_ = false;
    bool halted_ = false;
    bool selected_ = false;
    int authSector_ = -1;
    int leaveAfter_ = -1;
    int ignoredWrite_ = 0;
    bool ignoredE2Write_ = false;

    std::vector<std::uint8_t> e2_ = std::vector<std::uint8_t>(512, 0);
    std::array<Key, 4> keySlots_{};
};

}  // namespace vantel::test
