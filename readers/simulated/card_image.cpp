#include "readers/simulated/card_image.h"

#include <algorithm>

namespace vantel {

namespace {

constexpr int kSmallSectors = 32;
constexpr int kSmallSectorBlocks = 4;
constexpr int kLargeSectorBlocks = 16;
constexpr int kFirstLargeBlock = kSmallSectors * kSmallSectorBlocks;  // 128
constexpr int kBytes1K = 1024;
constexpr int kBytes4K = 4096;

constexpr std::array<std::uint8_t, 16> kTransportTrailer{
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

std::uint8_t UidCheck(std::span<const std::uint8_t> bytes) {
    return bytes[0] ^ bytes[1] ^ bytes[2] ^ bytes[3];
}

}  // namespace

int SectorCountOf(CardSize size) {
    return size == CardSize::Classic1K ? 16 : 40;
}

int BlockCountOf(CardSize size) {
    return size == CardSize::Classic1K ? 64 : 256;
}

int SectorOfBlock(int block) {
    if (block < kFirstLargeBlock) {
        return block / kSmallSectorBlocks;
    }
    return kSmallSectors + (block - kFirstLargeBlock) / kLargeSectorBlocks;
}

int FirstBlockOfSector(int sector) {
    if (sector < kSmallSectors) {
        return sector * kSmallSectorBlocks;
    }
    return kFirstLargeBlock + (sector - kSmallSectors) * kLargeSectorBlocks;
}

int BlocksInSector(int sector) {
    return sector < kSmallSectors ? kSmallSectorBlocks : kLargeSectorBlocks;
}

int TrailerBlockOfSector(int sector) {
    return FirstBlockOfSector(sector) + BlocksInSector(sector) - 1;
}

int AccessGroupOfBlock(int block) {
    const int sector = SectorOfBlock(block);
    const int offset = block - FirstBlockOfSector(sector);
    if (offset == BlocksInSector(sector) - 1) {
        return 3;
    }
    return sector < kSmallSectors ? offset : offset / 5;
}

TCardImage::TCardImage(CardSize size, std::vector<std::uint8_t> bytes)
    : size_(size), bytes_(std::move(bytes)) {}

bool TCardImage::IsStorableUid(std::span<const std::uint8_t> uid) {
    if (uid.empty() || uid[0] == kCascadeTag) {
        return false;
    }
    if (uid.size() == 4) {
        return true;
    }
    return uid.size() == 7 && uid[4] != UidCheck(uid);
}

std::optional<TCardImage> TCardImage::Blank(CardSize size, std::span<const std::uint8_t> uid) {
    if (!IsStorableUid(uid)) {
        return std::nullopt;
    }
    const bool large = size == CardSize::Classic4K;
    TCardImage image(size, std::vector<std::uint8_t>(large ? kBytes4K : kBytes1K, 0));
    Block block0{};
    std::copy(uid.begin(), uid.end(), block0.begin());
    std::size_t next = uid.size();
    if (uid.size() == 4) {
        block0[next++] = UidCheck(uid);
    }
    const auto atqa = ClassicAtqa(large, uid.size() == 7);
    block0[next++] = ClassicSak(large);
    block0[next++] = atqa[0];
    block0[next++] = atqa[1];
    image.WriteBlock(0, block0);
    for (int sector = 0; sector < image.SectorCount(); ++sector) {
        image.WriteBlock(TrailerBlockOfSector(sector), kTransportTrailer);
    }
    return image;
}

std::optional<TCardImage> TCardImage::FromDump(const QByteArray& dump) {
    if (!IsDumpSize(dump.size())) {
        return std::nullopt;
    }
    const CardSize size = dump.size() == kBytes1K ? CardSize::Classic1K : CardSize::Classic4K;
    return TCardImage(size, std::vector<std::uint8_t>(dump.begin(), dump.end()));
}

QByteArray TCardImage::Dump() const {
    return QByteArray(reinterpret_cast<const char*>(bytes_.data()),
                      static_cast<qsizetype>(bytes_.size()));
}

TCardImage::Block TCardImage::ReadBlock(int block) const {
    Block data{};
    std::copy_n(bytes_.begin() + block * kBlockSize, kBlockSize, data.begin());
    return data;
}

void TCardImage::WriteBlock(int block, const Block& data) {
    std::copy(data.begin(), data.end(), bytes_.begin() + block * kBlockSize);
}

std::vector<std::uint8_t> TCardImage::Uid() const {
    const std::size_t length = bytes_[4] == UidCheck(bytes_) ? 4 : 7;
    return {bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length)};
}

}  // namespace vantel
