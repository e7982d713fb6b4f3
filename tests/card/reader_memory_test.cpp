/*
 * Checks the two halves of reading cards with a key kept in the reader. ActivateReader stores the
 * profile's key and a short record in the reader's memory and reads the record back;
 * ReadProtectedNumber later takes the record from there, authenticates the card with the stored
 * key and reads its number. Cards are prepared with WriteCard, so writing and reading are held to
 * the same layout. The tests compare return codes, the result and the exact call log.
 */
#include "card/reader_memory.h"

#include "card/card_operations.h"
#include "tests/card/card_test_profiles.h"
#include "tests/card/fake_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantel::test {
namespace {

using Log = std::vector<std::string>;

class ReaderMemory : public ::testing::Test {
protected:
    // Programs a blank card with WriteCard, then presents it again as a fresh card.
    void PresentProgrammedCard(const TSecProfile& profile, std::int64_t number,
                               FakeCard card = BlankCard({0x04, 0xA1, 0xB2, 0xC3})) {
        reader.PutCard(std::move(card));
        TReaderLibrary::Uid uid{};
        std::uint8_t uidLength = 0;
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        // WriteCard takes the UID and its length, and this activation supplies them.
        ASSERT_EQ(reader.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength), 0);
        ASSERT_EQ(WriteCard(reader, profile, uid, uidLength, number), 0);
        // Presenting the card again drops whatever state the writing left, and the cleared log
        // lets tests name the calls of the read by position.
        reader.Represent();
        reader.ClearLog();
    }

    TFakeReader reader;
    // Kept across the reads of one test, so a test can see what a failed read leaves in it.
    ProtectedReadResult result;
    const TSecProfile profile = MakeProfile(3, 5, kKeyA, kKeyB);
};

TEST_F(ReaderMemory, ActivationStoresKeyThenRecordWithLowByteOfId) {
    // 0x12C does not fit one byte; the record 772C0500 carries its low byte, 2C.
    EXPECT_EQ(ActivateReader(reader, MakeProfile(0x12C, 5, kKeyA, kKeyB)), 0);

    EXPECT_EQ(reader.Log(),
              (Log{"LoadKeyE2 0 0 A0A1A2A3A4A5", "WriteE2 112 772C0500", "ReadE2 112 4"}));
    EXPECT_EQ(Hex(reader.StoredKey(0)), "A0A1A2A3A4A5");
}

TEST_F(ReaderMemory, ActivationFailures) {
    reader.FailCall("LoadKeyE2", -77);
    EXPECT_EQ(ActivateReader(reader, profile), kReaderMemoryWriteFailed);
    EXPECT_EQ(reader.Count("WriteE2"), 0);

    // The key is already replaced when the record fails.
    reader.FailCall("WriteE2", -77);
    EXPECT_EQ(ActivateReader(reader, profile), kReaderMemoryWriteFailed);
    EXPECT_EQ(Hex(reader.StoredKey(0)), "A0A1A2A3A4A5");

    // A record the reader answered as written but does not hold, or cannot read back.
    reader.IgnoreE2Write();
    // Nothing has been stored in the data memory so far, so the read-back finds zeros instead of
    // the record. The next attempt stores it but cannot read it back, and the last one runs with
    // all scripted faults used up.
    EXPECT_EQ(ActivateReader(reader, profile), kReaderMemoryWriteFailed);
    reader.FailCall("ReadE2", -77);
    EXPECT_EQ(ActivateReader(reader, profile), kReaderMemoryWriteFailed);
    EXPECT_EQ(ActivateReader(reader, profile), 0);
}

TEST_F(ReaderMemory, NeverActivatedReaderReadsNoCard) {
    // The log is the same with and without a card: the record is judged first, and no activation
    // is tried on an empty one.
    for (const bool cardInField : {false, true}) {
        SCOPED_TRACE(cardInField);
        if (cardInField) {
            reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
        }
        reader.ClearLog();
        EXPECT_EQ(ReadProtectedNumber(reader, result), kReaderNotActivated);
        EXPECT_EQ(reader.Log(), (Log{"ReadE2 112 5", "Halt"}));
    }
}

TEST_F(ReaderMemory, ReadsNumberOfCardWrittenForActivatedProfile) {
    ASSERT_EQ(ActivateReader(reader, profile), 0);
    PresentProgrammedCard(profile, 0x1234);

    EXPECT_EQ(ReadProtectedNumber(reader, result), 0);

    // Sector 5 begins at block 4 * 5 = 20, which serves both for the authentication and as the
    // number block.
    EXPECT_EQ(reader.Log(), (Log{"ReadE2 112 5", "ActivateIdle 0", "AuthE2 60 04A1B2C3 0 20",
                                 "Read 20", "Halt"}));
    // The number is stored low byte first, so 0x1234 reads 34 12, and the bytes beyond the four
    // used stay zero.
    EXPECT_EQ(Hex(result.ProtectedNumber), "3412000000000000");
    EXPECT_EQ(result.ProtectedLength, 4);
    EXPECT_EQ(Hex(result.Uid.data(), 4), "04A1B2C3");
    EXPECT_EQ(result.UidLength, 4u);
    EXPECT_TRUE(reader.Halted());
}

TEST_F(ReaderMemory, SerialProfileCardReadsAsZero) {
    const TSecProfile serial = MakeProfile(3, 5, kKeyA, kKeyB, 1);
    ASSERT_EQ(ActivateReader(reader, serial), 0);
    PresentProgrammedCard(serial, 0x1234);

    EXPECT_EQ(ReadProtectedNumber(reader, result), 0);
    EXPECT_EQ(Hex(result.ProtectedNumber), "0000000000000000");
}

TEST_F(ReaderMemory, SevenByteUidFillsUid) {
    ASSERT_EQ(ActivateReader(reader, profile), 0);
    PresentProgrammedCard(profile, 0x1234, BlankCard({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));

    EXPECT_EQ(ReadProtectedNumber(reader, result), 0);
    EXPECT_EQ(Hex(result.Uid.data(), 7), "04112233445566");
    EXPECT_EQ(result.UidLength, 7u);
    // Third call, after ReadE2 and ActivateIdle. Of the seven UID bytes the last four name the
    // card.
    EXPECT_EQ(reader.Log().at(2), "AuthE2 60 33445566 0 20");
}

TEST_F(ReaderMemory, CardOfAnotherProfileFailsAuthenticationAndIsHalted) {
    // The first card has other keys in the same sector. The second has the right keys but in
    // sector 6, so its sector 5 still has the factory trailer and refuses the stored key.
    for (const auto& other :
         {MakeProfile(4, 5, kOtherKeyA, kOtherKeyB), MakeProfile(4, 6, kKeyA, kKeyB)}) {
        SCOPED_TRACE(int(other.Sector));
        ASSERT_EQ(ActivateReader(reader, profile), 0);
        PresentProgrammedCard(other, 0x1234);
        EXPECT_EQ(ReadProtectedNumber(reader, result), kStoredKeyAuthFailed);
        EXPECT_EQ(reader.Log().back(), "Halt");
    }
}

TEST_F(ReaderMemory, FailuresBeforeTheCard) {
    EXPECT_EQ(ReadProtectedNumber(reader, result), kReaderNotActivated);

    ASSERT_EQ(ActivateReader(reader, profile), 0);
    reader.ClearLog();
    // The record is now found, so the read gets as far as activation and fails there for want of a
    // card.
    EXPECT_EQ(ReadProtectedNumber(reader, result), kNoCardInField);
    EXPECT_EQ(reader.Log().back(), "Halt");

    reader.FailCall("ReadE2", -77);
    EXPECT_EQ(ReadProtectedNumber(reader, result), kReaderMemoryReadFailed);
}

TEST_F(ReaderMemory, FailedBlockReadIsAnErrorAndKeepsTheLastNumber) {
    ASSERT_EQ(ActivateReader(reader, profile), 0);
    PresentProgrammedCard(profile, 0x1234);
    ASSERT_EQ(ReadProtectedNumber(reader, result), 0);

    PresentProgrammedCard(profile, 0x5678, BlankCard({0x09, 0x08, 0x07, 0x06}));
    // Set after the card is programmed, as a block read made by WriteCard would use it up.
    reader.FailCall("Read", -77);
    EXPECT_EQ(ReadProtectedNumber(reader, result), kCardBlockReadFailed);
    // Still 0x1234 from the first card, not 0x5678: the failed read leaves the old number, so
    // callers must go by the return code.
    EXPECT_EQ(Hex(result.ProtectedNumber), "3412000000000000");
    EXPECT_EQ(reader.Log().back(), "Halt");
}

}  // namespace
}  // namespace vantel::test
