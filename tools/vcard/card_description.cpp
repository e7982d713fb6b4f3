#include "tools/vcard/card_description.h"

#include "readers/simulated/mifare_access.h"

#include <QStringList>

namespace vantel {

namespace {

using Block = TCardImage::Block;

const QByteArray kMasterMarker("MASTER");
constexpr std::uint8_t kMasterCheckSeed = 0xA5;

QString Hex(const std::uint8_t* bytes, int count, const QString& separator = QString()) {
    QStringList parts;
    for (int i = 0; i < count; ++i) {
        parts.append(QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper());
    }
    return parts.join(separator);
}

QString HexByte(std::uint8_t byte) {
    return Hex(&byte, 1);
}

QString Keys(KeySet set) {
    switch (set) {
        case KeySet::Never:
            return QStringLiteral("never");
        case KeySet::KeyA:
            return QStringLiteral("Key A");
        case KeySet::KeyB:
            return QStringLiteral("Key B");
        case KeySet::KeyAOrB:
            return QStringLiteral("Key A or B");
    }
    return {};
}

QString ConditionBits(AccessCondition condition) {
    return QStringLiteral("%1").arg(condition, 3, 2, QLatin1Char('0'));
}

QString DataWords(AccessCondition condition) {
    const DataBlockRights rights = DataBlockRightsFor(condition);
    return QStringLiteral("data, condition %1: read %2, write %3")
        .arg(ConditionBits(condition), Keys(rights.read), Keys(rights.write));
}

QString TrailerWords(AccessCondition condition) {
    const TrailerRights r = TrailerRightsFor(condition);
    QString words =
        QStringLiteral(
            "trailer, condition %1: Key A read %2, write %3; access bits read %4, "
            "write %5; Key B read %6, write %7")
            .arg(ConditionBits(condition), Keys(r.keyARead), Keys(r.keyAWrite), Keys(r.accessRead),
                 Keys(r.accessWrite), Keys(r.keyBRead), Keys(r.keyBWrite));
    if (KeyBReadable(condition)) {
        words += QStringLiteral(" (Key B is readable, so a session opened with it gets no access)");
    }
    return words;
}

QString CheckText(std::uint8_t stored, std::uint8_t expected) {
    if (stored == expected) {
        return QStringLiteral("check %1 holds").arg(HexByte(stored));
    }
    return QStringLiteral("check %1 WRONG (expected %2)").arg(HexByte(stored), HexByte(expected));
}

bool IsZero(const Block& block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

bool HasMasterMarker(const Block& block) {
    return std::equal(kMasterMarker.begin(), kMasterMarker.end(), block.begin() + 10);
}

// Number block: card number in bytes 0..3, least significant first, check byte 4.
QString NumberBlockText(const Block& block) {
    const std::uint32_t number =
        block[0] | block[1] << 8 | block[2] << 16 | static_cast<std::uint32_t>(block[3]) << 24;
    QString text = QStringLiteral("    number block: card number %1 (0x%2), %3")
                       .arg(number)
                       .arg(number, 8, 16, QLatin1Char('0'))
                       .arg(CheckText(block[4], block[0] ^ block[1] ^ block[2] ^ block[3]));
    if (HasMasterMarker(block)) {
        text += QStringLiteral(", MASTER card");
    }
    return text;
}

// Master data block: target Key A, Key B, sector, check byte over bytes 0..14 seeded with A5.
QString MasterDataText(const Block& block) {
    std::uint8_t check = kMasterCheckSeed;
    for (int i = 0; i < 15; ++i) {
        check ^= block[i];
    }
    return QStringLiteral("    master data: target Key A %1, Key B %2, sector %3, %4")
        .arg(Hex(block.data(), 6), Hex(block.data() + 6, 6))
        .arg(block[12])
        .arg(CheckText(block[15], check));
}

void DescribeSector(const TCardImage& image, int sector, QStringList& lines) {
    const int first = FirstBlockOfSector(sector);
    const int trailerBlock = TrailerBlockOfSector(sector);
    const Block trailer = image.ReadBlock(trailerBlock);
    const auto conditions = DecodeAccessBytes(trailer[6], trailer[7], trailer[8]);
    lines.append(QStringLiteral("Sector %1 (blocks %2-%3): Key A %4, Key B %5, access bytes %6")
                     .arg(sector)
                     .arg(first)
                     .arg(trailerBlock)
                     .arg(Hex(trailer.data(), 6), Hex(trailer.data() + 10, 6),
                          Hex(trailer.data() + 6, 4, QStringLiteral(" "))));
    if (!conditions) {
        lines.append(
            QStringLiteral("  access bits INVALID (the inverted copies do not match): the sector "
                           "is BLOCKED for good; its keys still authenticate, but every read and "
                           "write in it is refused"));
    }
    for (int block = first; block <= trailerBlock; ++block) {
        const Block data = image.ReadBlock(block);
        QString words;
        if (block == 0) {
            words = QStringLiteral("manufacturer block, read-only");
        } else if (conditions) {
            const AccessCondition condition = (*conditions)[AccessGroupOfBlock(block)];
            words = block == trailerBlock ? TrailerWords(condition) : DataWords(condition);
        } else {
            words = QStringLiteral("blocked: never read, never written");
        }
        lines.append(
            QStringLiteral("  block %1: %2  %3")
                .arg(block, 3)
                .arg(Hex(data.data(), TCardImage::kBlockSize, QStringLiteral(" ")), words));
    }
    // Number and master data blocks live in the 4-block sectors; block 0 is the manufacturer's.
    if (sector == 0 || BlocksInSector(sector) != 4) {
        return;
    }
    const Block number = image.ReadBlock(first);
    if (!IsZero(number)) {
        lines.append(NumberBlockText(number));
    }
    if (HasMasterMarker(number)) {
        lines.append(MasterDataText(image.ReadBlock(first + 1)));
    }
}

}  // namespace

QString DescribeCard(const QString& name, const TCardImage& image, bool onReader) {
    const std::vector<std::uint8_t> uid = image.Uid();
    QStringList lines;
    lines.append(
        QStringLiteral("Card %1: MIFARE Classic %2, UID %3 (%4 bytes), %5")
            .arg(name,
                 image.Size() == CardSize::Classic1K ? QStringLiteral("1K") : QStringLiteral("4K"),
                 Hex(uid.data(), static_cast<int>(uid.size())))
            .arg(uid.size())
            .arg(onReader ? QStringLiteral("on the reader") : QStringLiteral("not on the reader")));
    for (int sector = 0; sector < image.SectorCount(); ++sector) {
        DescribeSector(image, sector, lines);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace vantel
