/*
 * Pins the exact bytes that the card layout functions produce, comparing them as hex strings, so a
 * change to the format on the card fails here. Keys, number blocks, master data, sector trailers
 * and UIDs are each built from fixed inputs. Number and master data blocks are also decoded again,
 * which ties writer and parser together. No test needs a reader or shares state with another.
 */
#include "card/card_layout.h"

#include "tests/card/card_test_profiles.h"
#include "tests/card/fake_reader.h"

#include <gtest/gtest.h>

namespace vantel::test {
namespace {

TEST(CardLayout, KeysAreWrittenMostSignificantByteFirst) {
    EXPECT_EQ(Hex(KeyBytes(0x0123456789AB)), "0123456789AB");
    // Only the low 48 bits are a key.
    EXPECT_EQ(Hex(KeyBytes(0xFFFF'A0A1A2A3A4A5)), "A0A1A2A3A4A5");
    EXPECT_EQ(Hex(KeyBytes(DefaultTransportKey)), "FFFFFFFFFFFF");
}

TEST(CardLayout, NumberBlocks) {
    struct Case {
        std::int64_t number;
        const char* user;
    };
    // Byte 4 is the XOR of the four number bytes, stored lowest first: 0x34 ^ 0x12 = 0x26.
    const Case cases[] = {
        {0x1234, "34120000260000000000000000000000"},
        {0x12345678, "78563412080000000000000000000000"},
        // Only the low 32 bits reach the card.
        {0x1'2345'6789, "89674523880000000000000000000000"},
        {-2147483648LL, "00000080800000000000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(Hex(UserNumberBlock(c.number)), c.user);
        // The number reads back unsigned, so -2147483648 returns as 2147483648.
        EXPECT_EQ(CardNumberFromBlock(UserNumberBlock(c.number)), c.number & 0xFFFF'FFFF);
    }
    EXPECT_EQ(Hex(MasterNumberBlock(0x1234)),
              "34120000"
              "26"
              "0000000000"
              "4D4153544552");
    EXPECT_EQ(Hex(ClearedBlock()), std::string(32, '0'));
}

TEST(CardLayout, MasterDataBlockCarriesTargetKeysSectorAndSeededCheck) {
    // The last byte is A5 XORed with all bytes before it: each key's bytes XOR to 01 and cancel
    // out, leaving A5 ^ 09 = AC. The profile id 3 is not stored.
    EXPECT_EQ(Hex(MasterDataBlock(MakeProfile(3, 9, kOtherKeyA, kOtherKeyB))),
              "C0C1C2C3C4C5"
              "D0D1D2D3D4D5"
              "09"
              "0000"
              "AC");
    // The check starts from A5, so all-zero content still has a non-zero check.
    EXPECT_EQ(Hex(MasterDataBlock(MakeProfile(3, 0, 0, 0))), std::string(30, '0') + "A5");
}

TEST(CardLayout, MasterDataReadsBackOnlyWithItsCheck) {
    const TSecProfile target = MakeProfile(3, 9, kOtherKeyA, kOtherKeyB);
    const auto data = MasterDataFromBlock(MasterDataBlock(target));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->KeyA, kOtherKeyA);
    EXPECT_EQ(data->KeyB, kOtherKeyB);
    EXPECT_EQ(data->Sector, 9);

    // Any byte changed, the unused ones too, and a cleared block do not pass.
    for (const std::size_t changed : {0, 11, 12, 13, 15}) {
        SCOPED_TRACE(changed);
        auto block = MasterDataBlock(target);
        block[changed] ^= 0x40;
        EXPECT_FALSE(MasterDataFromBlock(block));
    }
    // Fifteen zero bytes require the check A5, but the cleared block holds 00.
    EXPECT_FALSE(MasterDataFromBlock(ClearedBlock()));

    // The trailing marker bytes decide this, not the number, so number 0 still passes.
    EXPECT_TRUE(IsMasterNumberBlock(MasterNumberBlock(0)));
    EXPECT_FALSE(IsMasterNumberBlock(UserNumberBlock(0x1234)));
}

TEST(CardLayout, Trailers) {
    EXPECT_EQ(Hex(ProfileTrailer(MakeProfile(3, 5, kKeyA, kKeyB))),
              "A0A1A2A3A4A5"
              "78778869"
              "B0B1B2B3B4B5");
    EXPECT_EQ(Hex(TransportTrailer()),
              "FFFFFFFFFFFF"
              "FF078069"
              "FFFFFFFFFFFF");
}

TEST(CardLayout, UidReferenceAndSerial) {
    const TReaderLibrary::Uid four{0x04, 0xA1, 0xB2, 0xC3};
    EXPECT_EQ(Hex(UidReference(four, 4)), "04A1B2C3");
    EXPECT_EQ(CardSerialFromUid(four, 4), 0xC3B2A104);

    const TReaderLibrary::Uid seven{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // Authentication takes the last four UID bytes, while the serial keeps all seven, first byte
    // lowest.
    EXPECT_EQ(Hex(UidReference(seven, 7)), "33445566");
    EXPECT_EQ(CardSerialFromUid(seven, 7), 0x66554433221104);
}

}  // namespace
}  // namespace vantel::test
