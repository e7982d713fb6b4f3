#pragma once

#include "card/card_layout.h"
#include "card/card_operations.h"
#include "card/reader_library.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>

namespace vantel {

// The reader calls of one card operation, made in the order they are written. Once a call
// fails the later ones are skipped, pauses too, and its status is the operation's outcome.
// The writes sent are noted in writes, when given.
class TCardSteps {
public:
    TCardSteps(TReaderLibrary& lib, const TReaderLibrary::UidRef& uid,
               std::function<void()> pause = {}, TCardWrites* writes = nullptr)
        : lib_(lib), uid_(uid), pause_(std::move(pause)), writes_(writes) {}

    TCardSteps& CodeKey(std::uint64_t key) {
        return Run([&] { return lib_.Mf500HostCodeKey(KeyBytes(key), coded_); });
    }
    // With the key coded last.
    TCardSteps& AuthKey(std::uint8_t authMode, std::uint8_t block) {
        return Run([&] { return lib_.Mf500PiccAuthKey(authMode, uid_, coded_, block); });
    }
    TCardSteps& Authenticate(std::uint64_t key, std::uint8_t authMode, std::uint8_t block) {
        return CodeKey(key).AuthKey(authMode, block);
    }
    TCardSteps& Read(std::uint8_t block, CardBlock& data) {
        return Run([&] { return lib_.Mf500PiccRead(block, data); });
    }
    TCardSteps& Write(std::uint8_t block, const CardBlock& data) {
        Mark(writes_ ? &writes_->Any : nullptr);
        return Run([&] { return lib_.Mf500PiccWrite(block, data); });
    }
    // The write of a number block: once sent, the card may carry the number.
    TCardSteps& NumberWrite(std::uint8_t block, const CardBlock& data) {
        Mark(writes_ ? &writes_->NumberBlock : nullptr);
        return Write(block, data);
    }
    // The read-back: the sector opens with the key it must now have, ...
    TCardSteps& ProveKey(std::uint64_t key, std::uint8_t authMode, std::uint8_t block,
                         bool transportKey = false) {
        const bool sound = status_ == 0;
        Authenticate(key, authMode, block);
        return Fault(sound, {.What = TReadBackFault::Check::Opens,
                             .Block = block,
                             .KeyType = authMode,
                             .TransportKey = transportKey});
    }
    // ... each block written holds what was written ...
    TCardSteps& ProveBlock(std::uint8_t block, const CardBlock& expected) {
        CardBlock read{};
        if (ProveRead(block, read) && read != expected) {
            status_ = kReadBackMismatch;
            Fault(true, {.What = TReadBackFault::Check::Holds, .Block = block});
        }
        return *this;
    }
    // ... and a trailer written carries the access bytes written (the keys do not read back).
    TCardSteps& ProveAccessBytes(std::uint8_t trailer, const std::array<std::uint8_t, 4>& bytes) {
        CardBlock read{};
        if (ProveRead(trailer, read) && !std::equal(bytes.begin(), bytes.end(), read.begin() + 6)) {
            status_ = kReadBackMismatch;
            Fault(true, {.What = TReadBackFault::Check::AccessBits,
                         .Block = trailer,
                         .AccessBytes = bytes});
        }
        return *this;
    }
    // Sets the flag when the steps so far went well: what follows is about to be sent.
    TCardSteps& Mark(bool* flag) {
        if (status_ == 0 && flag != nullptr) {
            *flag = true;
        }
        return *this;
    }
    TCardSteps& Pause() {
        if (status_ == 0 && pause_) {
            pause_();
        }
        return *this;
    }
    // Halts the card once every call went well; the halt's own answer does not count.
    ReaderStatus Halt() {
        if (status_ == 0) {
            lib_.Mf500PiccHalt();
        }
        return status_;
    }
    ReaderStatus Status() const { return status_; }

private:
    bool ProveRead(std::uint8_t block, CardBlock& read) {
        const bool sound = status_ == 0;
        Read(block, read);
        Fault(sound, {.What = TReadBackFault::Check::Reads, .Block = block});
        return sound && status_ == 0;
    }
    // Notes what the read-back found when this step was the one that failed.
    TCardSteps& Fault(bool soundBefore, const TReadBackFault& fault) {
        if (soundBefore && status_ != 0 && writes_ != nullptr && !writes_->ReadBack) {
            writes_->ReadBack = fault;
            writes_->ReadBack->CardLeft = lib_.CardLeftField(status_);
        }
        return *this;
    }

    template <typename Call>
    TCardSteps& Run(Call call) {
        if (status_ == 0) {
            status_ = call();
        }
        return *this;
    }

    TReaderLibrary& lib_;
    const TReaderLibrary::UidRef uid_;
    const std::function<void()> pause_;
    TCardWrites* const writes_;
    TReaderLibrary::CodedKey coded_{};
    ReaderStatus status_ = 0;
};

}  // namespace vantel
