#include "readers/pcsc/storage_card.h"

#include <algorithm>

namespace vantel::storage_card {

namespace {

// Historical bytes up to the standard byte: category 80, application identifier tag 4F,
// length 0C, the registered application provider of PC/SC (A0 00 00 03 06).
constexpr std::uint8_t kAtrPrefix[] = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F,
                                       0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06};
constexpr std::uint8_t kIso14443APart3 = 0x03;
constexpr std::size_t kAtrLength = 20;

}  // namespace

Apdu GetUid() {
    return {kClass, kInsGetData, 0x00, 0x00, 0x00};
}

Apdu LoadKey(std::uint8_t structure, std::uint8_t keyNumber, const TReaderLibrary::Key& key) {
    Apdu apdu{kClass, kInsLoadKey, structure, keyNumber, static_cast<std::uint8_t>(key.size())};
    apdu.insert(apdu.end(), key.begin(), key.end());
    return apdu;
}

Apdu GeneralAuthenticate(std::uint8_t block, std::uint8_t keyType, std::uint8_t keyNumber) {
    // Data: version 01, block number MSB and LSB, key type, key number.
    return {kClass,   kInsGeneralAuthenticate, 0x00, 0x00, 0x05, 0x01, 0x00, block, keyType,
            keyNumber};
}

Apdu ReadBinary(std::uint8_t block) {
    return {kClass, kInsReadBinary, 0x00, block, 0x10};
}

Apdu UpdateBinary(std::uint8_t block, const TReaderLibrary::Block& data) {
    Apdu apdu{kClass, kInsUpdateBinary, 0x00, block, static_cast<std::uint8_t>(data.size())};
    apdu.insert(apdu.end(), data.begin(), data.end());
    return apdu;
}

std::vector<std::uint8_t> AtrOf(CardName name) {
    std::vector<std::uint8_t> atr(std::begin(kAtrPrefix), std::end(kAtrPrefix));
    const auto value = static_cast<std::uint16_t>(name);
    atr.insert(atr.end(), {kIso14443APart3, static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value & 0xFF), 0x00, 0x00, 0x00, 0x00});
    // TCK: the XOR of every byte after TS makes the whole XOR zero.
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < atr.size(); ++i) {
        check ^= atr[i];
    }
    atr.push_back(check);
    return atr;
}

std::optional<std::uint16_t> CardNameOfAtr(std::span<const std::uint8_t> atr) {
    if (atr.size() != kAtrLength ||
        !std::equal(std::begin(kAtrPrefix), std::end(kAtrPrefix), atr.begin())) {
        return std::nullopt;
    }
    const std::size_t standard = std::size(kAtrPrefix);
    if (atr[standard] != kIso14443APart3) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((atr[standard + 1] << 8) | atr[standard + 2]);
}

}  // namespace vantel::storage_card
