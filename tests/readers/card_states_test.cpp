// Card memory, selection states and presence of the simulated reader's cards.
#include "readers/simulated/virtual_card_folder.h"
#include "tests/support/reader_fixture.h"

#include <QDir>
#include <atomic>
#include <functional>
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

// The datasheet: the card checks the access bits' format at each memory access and blocks the
// whole sector for good when it finds a violation. A write does not check what it stores.
TEST_F(ReaderFixture, WrongAccessBytesAreWrittenAndBlockTheSectorForGood) {
    PlaceBlankCard();
    EditCard("card", 4, Filled(0x44));
    Open(false, kFactoryKey, 4);
    const Block bricking = TrailerBlock(kFactoryKey, {0xFF, 0x07, 0x81}, kFactoryKey);
    ASSERT_EQ(Write(7, bricking), kOk);
    EXPECT_EQ(Stored(7), bricking);
    Block data{};
    EXPECT_EQ(Read(4, data), kInvalidAccessBits);  // at once, in the same session

    // Both keys still authenticate; no block of the sector opens, the trailer included.
    for (const bool keyB : {false, true}) {
        SCOPED_TRACE(keyB ? "Key B" : "Key A");
        for (int block = 4; block <= 7; ++block) {
            SCOPED_TRACE(block);
            Open(keyB, kFactoryKey, 4);
            EXPECT_EQ(Read(static_cast<std::uint8_t>(block), data), kInvalidAccessBits);
            Open(keyB, kFactoryKey, 4);
            const Block repair = TrailerBlock(kFactoryKey, kTransport, kFactoryKey);
            EXPECT_EQ(Write(static_cast<std::uint8_t>(block), block == 7 ? repair : Filled(1)),
                      kInvalidAccessBits);
        }
    }
    EXPECT_EQ(Stored(4), Filled(0x44));
    EXPECT_EQ(Stored(7), bricking);
    // The neighbours are untouched.
    Open(false, kFactoryKey, 8);
    EXPECT_EQ(Write(8, Filled(8)), kOk);
}

// ISO/IEC 14443-3: a card that meets an error goes back to idle. It answers nothing more (a
// halt included), and the next idle activation selects it again.
TEST_F(ReaderFixture, ARefusedCommandSilencesTheCardUntilItIsSelectedAgain) {
    PlaceBlankCard();
    EditCard("card", 11, TrailerBlock(kKeyA, {0x78, 0x77, 0x88}, kKeyB));
    Block data{};
    const std::pair<const char*, std::function<ReaderStatus()>> refusals[] = {
        {"wrong key", [&] { return Auth(false, kKeyA, 4); }},
        {"key of another sector", [&] { return Auth(true, kFactoryKey, 8); }},
        {"block outside the sector", [&] { return Read(8, data); }},
        {"block beyond the card", [&] { return Read(64, data); }},
        {"write without the right", [&] { return Write(0, Filled(0)); }},
    };
    for (const auto& [what, refuse] : refusals) {
        SCOPED_TRACE(what);
        Open(false, kFactoryKey, 4);
        ASSERT_NE(refuse(), kOk);
        EXPECT_EQ(Read(4, data), kNoCard);
        EXPECT_EQ(Auth(false, kFactoryKey, 4), kNoCard);
        EXPECT_EQ(reader_.Mf500PiccHalt(), kNoCard);  // ignored: it is not halted
        ASSERT_EQ(Activate(), kOk);
        EXPECT_EQ(Read(4, data), kNotAuthenticated);  // nothing carried over
        Open(false, kFactoryKey, 4);
        EXPECT_EQ(Read(4, data), kOk);
    }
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
    ASSERT_EQ(Activate(), kOk);
    ASSERT_EQ(reader_.Mf500PiccHalt(), kOk);
    ASSERT_TRUE(reader_.PutCard("card"));
    EXPECT_EQ(Activate(), kOk);
}

TEST_F(ReaderFixture, AuthenticationCoversOneSectorAtATime) {
    PlaceBlankCard();
    Open(false, kFactoryKey, 5);
    Block data{};
    EXPECT_EQ(Read(7, data), kOk);
    EXPECT_EQ(Read(8, data), kNotAuthenticated);
    // Authenticating anew on another sector moves the session there.
    Open(false, kFactoryKey, 4);
    ASSERT_EQ(Auth(false, kFactoryKey, 8), kOk);
    EXPECT_EQ(Write(9, Filled(9)), kOk);
    EXPECT_EQ(Write(4, Filled(9)), kNotAuthenticated);
    EXPECT_EQ(Stored(4), Block{});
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

    // What the host refuses never reaches the card, so it stays selected.
    ASSERT_EQ(Activate(), kOk);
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
    ASSERT_EQ(reader_.Mf500PiccActivateIdle(0, atq, sak, uid_, uidLength_), kOk);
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

// A card taken away while it writes a block keeps the old or the new block, as the tearing
// option says; the write fails either way and the card is gone.
TEST_F(ReaderFixture, CardPulledAwayDuringAWriteKeepsTheOldOrTheNewBlock) {
    const Block newTrailer = TrailerBlock(kKeyA, {0x78, 0x77, 0x88}, kKeyB);
    const Block oldTrailer = TrailerBlock(kFactoryKey, kTransport, kFactoryKey);
    const struct {
        TearingMode tearing;
        bool keepsNew;
    } cases[] = {
        {TearingMode::Off, false}, {TearingMode::KeepOld, false}, {TearingMode::KeepNew, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tearing));
        PlaceBlankCard(kUid4, CardSize::Classic1K,
                       QString("card%1").arg(static_cast<int>(c.tearing)));
        const QString name = reader_.Cards().ReadField().cardName;
        reader_.SetTearing(c.tearing);
        reader_.LeaveFieldAfter(3);  // activate, authenticate, write the number block
        Open(false, kFactoryKey, 4);
        ASSERT_EQ(Write(4, Filled(0x44)), kOk);
        EXPECT_EQ(Write(7, newTrailer), kNoCard);
        EXPECT_EQ(Stored(7, name), c.keepsNew ? newTrailer : oldTrailer);
        EXPECT_EQ(Stored(4, name), Filled(0x44));
        EXPECT_TRUE(reader_.Cards().ReadField().cardName.isEmpty());
        EXPECT_EQ(Activate(), kNoCard);
        if (c.keepsNew) {
            // What the card would refuse (Key A may not write here now) a tear does not write.
            ASSERT_TRUE(reader_.PutCard(name));
            reader_.LeaveFieldAfter(2);
            Open(false, kKeyA, 4);
            EXPECT_EQ(Write(4, Filled(0x55)), kNoCard);
            EXPECT_EQ(Stored(4, name), Filled(0x44));
        }
    }
}

// A lying card answers an accepted write as done and keeps nothing, in memory or in its file.
// Refused writes stay refused and take no turn; the count runs on across a card put down again.
TEST_F(ReaderFixture, LyingCardAnswersWritesItDoesNotKeep) {
    const Block newTrailer = TrailerBlock(kKeyA, kTransport, kKeyB);
    const Block oldTrailer = TrailerBlock(kFactoryKey, kTransport, kFactoryKey);
    const struct {
        int honestFirst;
        int count;
        std::array<bool, 4> kept;  // the trailer, then blocks 4, 5 and 6
    } cases[] = {
        {0, TWriteLies::kEvery, {false, false, false, false}},
        {2, TWriteLies::kEvery, {true, true, false, false}},
        {1, 2, {true, false, false, true}},
        {0, 1, {false, true, true, true}},
        {0, 0, {true, true, true, true}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.honestFirst << " honest, " << c.count << " lies");
        const QString name = QString("card%1").arg(round++);
        PlaceBlankCard(kUid4, CardSize::Classic1K, name);
        reader_.LieAboutWrites(c.honestFirst, c.count);
        Open(false, kFactoryKey, 0);
        EXPECT_EQ(Write(0, Filled(1)), kAccessDenied);
        Open(false, kFactoryKey, 4);
        EXPECT_EQ(Write(7, newTrailer), kOk);
        EXPECT_EQ(Write(4, Filled(4)), kOk);
        // The card read afresh from its file; the keys are those the file holds.
        ASSERT_TRUE(reader_.PutCard(name));
        const Key& key = c.kept[0] ? kKeyA : kFactoryKey;
        Open(false, key, 4);
        EXPECT_EQ(Write(5, Filled(5)), kOk);
        EXPECT_EQ(Write(6, Filled(6)), kOk);

        EXPECT_EQ(Stored(7, name), c.kept[0] ? newTrailer : oldTrailer);
        Open(false, key, 4);
        for (int i = 1; i < 4; ++i) {
            const auto block = static_cast<std::uint8_t>(3 + i);
            const Block expected = c.kept[i] ? Filled(block) : Block{};
            Block data{};
            ASSERT_EQ(Read(block, data), kOk);
            EXPECT_EQ(data, expected) << "block " << int(block);
            EXPECT_EQ(Stored(block, name), expected) << "block " << int(block);
        }

        reader_.WriteHonestly();
        EXPECT_EQ(Write(6, Filled(0x66)), kOk);
        EXPECT_EQ(Stored(6, name), Filled(0x66));
    }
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
