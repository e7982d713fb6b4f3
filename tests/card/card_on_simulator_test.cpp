// The card operations and the worker on the simulated reader, whose cards enforce the MIFARE
// Classic access conditions, so the rights each operation leaves behind are checked for real.
#include "card/card_check.h"
#include "card/card_layout.h"
#include "card/card_message.h"
#include "card/card_operations.h"
#include "card/card_worker.h"
#include "card/reader_connection.h"
#include "card/reader_memory.h"
#include "readers/simulated/reader_status.h"
#include "readers/simulated/simulated_reader.h"
#include "tests/card/card_test_profiles.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace vantel::test {
namespace {

using Block = TReaderLibrary::Block;

Block BlockOf(std::initializer_list<std::uint8_t> bytes) {
    Block block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

class CardOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NE(OpenReader(reader, 0, {}), 0u) << reader.StartupProblem().toStdString();
    }

    // A blank card enters the field and is activated as the worker does it.
    void PresentBlank(const QString& name, std::vector<std::uint8_t> cardUid = {1, 2, 3, 4}) {
        ASSERT_TRUE(reader.CreateBlankCard(name, CardSize::Classic1K, cardUid));
        Present(name);
    }
    void Present(const QString& name) {
        ASSERT_TRUE(reader.PutCard(name));
        ASSERT_EQ(Activate(), 0);
    }
    ReaderStatus Activate() {
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        return reader.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength);
    }
    // A card known by its serial gets 5000, as if from the register.
    ReaderStatus Change(const TSecProfile& from, const TSecProfile& to, std::int64_t& number) {
        if (from.UseOrigCardId != 0) {
            number = 5000;
        }
        return ChangeCardProfile(reader, from, to, uid, uidLength, number, {}, 0);
    }
    // Authenticates with a profile key on the profile's number block.
    ReaderStatus Open(std::uint64_t key, bool keyB, std::uint8_t sector) {
        if (const ReaderStatus status = Activate(); status != 0) {
            return status;
        }
        TReaderLibrary::CodedKey coded{};
        reader.Mf500HostCodeKey(KeyBytes(key), coded);
        return reader.Mf500PiccAuthKey(keyB ? TReaderLibrary::kAuthKeyB : TReaderLibrary::kAuthKeyA,
                                       UidReference(uid, uidLength), coded, NumberBlockOf(sector));
    }
    Block Stored(const QString& name, int block) { return reader.CardBlock(name, block).value(); }

    QTemporaryDir dir;
    TSimulatedReader reader{dir.path()};
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    const TSecProfile profile = MakeProfile(3, 5, kKeyA, kKeyB);
    const TSecProfile other = MakeProfile(4, 7, kOtherKeyA, kOtherKeyB);
};

TEST_F(CardOnSimulator, CardLifeFromBlankThroughChangeToErased) {
    PresentBlank("card", {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    ASSERT_EQ(WriteCard(reader, profile, uid, uidLength, 0x1234), 0);
    // Halted: not selected again until it comes back.
    EXPECT_EQ(Activate(), sim_status::kNoCard);
    EXPECT_EQ(Stored("card", 20), UserNumberBlock(0x1234));
    EXPECT_EQ(Stored("card", 23), ProfileTrailer(profile));

    // Key A reads the number block but cannot write it; the factory key no longer opens it.
    Present("card");
    ASSERT_EQ(Open(kKeyA, false, 5), 0);
    Block read{};
    ASSERT_EQ(reader.Mf500PiccRead(20, read), 0);
    EXPECT_EQ(read, UserNumberBlock(0x1234));
    EXPECT_EQ(reader.Mf500PiccWrite(20, ClearedBlock()), sim_status::kAccessDenied);
    EXPECT_EQ(Open(DefaultTransportKey, false, 5), sim_status::kAuthError);
    ASSERT_EQ(Open(kKeyB, true, 5), 0);
    EXPECT_EQ(reader.Mf500PiccWrite(21, ClearedBlock()), 0);

    // The reader, activated for the profile, reads the number through its stored key.
    ASSERT_EQ(ActivateReader(reader, profile), 0);
    ProtectedReadResult result;
    EXPECT_EQ(ReadProtectedNumber(reader, result), 0);
    EXPECT_EQ(result.ProtectedNumber[0], 0x34);
    EXPECT_EQ(result.ProtectedNumber[1], 0x12);
    EXPECT_EQ(result.UidLength, 7u);

    Present("card");
    std::int64_t number = 0;
    ASSERT_EQ(Change(profile, other, number), 0);
    EXPECT_EQ(number, 0x1234);
    EXPECT_EQ(Stored("card", 20), ClearedBlock());
    EXPECT_EQ(Stored("card", 23), TransportTrailer());
    EXPECT_EQ(Stored("card", 28), UserNumberBlock(0x1234));
    EXPECT_EQ(Stored("card", 31), ProfileTrailer(other));

    // Within one sector: rewritten in place under the old Key B.
    const TSecProfile sameSector = MakeProfile(5, 7, kKeyA, kKeyB);
    Present("card");
    ASSERT_EQ(Change(other, sameSector, number), 0);
    EXPECT_EQ(Stored("card", 28), UserNumberBlock(0x1234));
    EXPECT_EQ(Stored("card", 31), ProfileTrailer(sameSector));

    Present("card");
    ASSERT_EQ(EraseCard(reader, sameSector, uid, uidLength), 0);
    EXPECT_EQ(Stored("card", 28), ClearedBlock());
    EXPECT_EQ(Stored("card", 31), TransportTrailer());
    // Back in the transport state, it can be programmed again.
    Present("card");
    EXPECT_EQ(WriteCard(reader, sameSector, uid, uidLength, 1), 0);
}

TEST_F(CardOnSimulator, MasterCardAndSectorZero) {
    PresentBlank("master");
    ASSERT_EQ(WriteMasterCard(reader, profile, other, uid, uidLength, 0x1234), 0);
    EXPECT_EQ(Stored("master", 20), MasterNumberBlock(0x1234));
    EXPECT_EQ(Stored("master", 21), MasterDataBlock(other));
    EXPECT_EQ(Stored("master", 23), ProfileTrailer(profile));

    // Block 0 is the manufacturer's: whatever writes it fails with the reader's status.
    const TSecProfile zero = MakeProfile(6, 0, kKeyA, kKeyB);
    const TSecProfile zeroSerial = MakeProfile(7, 0, kKeyA, kKeyB, 1);
    PresentBlank("zero");
    const Block block0 = Stored("zero", 0);
    EXPECT_EQ(WriteCard(reader, zero, uid, uidLength, 1), sim_status::kAccessDenied);
    ASSERT_EQ(Activate(), 0);
    ASSERT_EQ(WriteCard(reader, zeroSerial, uid, uidLength, 1), 0);
    EXPECT_EQ(Stored("zero", 3), ProfileTrailer(zeroSerial));

    // Moved off sector 0, only the trailer there is reset; the register gives the number.
    Present("zero");
    std::int64_t number = 0;
    ASSERT_EQ(Change(zeroSerial, other, number), 0);
    EXPECT_EQ(number, 5000);
    EXPECT_EQ(Stored("zero", 0), block0);
    EXPECT_EQ(Stored("zero", 3), TransportTrailer());
    EXPECT_EQ(Stored("zero", 28), UserNumberBlock(5000));
}

TEST_F(CardOnSimulator, CardTakenAwayHalfWayThroughAChange) {
    PresentBlank("card");
    ASSERT_EQ(WriteCard(reader, profile, uid, uidLength, 0x1234), 0);
    Present("card");
    // Activation done; authenticate with A, read, prove the old Key B, open the target with the
    // factory key, write its number block and trailer, open it with the new Key A and read it
    // back: the card leaves before the old sector is cleared, holding both profiles.
    reader.LeaveFieldAfter(8);
    std::int64_t number = 0;
    EXPECT_EQ(Change(profile, other, number), sim_status::kNoCard);
    EXPECT_EQ(number, 0x1234);
    EXPECT_EQ(Stored("card", 20), UserNumberBlock(0x1234));
    EXPECT_EQ(Stored("card", 23), ProfileTrailer(profile));
    EXPECT_EQ(Stored("card", 28), UserNumberBlock(0x1234));
    EXPECT_EQ(Stored("card", 31), ProfileTrailer(other));
}

// On cards that fall back to idle after every refusal, the check selects the card again: a
// written card is its profile's credential behind another profile's key it refused, a sector
// whose access bytes do not match their inverted copies is blocked, and what follows is still
// checked. Nothing is written.
TEST_F(CardOnSimulator, CheckCardSelectsAgainAfterEachRefusal) {
    PresentBlank("card", {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    ASSERT_EQ(WriteCard(reader, profile, uid, uidLength, 0x1234), 0);
    const TSecProfile neighbour = MakeProfile(6, 5, kOtherKeyA, kOtherKeyB);
    const TSecProfile blocked = MakeProfile(7, 9, 0xE0E1E2E3E4E5, 0xE8E9EAEBECED);
    const TSecProfile blank = MakeProfile(8, 12, kKeyA, kKeyB);
    Present("card");
    ASSERT_EQ(Open(DefaultTransportKey, false, blocked.Sector), 0);
    Block badTrailer = ProfileTrailer(blocked);
    badTrailer[8] ^= 0x01;
    ASSERT_EQ(reader.Mf500PiccWrite(TrailerBlockOf(blocked.Sector), badTrailer), 0);
    std::vector<Block> before;
    for (int block = 0; block < 64; ++block) {
        before.push_back(Stored("card", block));
    }

    Present("card");
    TCardFindings findings;
    ASSERT_EQ(CheckCard(reader, {neighbour, profile, other, blocked, blank}, uid, uidLength, false,
                        findings),
              0);

    using Kind = TSectorFinding::Kind;
    struct Expected {
        std::uint8_t sector;
        Kind what;
        std::int32_t profileId;
        std::optional<std::int64_t> number;
        bool keyBOpens;
    };
    const Expected expected[] = {
        {5, Kind::Profile, 3, 0x1234, true},
        {7, Kind::Transport, 0, std::nullopt, false},
        {9, Kind::Blocked, 7, std::nullopt, false},
        {12, Kind::Transport, 0, std::nullopt, false},
    };
    ASSERT_EQ(findings.Sectors.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const TSectorFinding& found = findings.Sectors[i];
        EXPECT_EQ(found.Sector, expected[i].sector);
        EXPECT_EQ(found.What, expected[i].what);
        EXPECT_EQ(found.ProfileId, expected[i].profileId);
        EXPECT_EQ(found.Number, expected[i].number);
        EXPECT_EQ(found.KeyBOpens, expected[i].keyBOpens);
    }
    EXPECT_EQ(findings.Serial, 0x66554433221104);
    EXPECT_FALSE(findings.Card4K);
    for (int block = 0; block < 64; ++block) {
        ASSERT_EQ(Stored("card", block), before[static_cast<std::size_t>(block)]) << block;
    }
}

// A damaged database can hold a sector beyond 31: on a 4K card sector 40's blocks exist and the
// factory key could read both keys written there in clear. No operation may write anything.
TEST_F(CardOnSimulator, SectorOutsideTheLayoutIsRefusedAndNothingWritten) {
    const TSecProfile far = MakeProfile(5, 40, kKeyA, kKeyB);
    const TSecProfile farSerial = MakeProfile(6, 40, kKeyA, kKeyB, 1);
    using Operation = std::function<ReaderStatus()>;
    const std::vector<std::pair<const char*, Operation>> operations{
        {"write", [&] { return WriteCard(reader, far, uid, uidLength, 0x1234); }},
        {"write by serial", [&] { return WriteCard(reader, farSerial, uid, uidLength, 0); }},
        {"master", [&] { return WriteMasterCard(reader, far, other, uid, uidLength, 0x1234); }},
        {"master to far target",
         [&] { return WriteMasterCard(reader, profile, far, uid, uidLength, 0x1234); }},
        {"erase", [&] { return EraseCard(reader, far, uid, uidLength); }},
        {"change from",
         [&] {
             std::int64_t n = 0;
             return Change(far, other, n);
         }},
        {"change to",
         [&] {
             std::int64_t n = 0;
             return Change(profile, far, n);
         }},
    };
    int cards = 0;
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        const QString card = QStringLiteral("big%1").arg(++cards);
        ASSERT_TRUE(reader.CreateBlankCard(card, CardSize::Classic4K,
                                           std::vector<std::uint8_t>{1, 2, 3, 4}));
        std::vector<Block> before;
        for (int block = 0; block < 256; ++block) {
            before.push_back(Stored(card, block));
        }
        Present(card);
        EXPECT_EQ(operation(), kSectorOutOfRange);
        for (int block = 0; block < 256; ++block) {
            ASSERT_EQ(Stored(card, block), before[static_cast<std::size_t>(block)]) << block;
        }
    }
}

// Keeps the worker's messages.
class Recorder : public QObject {
public:
    std::vector<std::uint32_t> messages;
    std::vector<std::int64_t> serials;

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == TCardMessageEvent::EventType()) {
            const auto* message = static_cast<TCardMessageEvent*>(event);
            messages.push_back(message->Message());
            serials.push_back(message->Outcome().CardSerial);
        }
    }
};

// A card that fails the protected read goes silent instead of halting, so a real reader fails
// it on every pass for as long as it stays; a card that reads is read once per presentation.
TEST_F(CardOnSimulator, WorkerReportsAForeignCardOnEveryPassWhileItStays) {
    PresentBlank("foreign");
    ASSERT_EQ(WriteCard(reader, other, uid, uidLength, 7), 0);
    PresentBlank("own", {0x04, 0xA1, 0xB2, 0xC3});
    ASSERT_EQ(WriteCard(reader, profile, uid, uidLength, 0x1234), 0);
    ASSERT_EQ(ActivateReader(reader, profile), 0);

    Recorder recorder;
    Tmfrcthread worker(reader);
    TCardJob job;
    job.Operation = opReadProtected;
    // Lying there at the first run, the foreign card is halted; presented again, it fails.
    ASSERT_TRUE(reader.PutCard("foreign"));
    worker.Arm(&recorder, job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.messages.empty(); }, 10000));
    ASSERT_TRUE(reader.PutCard("foreign"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.messages.size() >= 5; }, 10000));
    ASSERT_TRUE(reader.PutCard("own"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !recorder.messages.empty() && recorder.messages.back() == CARD_PROCESSED; },
        10000));
    QTest::qWait(50);
    worker.PauseWorker();
    const auto processed = std::count(recorder.messages.begin(), recorder.messages.end(),
                                      std::uint32_t{CARD_PROCESSED});
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(recorder.messages.front(), std::uint32_t{CARD_DETECTED});
    EXPECT_EQ(recorder.messages.back(), std::uint32_t{CARD_PROCESSED});
    EXPECT_TRUE(std::all_of(recorder.messages.begin() + 1, recorder.messages.end() - 1,
                            [](std::uint32_t m) { return m == CARD_READ_ERROR; }));
}

TEST_F(CardOnSimulator, WorkerProgramsEachPresentedCardOnce) {
    ASSERT_TRUE(reader.CreateBlankCard("lying", CardSize::Classic1K,
                                       std::vector<std::uint8_t>{0x04, 0xA1, 0xB2, 0xC3}));
    ASSERT_TRUE(reader.PutCard("lying"));
    Recorder recorder;
    TWorkerTiming timing;
    timing.WriteDelayMs = 0;
    Tmfrcthread worker(reader, timing);
    TCardJob job;
    job.Operation = opWriteCard;
    job.SourceProfile = profile;
    job.CardNumber = 0x1234;
    worker.Arm(&recorder, job);

    // The card lying there at the first run is halted, not written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.messages.empty(); }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(recorder.messages, std::vector<std::uint32_t>{CARD_DETECTED});
    EXPECT_EQ(Stored("lying", 23), TransportTrailer());

    ASSERT_TRUE(reader.TakeCard());
    ASSERT_TRUE(reader.PutCard("lying"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.messages.size() >= 2; }, 10000));
    QTest::qWait(50);
    worker.PauseWorker();
    EXPECT_EQ(recorder.messages, (std::vector<std::uint32_t>{CARD_DETECTED, CARD_PROCESSED}));
    EXPECT_EQ(recorder.serials.back(), 0xC3B2A104);
    EXPECT_EQ(Stored("lying", 20), BlockOf({0x34, 0x12, 0x00, 0x00, 0x26}));
}

}  // namespace
}  // namespace vantel::test
