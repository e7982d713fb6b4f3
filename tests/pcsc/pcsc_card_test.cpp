// The card operations and the reader memory through pcscd, on the virtual contactless
// reader's MIFARE Classic cards.
#include "card/card_layout.h"
#include "card/card_operations.h"
#include "card/reader_memory.h"
#include "tests/card/card_test_profiles.h"
#include "tests/pcsc/pcsc_fixture.h"

#include <sys/stat.h>
#include <QFile>

namespace vantel::test {
namespace {

using namespace pcsc_status;

class CardThroughPcsc : public PcscFixture {
protected:
    const TSecProfile profile = MakeProfile(3, 5, kKeyA, kKeyB);
    const TSecProfile other = MakeProfile(260, 7, kOtherKeyA, kOtherKeyB);

    // Opens the block's sector of the blank card on the reader for single reads and writes.
    void AuthenticateWithTransportKeyA(std::uint8_t block) {
        TReaderLibrary::CodedKey coded{};
        const TReaderLibrary::Key transportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_EQ(reader_->Mf500HostCodeKey(transportKey, coded), kOk);
        ASSERT_EQ(reader_->Mf500PiccAuthKey(TReaderLibrary::kAuthKeyA,
                                            UidReferenceOf(std::span(uid_.data(), uidLength_)),
                                            coded, block),
                  kOk);
    }
};

TEST_F(CardThroughPcsc, ReaderIsListedOpenedAndKeepsItsSerial) {
    EXPECT_EQ(serial_, TPcscReader::SerialOfReaderName(Pcscd().ReaderName()));
    EXPECT_EQ(reader_->ReaderName(), Pcscd().ReaderName());
    EXPECT_EQ(reader_->Mf500InterfaceOpen(48, serial_), TReaderLibrary::kAlreadyOpen);
    // Opening again from scratch finds the same reader under the same serial.
    EXPECT_EQ(OpenReader(*MakeReader(), 0, {}), serial_);
    TPcscReader elsewhere(QStringLiteral("no such reader"), MemoryFile(), kScrambleKey);
    EXPECT_EQ(OpenReader(elsewhere, 0, {}), 0u);
}

TEST_F(CardThroughPcsc, CardLifeWithASevenByteUid) {
    PutBlankCard(kUid7);
    ASSERT_EQ(uidLength_, 7);
    EXPECT_TRUE(std::equal(kUid7.begin(), kUid7.end(), uid_.begin()));

    ASSERT_EQ(WriteCard(*reader_, profile, uid_, uidLength_, 0x1234), kOk);
    EXPECT_EQ(Stored(20), UserNumberBlock(0x1234));
    EXPECT_EQ(Stored(23), ProfileTrailer(profile));
    // Halted: the card in the field is not selected again until it comes back.
    EXPECT_EQ(Activate(), kNoCard);
    EXPECT_EQ(Activate(), kNoCard);

    ASSERT_TRUE(Represent());
    std::int64_t number = 0;
    ASSERT_EQ(ChangeCardProfile(*reader_, profile, other, uid_, uidLength_, number, {}, 0), kOk);
    EXPECT_EQ(number, 0x1234);
    EXPECT_EQ(Stored(23), TransportTrailer());
    EXPECT_EQ(Stored(20), TReaderLibrary::Block{});
    EXPECT_EQ(Stored(28), UserNumberBlock(0x1234));
    EXPECT_EQ(Stored(31), ProfileTrailer(other));

    ASSERT_TRUE(Represent());
    // The old profile's keys no longer open the card; the new one's erase it.
    EXPECT_NE(EraseCard(*reader_, profile, uid_, uidLength_), kOk);
    ASSERT_TRUE(Represent());
    ASSERT_EQ(EraseCard(*reader_, other, uid_, uidLength_), kOk);
    EXPECT_EQ(Stored(28), TReaderLibrary::Block{});
    EXPECT_EQ(Stored(31), TransportTrailer());

    ASSERT_TRUE(Represent());
    ASSERT_EQ(WriteMasterCard(*reader_, profile, other, uid_, uidLength_, 77), kOk);
    EXPECT_EQ(Stored(20), MasterNumberBlock(77));
    EXPECT_EQ(Stored(21), MasterDataBlock(other));
    EXPECT_EQ(Stored(23), ProfileTrailer(profile));
}

TEST_F(CardThroughPcsc, ProgrammedCardRefusesTheTransportKeyAndAFourKCardWorks) {
    PutBlankCard(kUid4, CardSize::Classic4K);
    ASSERT_EQ(uidLength_, 4);
    ASSERT_EQ(WriteCard(*reader_, profile, uid_, uidLength_, 1), kOk);
    ASSERT_TRUE(Represent());
    EXPECT_EQ(WriteCard(*reader_, profile, uid_, uidLength_, 2), kAuthRefused);
    // A failed operation leaves the card selectable: the worker may try again.
    EXPECT_EQ(Activate(), kOk);
    // Block 0 is the manufacturer's.
    EXPECT_EQ(WriteCard(*reader_, MakeProfile(5, 0, kKeyA, kKeyB), uid_, uidLength_, 3),
              kWriteRefused);
}

TEST_F(CardThroughPcsc, CardTakenAwayHalfWayKeepsTheWritesMadeBefore) {
    PutBlankCard(kUid4);
    // Load key, authenticate, number block; the trailer write finds no card.
    virtual_->LeaveFieldAfter(3);
    EXPECT_EQ(WriteCard(*reader_, profile, uid_, uidLength_, 0x55), kNoCard);
    EXPECT_EQ(Stored(20), UserNumberBlock(0x55));
    EXPECT_EQ(Stored(23), TransportTrailer());
    EXPECT_TRUE(WaitUntil([&] { return !CardPresent(); }));
    EXPECT_EQ(Activate(), kNoCard);
    TakeCard();
}

// Readers refuse a write with more than one status word; every one of them is a failure.
TEST_F(CardThroughPcsc, EveryRefusedWriteIsAFailure) {
    PutBlankCard(kUid4);
    ASSERT_NO_FATAL_FAILURE(AuthenticateWithTransportKeyA(4));
    for (const std::uint16_t statusWord : {0x6300, 0x6982, 0x6986}) {
        virtual_->RefuseWritesWith(statusWord);
        TReaderLibrary::Block data;
        data.fill(0x5A);
        EXPECT_EQ(reader_->Mf500PiccWrite(4, data), kWriteRefused) << std::hex << statusWord;
        EXPECT_EQ(Stored(4), TReaderLibrary::Block{});
    }
}

// UPDATE BINARY to a lying card answers 90 00 and the block stays as it was.
TEST_F(CardThroughPcsc, LyingCardAnswersWritesItDoesNotKeep) {
    PutBlankCard(kUid4);
    virtual_->LieAboutWrites(1, 1);
    ASSERT_NO_FATAL_FAILURE(AuthenticateWithTransportKeyA(4));
    const struct {
        std::uint8_t block;
        bool kept;
    } writes[] = {{4, true}, {5, false}, {6, true}};
    for (const auto& w : writes) {
        TReaderLibrary::Block data;
        data.fill(w.block);
        ASSERT_EQ(reader_->Mf500PiccWrite(w.block, data), kOk) << int(w.block);
        TReaderLibrary::Block back{};
        ASSERT_EQ(reader_->Mf500PiccRead(w.block, back), kOk);
        EXPECT_EQ(back, w.kept ? data : TReaderLibrary::Block{}) << int(w.block);
        EXPECT_EQ(Stored(w.block), back);
    }
}

TEST_F(CardThroughPcsc, ActivationSurvivesARestartAndReadsTheProtectedNumber) {
    ProtectedReadResult result;
    EXPECT_EQ(ReadProtectedNumber(*reader_, result), kReaderNotActivated);
    ASSERT_EQ(ActivateReader(*reader_, profile), kOk);

    // The reader memory is the owner's alone and holds no key in the clear.
    QFile file(MemoryFile());
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions{});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_FALSE(contents.toLower().contains("a0a1a2a3a4a5")) << contents.constData();

    PutBlankCard(kUid4);
    ASSERT_EQ(WriteCard(*reader_, profile, uid_, uidLength_, 0x1234), kOk);
    reader_ = MakeReader();  // the program starts again
    ASSERT_EQ(OpenReader(*reader_, 0, {}), serial_);
    ASSERT_TRUE(Represent());
    ASSERT_EQ(ReadProtectedNumber(*reader_, result), kOk);
    // With the activation key's slot (01), not the per-card keys' slot (00), which holds
    // nothing after the restart.
    EXPECT_EQ(virtual_->AuthenticationSlots().back(), 0x01);
    EXPECT_EQ(result.UidLength, 4u);
    EXPECT_TRUE(std::equal(kUid4.begin(), kUid4.end(), result.Uid.begin()));
    EXPECT_EQ(result.ProtectedNumber, (std::array<std::uint8_t, 8>{0x34, 0x12, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(result.ProtectedLength, 4);
    // Halted after the read: the same presentation is not read twice.
    EXPECT_EQ(ReadProtectedNumber(*reader_, result), kNoCardInField);

    // A card of another profile does not open with the reader's key. The memory file is
    // replaced whole, never rewritten where it lies: a crash half-way keeps the old one.
    TakeCard();
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(MemoryFile()).constData(), &before), 0);
    ASSERT_EQ(ActivateReader(*reader_, other), kOk);
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(MemoryFile()).constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    PutBlankCard(kUid7);
    ASSERT_EQ(WriteCard(*reader_, profile, uid_, uidLength_, 9), kOk);
    ASSERT_TRUE(Represent());
    EXPECT_EQ(ReadProtectedNumber(*reader_, result), kStoredKeyAuthFailed);
    EXPECT_EQ(result.UidLength, 7u);
}

TEST_F(CardThroughPcsc, DamagedMemoryFileIsReportedKeptAndCardsStillWork) {
    QFile file(MemoryFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    reader_ = MakeReader();
    ASSERT_EQ(OpenReader(*reader_, 0, {}), serial_);
    EXPECT_TRUE(reader_->StartupProblem().contains(MemoryFile()))
        << reader_->StartupProblem().toStdString();
    EXPECT_EQ(ActivateReader(*reader_, profile), kReaderMemoryWriteFailed);
    ProtectedReadResult result;
    EXPECT_EQ(ReadProtectedNumber(*reader_, result), kReaderMemoryReadFailed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{ not json");  // nothing written over it

    PutBlankCard(kUid4);
    EXPECT_EQ(WriteCard(*reader_, profile, uid_, uidLength_, 1), kOk);
}

TEST_F(CardThroughPcsc, ReaderThatDisappearsFailsAndWorksAgainWhenBack) {
    ASSERT_EQ(ActivateReader(*reader_, profile), kOk);
    Pcscd().Stop();
    EXPECT_EQ(Activate(), kReaderGone);
    ProtectedReadResult result;
    EXPECT_EQ(ReadProtectedNumber(*reader_, result), kNoCardInField);
    EXPECT_EQ(reader_->Mf500StartEnumerate(), kNoReader);

    QString error;
    ASSERT_TRUE(Pcscd().Start(&error)) << error.toStdString();
    virtual_ = std::make_unique<TVirtualPcd>(Pcscd().Port());
    PutBlankCard(kUid4);  // the same reader object, not opened again
    EXPECT_EQ(WriteCard(*reader_, profile, uid_, uidLength_, 0x42), kOk);
}

}  // namespace
}  // namespace vantel::test
