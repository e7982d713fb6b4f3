// Card memory, selection states and presence of the simulated reader's cards.
#include "readers/simulated/virtual_card_folder.h"
#include "tests/support/reader_fixture.h"

#include <QDir>
#include <atomic>
#include <thread>

namespace vantel::test {
namespace {

using namespace sim_status;

const std::array<std::uint8_t, 3> kTransport{0xFF, 0x07, 0x80};

TEST_F(ReaderFixture, ManufacturerBlockIsReadOnly) {
    PlaceBlankCard();
    const Block block0 = Stored(0);
    Open(false, kFactoryKey, 0);
    Block data{};
    ASSERT_EQ(Read(0, data), kOk);
    EXPECT_EQ(data, block0);
    EXPECT_EQ(data[4], 0x04 ^ 0xA1 ^ 0xB2 ^ 0xC3);  // the UID's check byte
    EXPECT_EQ(Write(0, Filled(0)), kAccessDenied);
    EXPECT_EQ(Stored(0), block0);
    // Blocks 1 and 2 of sector 0 are ordinary data.
    Open(false, kFactoryKey, 0);
    EXPECT_EQ(Write(1, Filled(7)), kOk);
}

TEST_F(ReaderFixture, MalformedAccessBitsAreRefused) {
    PlaceBlankCard();
    Open(false, kFactoryKey, 4);
    const Block bricking = TrailerBlock(kFactoryKey, {0xFF, 0x07, 0x81}, kFactoryKey);
    EXPECT_EQ(Write(7, bricking), kInvalidAccessBits);
    EXPECT_EQ(Stored(7), TrailerBlock(kFactoryKey, kTransport, kFactoryKey));

    // A sector whose stored trailer is inconsistent cannot be opened; its neighbours can.
    EditCard("card", 11, bricking);
    ASSERT_EQ(Activate(), kOk);
    EXPECT_EQ(Auth(false, kFactoryKey, 8), kInvalidAccessBits);
    EXPECT_EQ(Auth(true, kFactoryKey, 9), kInvalidAccessBits);
    EXPECT_EQ(Auth(false, kFactoryKey, 4), kOk);
}

TEST_F(ReaderFixture, HaltedCardWaitsUntilItLeavesAndReturns) {
    PlaceBlankCard();
    ASSERT_EQ(Activate(), kOk);
    EXPECT_EQ(Activate(), kOk);  // not halted: selected again
    ASSERT_EQ(Auth(false, kFactoryKey, 4), kOk);
    ASSERT_EQ(reader_.Mf500PiccHalt(), kOk);
    Block data{};
    EXPECT_EQ(Read(4, data), kNoCard);
    EXPECT_EQ(Activate(), kNoCard);
    EXPECT_EQ(uidLength_, 0);

    ASSERT_TRUE(reader_.TakeCard());
    EXPECT_EQ(Activate(), kNoCard);
    ASSERT_TRUE(reader_.PutCard("card"));
    EXPECT_EQ(Activate(), kOk);
    // Authentication is not carried over a new selection.
    EXPECT_EQ(Read(4, data), kNotAuthenticated);

    // Putting the same card down again is a new presentation, too.
    ASSERT_EQ(reader_.Mf500PiccHalt(), kOk);
    ASSERT_TRUE(reader_.PutCard("card"));
    EXPECT_EQ(Activate(), kOk);
}

TEST_F(ReaderFixture, FailedAuthenticationEndsTheSessionButKeepsTheCardSelected) {
    PlaceBlankCard();
    Open(false, kFactoryKey, 4);
    Block data{};
    ASSERT_EQ(Read(4, data), kOk);
    EXPECT_EQ(Auth(false, kKeyA, 4), kAuthError);
    EXPECT_EQ(Read(4, data), kNotAuthenticated);
    // A halt after the failure still halts it, so it is tried once per presentation.
    EXPECT_EQ(reader_.Mf500PiccHalt(), kOk);
    EXPECT_EQ(Activate(), kNoCard);
}

TEST_F(ReaderFixture, AuthenticationCoversOneSectorAtATime) {
    PlaceBlankCard();
    Open(false, kFactoryKey, 5);
    Block data{};
    EXPECT_EQ(Read(7, data), kOk);
    EXPECT_EQ(Read(8, data), kNotAuthenticated);
    EXPECT_EQ(Read(4, data), kNotAuthenticated);  // a refused command ends the session
    // Authenticating anew on another sector moves the session there.
    ASSERT_EQ(Auth(false, kFactoryKey, 4), kOk);
    ASSERT_EQ(Auth(false, kFactoryKey, 8), kOk);
    EXPECT_EQ(Write(9, Filled(9)), kOk);
    EXPECT_EQ(Write(4, Filled(9)), kNotAuthenticated);
}

TEST_F(ReaderFixture, CommandsNeedASelectedCardAndValidArguments) {
    Block data{};
    EXPECT_EQ(Activate(), kNoCard);
    EXPECT_EQ(Auth(false, kFactoryKey, 4), kNoCard);
    PlaceBlankCard();
    EXPECT_EQ(Auth(false, kFactoryKey, 4), kNoCard);  // present, but not activated
    EXPECT_EQ(Read(4, data), kNoCard);
    EXPECT_EQ(reader_.Mf500PiccHalt(), kNoCard);
    ASSERT_EQ(Activate(), kOk);
    EXPECT_EQ(Auth(false, kFactoryKey, 64), kBadArgument);  // a 1K card ends at block 63

    TReaderLibrary::CodedKey coded{};
    ASSERT_EQ(reader_.Mf500HostCodeKey(kFactoryKey, coded), kOk);
    coded[3] ^= 0x10;
    EXPECT_EQ(reader_.Mf500PiccAuthKey(0x60, UidRef(), coded, 4), kBadArgument);
    ASSERT_EQ(reader_.Mf500HostCodeKey(kFactoryKey, coded), kOk);
    EXPECT_EQ(reader_.Mf500PiccAuthKey(0x62, UidRef(), coded, 4), kBadArgument);
    TReaderLibrary::UidRef wrongUid = UidRef();
    wrongUid[0] ^= 1;
    EXPECT_EQ(reader_.Mf500PiccAuthKey(0x60, wrongUid, coded, 4), kAuthError);
}

TEST_F(ReaderFixture, LargeSectorsOf4KCardHaveSixteenBlocks) {
    PlaceBlankCard(kUid4, CardSize::Classic4K);
    std::array<std::uint8_t, 2> atq{};
    std::array<std::uint8_t, 1> sak{};
    ASSERT_EQ(reader_.Mf500PiccActivateIdle(0, atq, sak, uid_, uidLength_), kOk);
    EXPECT_EQ(sak[0], 0x18);
    EXPECT_EQ(atq[0], 0x02);

    for (int sector = 32; sector < 40; ++sector) {
        SCOPED_TRACE(sector);
        const auto first = static_cast<std::uint8_t>(128 + (sector - 32) * 16);
        const auto trailer = static_cast<std::uint8_t>(first + 15);
        EXPECT_EQ(Stored(trailer), TrailerBlock(kFactoryKey, kTransport, kFactoryKey));
        // Groups: blocks 0-4 free, 5-9 read-only, 10-14 closed; trailer 001.
        EditCard("card", trailer, TrailerBlock(kKeyA, {0x9B, 0x43, 0xC6}, kFactoryKey));
        Open(false, kKeyA, trailer);  // any block of the sector names it
        Block data{};
        EXPECT_EQ(Write(first + 4, Filled(4)), kOk);
        EXPECT_EQ(Read(first + 5, data), kOk);
        EXPECT_EQ(Write(first + 9, Filled(9)), kAccessDenied);
        Open(false, kKeyA, first);
        EXPECT_EQ(Read(first + 10, data), kAccessDenied);
        Open(false, kKeyA, first + 14);
        EXPECT_EQ(Read(first + 14, data), kAccessDenied);
        EXPECT_EQ(Stored(first + 4), Filled(4));
        EXPECT_EQ(Stored(first + 9), Block{});
    }
    // The 4-block sectors of a 4K card reach to block 127.
    Open(false, kFactoryKey, 127);
    EXPECT_EQ(Write(126, Filled(1)), kOk);
}

TEST_F(ReaderFixture, SevenByteUidAuthenticatesWithItsLastFourBytes) {
    const std::vector<std::uint8_t> uid{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    PlaceBlankCard(uid);
    std::array<std::uint8_t, 2> atq{};
    std::array<std::uint8_t, 1> sak{};
    ASSERT_EQ(reader_.Mf500PiccActivateIdle(0, atq, sak, uid_, uidLength_), kOk);
    EXPECT_EQ(uidLength_, 7);
    EXPECT_TRUE(std::equal(uid.begin(), uid.end(), uid_.begin()));
    EXPECT_EQ(atq[0], 0x44);

    TReaderLibrary::CodedKey coded{};
    ASSERT_EQ(reader_.Mf500HostCodeKey(kFactoryKey, coded), kOk);
    EXPECT_EQ(reader_.Mf500PiccAuthKey(0x60, {0x04, 0x11, 0x22, 0x33}, coded, 4), kAuthError);
    EXPECT_EQ(reader_.Mf500PiccAuthKey(0x60, {0x33, 0x44, 0x55, 0x66}, coded, 4), kOk);
    EXPECT_EQ(TCardImage::Blank(CardSize::Classic1K, uid)->Uid(), uid);
}

TEST_F(ReaderFixture, CardPulledAwayHalfWayKeepsEarlierWrites) {
    PlaceBlankCard();
    reader_.LeaveFieldAfter(3);
    Open(false, kFactoryKey, 4);
    ASSERT_EQ(Write(4, Filled(0x44)), kOk);
    EXPECT_EQ(Write(5, Filled(0x55)), kNoCard);
    EXPECT_EQ(reader_.Mf500PiccHalt(), kNoCard);
    EXPECT_EQ(Activate(), kNoCard);
    EXPECT_TRUE(reader_.Cards().ReadField().cardName.isEmpty());

    ASSERT_TRUE(reader_.PutCard("card"));
    Open(false, kFactoryKey, 4);
    Block data{};
    ASSERT_EQ(Read(4, data), kOk);
    EXPECT_EQ(data, Filled(0x44));
    ASSERT_EQ(Read(5, data), kOk);
    EXPECT_EQ(data, Block{});
}

TEST_F(ReaderFixture, FollowsCardsPutAndTakenByAnotherProcess) {
    // vantel-vcard works on the same folder through its own TVirtualCardFolder.
    const TVirtualCardFolder tool(dir_.path());
    ASSERT_TRUE(tool.CreateCard("other", *TCardImage::Blank(CardSize::Classic1K, kUid4)));
    EXPECT_EQ(Activate(), kNoCard);
    ASSERT_TRUE(tool.PutCard("other"));
    ASSERT_EQ(Activate(), kOk);
    ASSERT_EQ(Auth(false, kFactoryKey, 4), kOk);
    ASSERT_EQ(Write(4, Filled(0x42)), kOk);
    // Each write reaches the card's file at once, and no temporary file stays behind.
    EXPECT_EQ(tool.LoadCard("other")->ReadBlock(4), Filled(0x42));
    EXPECT_EQ(QDir(tool.CardsDir()).entryList(QDir::Files), QStringList{"other.mfd"});
    ASSERT_TRUE(tool.TakeCard());
    EXPECT_EQ(Write(5, Filled(0x42)), kNoCard);
}

TEST_F(ReaderFixture, CardsCanBeMovedWhileTheWorkerRuns) {
    PlaceBlankCard();
    std::atomic<bool> stop = false;
    std::atomic<int> processed = 0;
    std::thread worker([&] {
        while (!stop) {
            if (Activate() == kOk && Auth(false, kFactoryKey, 4) == kOk) {
                Block data{};
                if (Read(4, data) == kOk) {
                    ++processed;
                }
                reader_.Mf500PiccHalt();
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(i % 2 == 0 ? reader_.TakeCard() : reader_.PutCard("card"));
    }
    stop = true;
    worker.join();
    EXPECT_LE(processed, 101);  // at most once per presentation
}

}  // namespace
}  // namespace vantel::test
