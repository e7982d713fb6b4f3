/*
 * Pins down the card-side data formats of the simulated reader: access bytes, coded keys, block
 * layout and card dumps. The tests call free functions and TCardImage directly, so no reader
 * object or file is involved. The two codings are run forth and back and then damaged, because a
 * decoder must refuse bad bytes rather than return a wrong value. Layout and dumps are compared
 * with fixed numbers.
 */
#include "readers/simulated/mifare_access.h"
#include "readers/common/key_coding.h"
#include "readers/simulated/card_image.h"

#include <gtest/gtest.h>

namespace vantel {
namespace {

TEST(AccessBytes, DecodeKnownConfigurations) {
    struct Known {
        std::array<std::uint8_t, 3> bytes;
        SectorConditions conditions;
    };
    // Conditions are listed by block group, trailer last, with C1 as the high bit. In FF 07 80 the
    // high half of the third byte holds C3 = 1000, so only group 3 gets 001.
    const Known known[] = {
        {{0xFF, 0x07, 0x80}, {0b000, 0b000, 0b000, 0b001}},  // transport
        {{0x78, 0x77, 0x88}, {0b100, 0b100, 0b100, 0b011}},  // read A/B, write B
        {{0x7F, 0x07, 0x88}, {0b000, 0b000, 0b000, 0b011}},
        {{0x0F, 0x00, 0xFF}, {0b011, 0b011, 0b011, 0b011}},
    };
    for (const auto& k : known) {
        EXPECT_EQ(DecodeAccessBytes(k.bytes[0], k.bytes[1], k.bytes[2]), k.conditions);
        EXPECT_EQ(EncodeAccessBytes(k.conditions), k.bytes);
    }
}

TEST(AccessBytes, EveryConditionRoundTripsAndAnyFlippedBitIsRefused) {
    for (int code = 0; code < 4096; ++code) {
        const SectorConditions conditions{static_cast<AccessCondition>(code & 7),
                                          static_cast<AccessCondition>(code >> 3 & 7),
                                          static_cast<AccessCondition>(code >> 6 & 7),
                                          static_cast<AccessCondition>(code >> 9 & 7)};
        auto bytes = EncodeAccessBytes(conditions);
        ASSERT_EQ(DecodeAccessBytes(bytes[0], bytes[1], bytes[2]), conditions);
        // Each condition bit is stored both plain and inverted, so one flipped bit among the 24
        // leaves a pair that disagrees.
        for (int bit = 0; bit < 24; ++bit) {
            auto flipped = bytes;
            flipped[bit / 8] ^= static_cast<std::uint8_t>(1 << bit % 8);
            ASSERT_FALSE(DecodeAccessBytes(flipped[0], flipped[1], flipped[2])) << code << bit;
        }
    }
}

TEST(KeyCoding, RoundTripsAndRejectsDamage) {
    const TReaderLibrary::Key key{0x00, 0x12, 0x9A, 0xF0, 0x0F, 0xFF};
    const auto coded = CodeKey(key);
    EXPECT_EQ(DecodeKey(coded), key);
    for (std::size_t i = 0; i < coded.size(); ++i) {
        auto damaged = coded;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(DecodeKey(damaged)) << i;
    }
}

TEST(CardLayout, SectorsAndGroups) {
    // Sectors 0 to 31 have 4 blocks and later ones 16, so block 255 is in sector 32 + (255 - 128)
    // / 16 = 39.
    EXPECT_EQ(SectorOfBlock(63), 15);
    EXPECT_EQ(SectorOfBlock(128), 32);
    EXPECT_EQ(SectorOfBlock(255), 39);
    EXPECT_EQ(TrailerBlockOfSector(31), 127);
    EXPECT_EQ(TrailerBlockOfSector(32), 143);
    // A large sector has groups of five data blocks: 130 is at offset 2, group 0, and 133 at
    // offset 5, group 1.
    EXPECT_EQ(AccessGroupOfBlock(130), 0);
    EXPECT_EQ(AccessGroupOfBlock(133), 1);
    EXPECT_EQ(AccessGroupOfBlock(142), 2);
    EXPECT_EQ(AccessGroupOfBlock(143), 3);
    EXPECT_EQ(AccessGroupOfBlock(6), 2);
}

TEST(CardImage, DumpsHaveTheCommonLayout) {
    const std::vector<std::uint8_t> uid{0x04, 0xA1, 0xB2, 0xC3};
    const auto image = TCardImage::Blank(CardSize::Classic1K, uid);
    ASSERT_TRUE(image);
    const QByteArray dump = image->Dump();
    ASSERT_EQ(dump.size(), 1024);
    // The fifth byte is the XOR of the UID: 04 ^ A1 ^ B2 ^ C3 = D4.
    EXPECT_EQ(dump.left(8), QByteArray::fromHex("04A1B2C3D4080400"));
    EXPECT_EQ(dump.mid(48, 16), QByteArray::fromHex("FFFFFFFFFFFFFF078069FFFFFFFFFFFF"));
    EXPECT_EQ(TCardImage::FromDump(dump)->Uid(), uid);
    EXPECT_EQ(TCardImage::Blank(CardSize::Classic4K, uid)->Dump().size(), 4096);
    EXPECT_FALSE(TCardImage::FromDump(dump.left(1000)));
    // A 7-byte UID whose byte 4 is the XOR of bytes 0..3 would read back as a 4-byte UID.
    EXPECT_FALSE(TCardImage::Blank(CardSize::Classic1K,
                                   std::vector<std::uint8_t>{0x04, 0x11, 0x22, 0x33, 0x04, 1, 2}));
    EXPECT_FALSE(TCardImage::Blank(CardSize::Classic1K, std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace vantel
