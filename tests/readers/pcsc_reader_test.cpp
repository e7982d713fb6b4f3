// What the PC/SC back end decides on its own, without a reader: serials from reader names,
// the storage-card ATR, the reader families' key slots.
#include "readers/pcsc/pcsc_reader.h"
#include "readers/pcsc/reader_family.h"
#include "readers/pcsc/storage_card.h"

#include <gtest/gtest.h>

namespace vantel::test {
namespace {

// The serial has to stay the same between runs, because it is how a reader is recognised again. A
// decimal number in parentheses is taken as it is; other names are turned into a number.
TEST(PcscReaderNames, SerialIsStableNonZeroAndTheReadersOwnWhereItIsANumber) {
    EXPECT_EQ(TPcscReader::SerialOfReaderName("Gemalto Prox Dual (12345678) 00 00"), 12345678u);
    const std::uint32_t hashed =
        TPcscReader::SerialOfReaderName("ACS ACR122U PICC Interface 00 00");
    EXPECT_NE(hashed, 0u);
    EXPECT_EQ(TPcscReader::SerialOfReaderName("ACS ACR122U PICC Interface 00 00"), hashed);
    // With no serial in the name, the position digits count too, so two readers of one model stay
    // apart.
    EXPECT_NE(TPcscReader::SerialOfReaderName("ACS ACR122U PICC Interface 01 00"), hashed);
    // A serial that is no number identifies the reader whatever its position.
    EXPECT_EQ(TPcscReader::SerialOfReaderName("HID OMNIKEY 5422CL (A1B2C3) 00 00"),
              TPcscReader::SerialOfReaderName("HID OMNIKEY 5422CL (A1B2C3) 01 00"));
    // Zero cannot serve as a serial, so a reader that reports 0 still gets another number.
    EXPECT_NE(TPcscReader::SerialOfReaderName("Reader (0) 00 00"), 0u);
}

TEST(PcscStorageCard, AtrNamesTheCardAndOthersAreNotStorageCards) {
    using namespace storage_card;
    const auto atr1k = AtrOf(CardName::Classic1K);
    // The two bytes after A0 00 00 03 06 03 are the card name, here 00 01. The last byte is the
    // XOR of all bytes after the first 3B, which gives 6A.
    EXPECT_EQ(atr1k, (std::vector<std::uint8_t>{0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C,
                                                0xA0, 0x00, 0x00, 0x03, 0x06, 0x03, 0x00,
                                                0x01, 0x00, 0x00, 0x00, 0x00, 0x6A}));
    EXPECT_EQ(CardNameOfAtr(atr1k), 0x0001);
    EXPECT_EQ(CardNameOfAtr(AtrOf(CardName::Classic4K)), 0x0002);
    // This ATR is well formed but carries no card name, so the result is empty rather than a
    // guess.
    const std::vector<std::uint8_t> desfire{0x3B, 0x81, 0x80, 0x01, 0x80, 0x80};
    EXPECT_FALSE(CardNameOfAtr(desfire));
    // The five data bytes are version 01, then the block as 00 14, key type 61 for Key B, and slot
    // 01.
    EXPECT_EQ(GeneralAuthenticate(0x14, 0x61, 0x01),
              (Apdu{0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x14, 0x61, 0x01}));
}

TEST(PcscReaderFamilies, KeySlotsFollowTheFamilysManual) {
    struct Case {
        const char* name;
        std::uint8_t sessionStructure, sessionNumberA, activationStructure, activationNumber;
    };
    // The Identiv and SCM rows expect the same structure and number for both keys; in the other
    // rows the session key and the activation key differ in at least one of them.
    const Case cases[] = {
        {"ACS ACR122U PICC Interface 00 00", 0x00, 0x00, 0x00, 0x01},
        {"ACS ACR1252 1S CL Reader [ACR1252 1S CL Reader PICC] 00 00", 0x00, 0x00, 0x00, 0x01},
        {"ACS ACR128U PICC 00 00", 0x00, 0x20, 0x20, 0x00},
        {"HID Global OMNIKEY 5422CL Smartcard Reader 01 00", 0x20, 0x01, 0x20, 0x00},
        {"HID Global OMNIKEY 5021 CL 00 00", 0x20, 0x01, 0x20, 0x00},
        {"HID Global OMNIKEY 5022 Smart Card Reader 00 00", 0x20, 0x01, 0x20, 0x00},
        {"Identiv uTrust 3700 F CL Reader 00 00", 0x00, 0x60, 0x00, 0x60},
        {"SCM Microsystems Inc. SCL011G Contactless Reader 00 00", 0x00, 0x60, 0x00, 0x60},
        {"Virtual PCD 00 00", 0x00, 0x00, 0x00, 0x01},
    };
    // The family is found from the full reader name, position digits included. Only the Key A
    // number, type 0x60, is compared here.
    for (const Case& c : cases) {
        const TReaderFamily& family = FamilyOfReader(c.name);
        EXPECT_EQ(family.session.structure, c.sessionStructure) << c.name;
        EXPECT_EQ(family.session.NumberFor(0x60), c.sessionNumberA) << c.name;
        EXPECT_EQ(family.activation.structure, c.activationStructure) << c.name;
        EXPECT_EQ(family.activation.NumberFor(0x60), c.activationNumber) << c.name;
    }
}

}  // namespace
}  // namespace vantel::test
