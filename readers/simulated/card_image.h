#pragma once

#include "card/reader_library.h"

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantel {

enum class CardSize { Classic1K, Classic4K };

// Memory layout of MIFARE Classic: sectors 0..31 have 4 blocks, sectors 32..39 (4K only) 16;
// the last block of each sector is its trailer.
int SectorCountOf(CardSize size);
int BlockCountOf(CardSize size);
int SectorOfBlock(int block);
int FirstBlockOfSector(int sector);
int BlocksInSector(int sector);
int TrailerBlockOfSector(int sector);
// Index into the sector's access conditions: 0..2 for data blocks (a group of 5 blocks in a
// 16-block sector), 3 for the trailer.
int AccessGroupOfBlock(int block);

// A card's memory as the common raw dump: 1024 or 4096 bytes, block 0 first.
//
// Block 0 tells the UID length: a 4-byte UID is followed by its check byte (byte 4 = XOR of
// bytes 0..3), then SAK and ATQA; a 7-byte UID fills bytes 0..6, then SAK and ATQA. Block 0
// whose byte 4 is the XOR of bytes 0..3 is read as a 4-byte UID, any other as a 7-byte UID,
// so a 7-byte UID whose byte 4 happens to be that XOR cannot be stored (IsStorableUid).
class TCardImage {
public:
    using Block = TReaderLibrary::Block;
    static constexpr int kBlockSize = 16;
    static constexpr qint64 kMaxDumpSize = 4096;
    // ISO/IEC 14443-3's cascade tag: it announces more UID bytes, so no UID begins with it.
    static constexpr std::uint8_t kCascadeTag = 0x88;

    static bool IsDumpSize(qint64 size) { return size == 1024 || size == kMaxDumpSize; }

    // A card as it leaves the factory: block 0 from the UID, data blocks zero, and the
    // transport trailer (Key A and B all FF, access bytes FF 07 80 69) in every sector.
    // Nothing when the UID cannot be stored or is no UID (one that begins with the cascade tag).
    static std::optional<TCardImage> Blank(CardSize size, std::span<const std::uint8_t> uid);
    // Nothing unless the dump has exactly 1024 or 4096 bytes.
    static std::optional<TCardImage> FromDump(const QByteArray& dump);
    static bool IsStorableUid(std::span<const std::uint8_t> uid);

    QByteArray Dump() const;
    CardSize Size() const { return size_; }
    int BlockCount() const { return BlockCountOf(size_); }
    int SectorCount() const { return SectorCountOf(size_); }

    Block ReadBlock(int block) const;
    void WriteBlock(int block, const Block& data);

    // The UID held in block 0, first byte first.
    std::vector<std::uint8_t> Uid() const;

private:
    TCardImage(CardSize size, std::vector<std::uint8_t> bytes);

    CardSize size_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace vantel
