#include "card/card_layout.h"

#include "store/sec_profile.h"

#include <algorithm>

namespace vantel {

namespace {

constexpr std::uint8_t kMasterMark[] = {'M', 'A', 'S', 'T', 'E', 'R'};

void PutKey(CardBlock& block, std::size_t offset, std::uint64_t key) {
    const auto bytes = KeyBytes(key);
    std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::uint64_t KeyAt(const CardBlock& block, std::size_t offset) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        key = (key << 8) | block[offset + i];
    }
    return key;
}

std::uint8_t MasterCheck(const CardBlock& block) {
    std::uint8_t check = kMasterCheckSeed;
    for (std::size_t i = 0; i < 15; ++i) {
        check ^= block[i];
    }
    return check;
}

CardBlock NumberBlock(std::int64_t number) {
    CardBlock block{};
    const auto bytes = CardNumberBytes(number);
    std::copy(bytes.begin(), bytes.end(), block.begin());
    block[4] = NumberCheck(block);
    return block;
}

CardBlock Trailer(std::uint64_t keyA, const std::array<std::uint8_t, 4>& access,
                  std::uint64_t keyB) {
    CardBlock block{};
    PutKey(block, 0, keyA);
    std::copy(access.begin(), access.end(), block.begin() + 6);
    PutKey(block, 10, keyB);
    return block;
}

}  // namespace

TReaderLibrary::Key KeyBytes(std::uint64_t key) {
    TReaderLibrary::Key bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((key >> (40 - 8 * i)) & 0xFF);
    }
    return bytes;
}

std::array<std::uint8_t, 4> CardNumberBytes(std::int64_t number) {
    const auto value = static_cast<std::uint64_t>(number);
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

std::int64_t CardNumberFromBlock(const CardBlock& block) {
    return static_cast<std::int64_t>(block[0]) | (static_cast<std::int64_t>(block[1]) << 8) |
           (static_cast<std::int64_t>(block[2]) << 16) |
           (static_cast<std::int64_t>(block[3]) << 24);
}

std::uint8_t NumberCheck(const CardBlock& block) {
    return static_cast<std::uint8_t>(block[0] ^ block[1] ^ block[2] ^ block[3]);
}

CardBlock UserNumberBlock(std::int64_t number) {
    return NumberBlock(number);
}

CardBlock MasterNumberBlock(std::int64_t number) {
    CardBlock block = NumberBlock(number);
    std::copy(std::begin(kMasterMark), std::end(kMasterMark), block.begin() + 10);
    return block;
}

bool IsMasterNumberBlock(const CardBlock& block) {
    return std::equal(std::begin(kMasterMark), std::end(kMasterMark), block.begin() + 10);
}

CardBlock ClearedBlock() {
    return CardBlock{};
}

CardBlock MasterDataBlock(const TSecProfile& target) {
    CardBlock block{};
    PutKey(block, 0, target.KeyA);
    PutKey(block, 6, target.KeyB);
    block[12] = target.Sector;
    block[15] = MasterCheck(block);
    return block;
}

std::optional<TMasterData> MasterDataFromBlock(const CardBlock& block) {
    if (block[15] != MasterCheck(block)) {
        return std::nullopt;
    }
    return TMasterData{.KeyA = KeyAt(block, 0), .KeyB = KeyAt(block, 6), .Sector = block[12]};
}

CardBlock ProfileTrailer(const TSecProfile& profile) {
    return Trailer(profile.KeyA, kProfileAccessBytes, profile.KeyB);
}

CardBlock TransportTrailer() {
    return Trailer(DefaultTransportKey, kTransportAccessBytes, DefaultTransportKey);
}

std::int64_t CardSerialFromUid(const TReaderLibrary::Uid& uid, std::uint8_t uidLength) {
    const std::size_t length = std::min<std::size_t>(uidLength, uid.size());
    std::uint64_t serial = 0;
    for (std::size_t i = 0; i < length; ++i) {
        serial |= static_cast<std::uint64_t>(uid[i]) << (8 * i);
    }
    return static_cast<std::int64_t>(serial);
}

}  // namespace vantel
