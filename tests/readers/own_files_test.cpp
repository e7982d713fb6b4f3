// The back ends read their own files only where a regular file stands: a named pipe must not
// hold the program (or its card thread), and a link must not lead it to a file not its own.
#include "readers/common/atomic_file.h"
#include "readers/common/regular_file.h"
#include "readers/pcsc/kept_reader_memory.h"
#include "tests/support/files.h"
#include "tests/support/pipes_and_links.h"
#include "tests/support/reader_fixture.h"

#include <QDir>
#include <QFileInfo>

namespace vantel::test {
namespace {

using namespace sim_status;
using testing::IsFifo;
using testing::ModeOf;
using testing::ReadAll;
using testing::WithinDeadline;
using testing::WriteFile;

// What takes the place of a file of the reader's own, and the words that refuse it.
struct StandIn {
    enum Kind { Pipe, Link } kind;
    const char* russian;
    const char* english;
};
const StandIn kStandIns[] = {
    {StandIn::Pipe, "это именованный канал (FIFO), а не обычный файл",
     "it is a named pipe (FIFO), not a regular file"},
    {StandIn::Link, "это символьная ссылка, а не обычный файл",
     "it is a symbolic link, not a regular file"},
};

// Puts the stand-in at path, in place of what was there. A link leads to target, which gets
// contents the reader would take and a mode it must not change.
void PutStandIn(const StandIn& standIn, const QString& path, const QByteArray& contents,
                const QString& target) {
    QFile::remove(path);
    if (standIn.kind == StandIn::Pipe) {
        testing::MakeFifo(path);
        return;
    }
    WriteFile(target, contents, 0644);
    testing::MakeSymlink(target, path);
}

// Nothing was written over the stand-in, nor through it.
void ExpectKept(const StandIn& standIn, const QString& path, const QByteArray& contents,
                const QString& target) {
    if (standIn.kind == StandIn::Pipe) {
        EXPECT_TRUE(IsFifo(path));
        return;
    }
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(ReadAll(target), contents);
    EXPECT_EQ(ModeOf(target), 0644);
}

TEST(RegularFile, OnlyARegularFileWithinTheLimitIsRead) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain");
    WriteFile(plain, "0123456789");
    const QString pipe = dir.filePath("pipe");
    testing::MakeFifo(pipe);
    testing::MakeSymlink(plain, dir.filePath("link"));
    testing::MakeSymlink(dir.filePath("nowhere"), dir.filePath("dangling"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    QFile huge(dir.filePath("huge"));  // sparse: refused by its size, never read
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(1LL << 32));
    huge.close();

    const struct {
        const char* name;
        qint64 limit;
        FileRefusal refusal;
        const char* russian;
    } cases[] = {
        {"plain", 10, FileRefusal::None, ""},
        {"plain", 9, FileRefusal::TooLarge, "файл больше 9 байт"},
        {"huge", 4096, FileRefusal::TooLarge, "файл больше 4096 байт"},
        {"absent", 10, FileRefusal::Absent, "файла нет"},
        {"pipe", 10, FileRefusal::NotRegular, "именованный канал"},
        {"link", 10, FileRefusal::Link, "символьная ссылка"},
        {"dangling", 10, FileRefusal::Link, "символьная ссылка"},
        {"folder", 10, FileRefusal::NotRegular, "это папка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RegularFileRead read =
            WithinDeadline(pipe, [&] { return ReadRegularFile(dir.filePath(c.name), c.limit); });
        EXPECT_EQ(read.refusal, c.refusal);
        EXPECT_EQ(read.contents.has_value(), c.refusal == FileRefusal::None);
        EXPECT_TRUE(RefusalForOperator(read).contains(QString::fromUtf8(c.russian)))
            << RefusalForOperator(read).toStdString();
    }
    EXPECT_EQ(ReadRegularFile(plain, 10).contents, "0123456789");
}

class ReaderOwnFiles : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    const QString stateDir_ = dir_.filePath("VirtualReader");
    const QString target_ = dir_.filePath("elsewhere");
};

// The program's start: the reader goes without its memory and says why; nothing is replaced.
TEST_F(ReaderOwnFiles, StateFileStandInMeansNoReaderAndSaysWhy) {
    const QString path = stateDir_ + "/reader.json";
    {
        TSimulatedReader first(stateDir_);  // a good file for the link to lead to
    }
    const QByteArray good = ReadAll(path);
    for (const StandIn& standIn : kStandIns) {
        SCOPED_TRACE(standIn.english);
        PutStandIn(standIn, path, good, target_);
        const auto reader =
            WithinDeadline(path, [&] { return TSimulatedReader::FromOptionsFile(stateDir_, {}); });
        EXPECT_EQ(reader->Serial(), 0u);
        EXPECT_EQ(reader->StartupProblem(),
                  QStringLiteral("Файл памяти считывателя-имитатора %1 не читается: %2. Файл "
                                 "оставлен как есть; работа продолжается без считывателя.")
                      .arg(path, QString::fromUtf8(standIn.russian)));
        ExpectKept(standIn, path, good, target_);
    }
}

// A wrong options file never stops the reader: it runs on the defaults and says why.
TEST_F(ReaderOwnFiles, OptionsFileStandInGivesTheDefaultsAndSaysWhy) {
    const QString path = SimulatorOptionsPath(stateDir_);
    ASSERT_TRUE(WriteSimulatorOptions(stateDir_, {SimulatorTiming::Instant, TearingMode::KeepNew}));
    const QByteArray good = ReadAll(path);
    for (const StandIn& standIn : kStandIns) {
        SCOPED_TRACE(standIn.english);
        PutStandIn(standIn, path, good, target_);
        const auto reader =
            WithinDeadline(path, [&] { return TSimulatedReader::FromOptionsFile(stateDir_, {}); });
        EXPECT_NE(reader->Serial(), 0u);
        EXPECT_EQ(reader->Tearing(), TearingMode::Off);
        EXPECT_EQ(reader->Timing().write, TSimulatedReaderTiming::Realistic().write);
        EXPECT_EQ(reader->StartupProblem(),
                  QStringLiteral("Файл настроек имитатора %1 не читается: %2. Используются "
                                 "значения по умолчанию.")
                      .arg(path, QString::fromUtf8(standIn.russian)));
        ExpectKept(standIn, path, good, target_);
    }
}

// The PC/SC reader memory is refused on load and never replaced, so the operator's file stays.
TEST_F(ReaderOwnFiles, PcscReaderMemoryStandInIsRefusedAndLeftAsItIs) {
    const QString path = dir_.filePath("PcscReaders.json");
    const QByteArray key = "AbCdEfGhIjKlMnOpQrSt";
    const QString reader = "Virtual PCD 00 00";
    QString error;
    {
        TKeptReaderMemory memory(path, key);
        ASSERT_TRUE(memory.Load(reader, &error)) << error.toStdString();
        ASSERT_TRUE(memory.StoreActivationKey(kKeyA, &error)) << error.toStdString();
    }
    const QByteArray good = ReadAll(path);
    for (const StandIn& standIn : kStandIns) {
        SCOPED_TRACE(standIn.english);
        PutStandIn(standIn, path, good, target_);
        TKeptReaderMemory memory(path, key);
        const QString expected = path + ": " + QString::fromUtf8(standIn.russian);
        error.clear();
        EXPECT_FALSE(WithinDeadline(path, [&] { return memory.Load(reader, &error); }));
        EXPECT_EQ(error, expected);
        EXPECT_FALSE(memory.ActivationKey());
        error.clear();
        EXPECT_FALSE(
            WithinDeadline(path, [&] { return memory.StoreActivationKey(kKeyB, &error); }));
        EXPECT_EQ(error, expected);
        const std::array<std::uint8_t, 2> record{0x77, 0x01};
        EXPECT_FALSE(WithinDeadline(path, [&] { return memory.Write(112, record, &error); }));
        ExpectKept(standIn, path, good, target_);
    }
}

// The card thread looks at the field before every card command: a stand-in for the field, or
// for the card it names, is no card on the reader, at once.
class CardFileStandIns : public ReaderFixture {
protected:
    QString FieldPath() const { return reader_.Cards().FieldPath(); }
    QString CardPath() const { return reader_.Cards().CardPath("card"); }
    const QString target_ = dir_.filePath("elsewhere");
};

TEST_F(CardFileStandIns, FieldStandInIsNoCard) {
    PlaceBlankCard();
    for (const StandIn& standIn : kStandIns) {
        SCOPED_TRACE(standIn.english);
        ASSERT_TRUE(reader_.PutCard("card"));
        ASSERT_EQ(Activate(), kOk);
        const QByteArray field = ReadAll(FieldPath());
        PutStandIn(standIn, FieldPath(), field, target_);
        EXPECT_EQ(WithinDeadline(FieldPath(), [&] { return Activate(); }), kNoCard);
        QString fault;
        EXPECT_TRUE(reader_.Cards().ReadField(&fault).cardName.isEmpty());
        EXPECT_EQ(fault, QStringLiteral("cannot read %1: %2, so the reader sees no card")
                             .arg(FieldPath(), QString::fromUtf8(standIn.english)));
        // Put and take leave it for the user rather than write over it.
        QString error;
        EXPECT_FALSE(reader_.TakeCard(&error));
        EXPECT_EQ(error, fault);
        ExpectKept(standIn, FieldPath(), field, target_);
        QFile::remove(FieldPath());
    }
}

TEST_F(CardFileStandIns, CardFileStandInIsNoCard) {
    PlaceBlankCard();
    const QByteArray image = ReadAll(CardPath());
    for (const StandIn& standIn : kStandIns) {
        SCOPED_TRACE(standIn.english);
        ASSERT_TRUE(reader_.Cards().SaveCard("card", *TCardImage::FromDump(image)));
        ASSERT_TRUE(reader_.PutCard("card"));
        ASSERT_EQ(Activate(), kOk);
        PutStandIn(standIn, CardPath(), image, target_);
        // Laid on the reader again, as vantel-vcard would: the card's file is read anew.
        ASSERT_TRUE(WriteFileAtomically(FieldPath(), "card\n100\n", nullptr));
        EXPECT_EQ(WithinDeadline(CardPath(), [&] { return Activate(); }), kNoCard);
        QString error;
        EXPECT_FALSE(reader_.Cards().LoadCard("card", &error));
        EXPECT_EQ(error, QStringLiteral("cannot read card card (%1): %2")
                             .arg(CardPath(), QString::fromUtf8(standIn.english)));
        ExpectKept(standIn, CardPath(), image, target_);
    }
}

}  // namespace
}  // namespace vantel::test
