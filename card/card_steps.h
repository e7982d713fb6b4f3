#pragma once

#include "card/card_layout.h"
#include "card/card_operations.h"
#include "card/reader_library.h"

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
    // Reads the block and fails the operation when it is not what was written.
    TCardSteps& ReadBack(std::uint8_t block, const CardBlock& expected) {
        CardBlock read{};
        Read(block, read);
        if (status_ == 0 && read != expected) {
            status_ = kReadBackMismatch;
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
