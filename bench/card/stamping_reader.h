#pragma once

#include "card/card_layout.h"
#include "card/reader_library.h"

#include <atomic>
#include <chrono>
#include <optional>

namespace vantel::bench {

// Passes every call through to a reader and notes when a card was last activated and how long
// the calls after it spent inside the reader, so that a benchmark can time what follows the
// activation and tell the worker's own share from the reader's. It also sums the time of the
// read-back that ends each card operation: every key coding, authentication and block read
// after the operation's first write, but a move's reopening of its source (see
// SetMoveSourceKeyB). The operations cannot run without that read-back, so its cost is
// measured as this share.
class TStampingReader final : public TReaderLibrary {
public:
    using Clock = std::chrono::steady_clock;

    explicit TStampingReader(TReaderLibrary& inner) : inner_(inner) {}

    Clock::time_point LastActivation() const { return Clock::time_point(Clock::duration(last_)); }
    // Activation attempts so far, with or without a card.
    int ActivationCalls() const { return calls_; }
    // Time spent inside the reader's card commands since the last activation.
    Clock::duration InReaderSinceActivation() const { return Clock::duration(inReader_); }
    // Of that, the time spent proving the operation's writes.
    Clock::duration InProofSinceActivation() const { return Clock::duration(inProof_); }

    // The source Key B of the moves to come, none for other operations. After its first write
    // a move codes this key and authenticates with it to clear its source: that is the move's
    // own work, not the read-back. Set only while no card operation runs.
    void SetMoveSourceKeyB(std::optional<std::uint64_t> key) {
        moveSourceKeyB_ = key ? std::optional(KeyBytes(*key)) : std::nullopt;
    }

    QString StartupProblem() const override { return inner_.StartupProblem(); }
    bool CardLeftField(ReaderStatus status) const override { return inner_.CardLeftField(status); }

    ReaderStatus Mf500StartEnumerate() override { return inner_.Mf500StartEnumerate(); }
    ReaderStatus Mf500EnumerateNext(std::uint32_t& serial) override {
        return inner_.Mf500EnumerateNext(serial);
    }
    ReaderStatus Mf500InterfaceOpen(std::uint32_t interfaceType, std::uint32_t serial) override {
        return inner_.Mf500InterfaceOpen(interfaceType, serial);
    }
    ReaderStatus Mf500PcdConfig() override { return inner_.Mf500PcdConfig(); }
    ReaderStatus Mf500InterfaceClose() override { return inner_.Mf500InterfaceClose(); }
    ReaderStatus Mf500PiccActivateIdle(std::uint8_t baudRate, std::array<std::uint8_t, 2>& atq,
                                       std::array<std::uint8_t, 1>& sak, Uid& uid,
                                       std::uint8_t& uidLength) override {
        const ReaderStatus status =
            inner_.Mf500PiccActivateIdle(baudRate, atq, sak, uid, uidLength);
        if (status == 0 && uidLength > 0) {
            inReader_ = 0;
            inProof_ = 0;
            written_ = false;
            reopening_ = false;
            last_ = Clock::now().time_since_epoch().count();
        }
        ++calls_;
        return status;
    }
    ReaderStatus Mf500HostCodeKey(const Key& key, CodedKey& coded) override {
        reopening_ = written_ && moveSourceKeyB_ == key;
        return Timed(written_ && !reopening_, [&] { return inner_.Mf500HostCodeKey(key, coded); });
    }
    ReaderStatus Mf500PiccAuthKey(std::uint8_t authMode, const UidRef& uid, const CodedKey& coded,
                                  std::uint8_t block) override {
        const bool proof = written_ && !reopening_;
        reopening_ = false;
        return Timed(proof, [&] { return inner_.Mf500PiccAuthKey(authMode, uid, coded, block); });
    }
    ReaderStatus Mf500PiccAuthE2(std::uint8_t authMode, const UidRef& uid, std::uint8_t keySlot,
                                 std::uint8_t block) override {
        return Timed(false, [&] { return inner_.Mf500PiccAuthE2(authMode, uid, keySlot, block); });
    }
    ReaderStatus Mf500PiccRead(std::uint8_t block, Block& data) override {
        return Timed(written_, [&] { return inner_.Mf500PiccRead(block, data); });
    }
    ReaderStatus Mf500PiccWrite(std::uint8_t block, const Block& data) override {
        written_ = true;
        return Timed(false, [&] { return inner_.Mf500PiccWrite(block, data); });
    }
    ReaderStatus Mf500PiccHalt() override {
        return Timed(false, [&] { return inner_.Mf500PiccHalt(); });
    }
    ReaderStatus Mf500PcdLoadKeyE2(std::uint8_t keyType, std::uint8_t keySlot,
                                   const Key& key) override {
        return inner_.Mf500PcdLoadKeyE2(keyType, keySlot, key);
    }
    ReaderStatus PcdWriteE2(std::uint16_t address, std::span<const std::uint8_t> data) override {
        return inner_.PcdWriteE2(address, data);
    }
    ReaderStatus PcdReadE2(std::uint16_t address, std::span<std::uint8_t> data) override {
        return inner_.PcdReadE2(address, data);
    }

private:
    template <typename Call>
    ReaderStatus Timed(bool proof, Call call) {
        const auto start = Clock::now();
        const ReaderStatus status = call();
        const Clock::rep spent = (Clock::now() - start).count();
        inReader_ += spent;
        if (proof) {
            inProof_ += spent;
        }
        return status;
    }

    TReaderLibrary& inner_;
    std::optional<Key> moveSourceKeyB_;
    // Only the thread that runs the card operations touches these two.
    bool written_ = false;    // the operation under way has written
    bool reopening_ = false;  // the key coded last is the move's source Key B
    std::atomic<Clock::rep> inReader_{0};
    std::atomic<Clock::rep> inProof_{0};
    std::atomic<Clock::rep> last_{0};
    std::atomic<int> calls_{0};
};

}  // namespace vantel::bench
