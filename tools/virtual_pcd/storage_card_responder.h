#pragma once

#include "readers/simulated/mifare_card.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantel {

// The card side of a virtual contactless reader: answers the vpcd driver's frames (power
// controls, ATR requests, and storage-card APDUs of PC/SC Part 3) for one MIFARE Classic
// card, whose rules come from the simulated reader's card model. The reader plays a generic
// family: two volatile key slots, 00 and 01; non-volatile loads are refused.
class TStorageCardResponder {
public:
    static constexpr std::uint8_t kControlPowerOff = 0x00;
    static constexpr std::uint8_t kControlPowerOn = 0x01;
    static constexpr std::uint8_t kControlReset = 0x02;
    static constexpr std::uint8_t kControlAtr = 0x04;
    static constexpr std::size_t kKeySlots = 2;

    // The card in the field; the key slots and the lies belong to the reader and stay.
    void Insert(TCardImage image) { card_.emplace(std::move(image)); }
    void Remove() { card_.reset(); }
    bool HasCard() const { return card_.has_value(); }
    const TCardImage& Image() const { return card_->Image(); }
    // After honestFirst further block writes the card accepts, the next count of them (kEvery:
    // all) answer 90 00 and store nothing (see TWriteLies).
    void LieAboutWrites(int honestFirst, int count) { lies_ = TWriteLies(honestFirst, count); }
    void WriteHonestly() { lies_ = {}; }
    // Every further block write stores nothing and answers with that status word, as a real
    // reader does for a card that refuses it (63 00, 69 82, 69 86 ...); 0 ends it.
    void RefuseWritesWith(std::uint16_t statusWord) { refusal_ = statusWord; }
    // The key slot each GENERAL AUTHENTICATE named, oldest first.
    const std::vector<std::uint8_t>& AuthenticationSlots() const { return authSlots_; }

    // The answer to one frame about the card in the field; nothing for the controls that
    // expect none.
    std::optional<std::vector<std::uint8_t>> Answer(std::span<const std::uint8_t> frame);
    std::vector<std::uint8_t> Atr() const;

private:
    std::vector<std::uint8_t> Apdu(std::span<const std::uint8_t> apdu);

    std::optional<TMifareCard> card_;
    std::array<std::optional<TReaderLibrary::Key>, kKeySlots> keys_{};
    TWriteLies lies_;
    std::uint16_t refusal_ = 0;
    std::vector<std::uint8_t> authSlots_;
};

}  // namespace vantel
