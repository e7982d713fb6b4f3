#include "tools/virtual_pcd/storage_card_responder.h"

#include "readers/pcsc/storage_card.h"
#include "readers/simulated/reader_status.h"

namespace vantel {

namespace sc = storage_card;

namespace {

std::vector<std::uint8_t> StatusWord(std::uint16_t sw) {
    return {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw & 0xFF)};
}

// The card's refusals as a reader reports them.
std::uint16_t StatusWordOf(ReaderStatus status) {
    using namespace sim_status;
    switch (status) {
        case kOk:
            return sc::kSuccess;
        case kNotAuthenticated:
        case kAccessDenied:
        case kInvalidAccessBits:
            return sc::kSecurityNotSatisfied;
        case kBadArgument:
            return sc::kWrongParameters;
        default:  // wrong key, or a card that stopped answering
            return sc::kFailure;
    }
}

}  // namespace

std::vector<std::uint8_t> TStorageCardResponder::Atr() const {
    if (!card_) {
        return {};
    }
    return sc::AtrOf(card_->Image().Size() == CardSize::Classic4K ? sc::CardName::Classic4K
                                                                  : sc::CardName::Classic1K);
}

std::optional<std::vector<std::uint8_t>> TStorageCardResponder::Answer(
    std::span<const std::uint8_t> frame) {
    if (!card_) {
        return std::vector<std::uint8_t>{};
    }
    if (frame.size() != 1) {
        return Apdu(frame);
    }
    switch (frame[0]) {
        case kControlPowerOff:
            card_->PowerCycle();
            return std::nullopt;
        case kControlPowerOn:
        case kControlReset:
            // The field comes on: the reader selects the card at once.
            card_->PowerCycle();
            card_->ActivateIdle();
            return std::nullopt;
        case kControlAtr:
            return Atr();
        default:
            return std::nullopt;
    }
}

std::vector<std::uint8_t> TStorageCardResponder::Apdu(std::span<const std::uint8_t> apdu) {
    if (apdu.size() < 5) {
        return StatusWord(sc::kWrongParameters);
    }
    if (apdu[0] != sc::kClass) {
        return StatusWord(sc::kClassNotSupported);
    }
    const std::uint8_t p1 = apdu[2];
    const std::uint8_t p2 = apdu[3];
    const std::uint8_t lc = apdu[4];
    const auto body = apdu.subspan(5);
    switch (apdu[1]) {
        case sc::kInsGetData: {
            // The reader answers from what it learnt when it selected the card. Le 00 asks for
            // the whole UID; any other length than the UID's is the wrong length, and the
            // status word tells the right one.
            if (p1 != 0x00) {
                return StatusWord(sc::kWrongParameters);
            }
            std::vector<std::uint8_t> answer = card_->Image().Uid();
            if (lc != 0x00 && lc != answer.size()) {
                return StatusWord(static_cast<std::uint16_t>(sc::kWrongLength | answer.size()));
            }
            const auto sw = StatusWord(sc::kSuccess);
            answer.insert(answer.end(), sw.begin(), sw.end());
            return answer;
        }
        case sc::kInsLoadKey: {
            if (p1 & sc::kNonVolatileKey) {
                return StatusWord(sc::kNotAllowed);  // no non-volatile key memory
            }
            if (p1 != 0x00 || p2 >= kKeySlots || lc != 6 || body.size() != 6) {
                return StatusWord(sc::kWrongParameters);
            }
            TReaderLibrary::Key key{};
            std::copy(body.begin(), body.end(), key.begin());
            keys_[p2] = key;
            return StatusWord(sc::kSuccess);
        }
        case sc::kInsGeneralAuthenticate: {
            if (lc != 5 || body.size() != 5 || body[0] != 0x01 ||
                (body[3] != TReaderLibrary::kAuthKeyA && body[3] != TReaderLibrary::kAuthKeyB) ||
                body[4] >= kKeySlots) {
                return StatusWord(sc::kWrongParameters);
            }
            authSlots_.push_back(body[4]);
            const int block = (body[1] << 8) | body[2];
            const bool keyB = body[3] == TReaderLibrary::kAuthKeyB;
            const auto uid = UidReferenceOf(card_->Image().Uid());
            return StatusWord(StatusWordOf(card_->Authenticate(keyB, uid, keys_[body[4]], block)));
        }
        case sc::kInsReadBinary: {
            if (p1 != 0x00 || lc != 16) {
                return StatusWord(sc::kWrongParameters);
            }
            TReaderLibrary::Block data{};
            if (const ReaderStatus status = card_->Read(p2, data); status != sim_status::kOk) {
                return StatusWord(StatusWordOf(status));
            }
            std::vector<std::uint8_t> answer(data.begin(), data.end());
            answer.push_back(0x90);
            answer.push_back(0x00);
            return answer;
        }
        case sc::kInsUpdateBinary: {
            if (p1 != 0x00 || lc != 16 || body.size() != 16) {
                return StatusWord(sc::kWrongParameters);
            }
            if (refusal_ != 0) {
                return StatusWord(refusal_);
            }
            TReaderLibrary::Block data{};
            std::copy(body.begin(), body.end(), data.begin());
            return StatusWord(StatusWordOf(card_->Write(p2, data, {}, &lies_)));
        }
        default:
            return StatusWord(sc::kInstructionNotSupported);
    }
}

}  // namespace vantel
