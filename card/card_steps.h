#pragma once

#include "card/card_layout.h"
#include "card/reader_library.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace vantel {

// The reader calls of one card operation, made in the order they are written. Once a call
// fails the later ones are skipped, pauses too, and its status is the operation's outcome.
class TCardSteps {
public:
    TCardSteps(TReaderLibrary& lib, const TReaderLibrary::UidRef& uid,
               std::function<void()> pause = {})
        : lib_(lib), uid_(uid), pause_(std::move(pause)) {}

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
        return Run([&] { return lib_.Mf500PiccWrite(block, data); });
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
    TReaderLibrary::CodedKey coded_{};
    ReaderStatus status_ = 0;
};

}  // namespace vantel
