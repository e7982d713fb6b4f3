// vantel-vcard run as a process over a temporary state directory.
#include "card/card_layout.h"
#include "card/card_operations.h"
#include "readers/simulated/reader_status.h"
#include "readers/simulated/simulated_reader.h"
#include "readers/simulated/simulator_options.h"
#include "tests/support/files.h"
#include "tests/support/pipes_and_links.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace vantel {
namespace {

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class VcardTest : public ::testing::Test {
protected:
    // vantel-vcard on this test's state directory.
    ToolRun Vcard(QStringList args) { return Run(args << "--dir" << dir_.path()); }
    static ToolRun Run(const QStringList& args) {
        QProcess process;
        process.start(QStringLiteral(VCARD_PATH), args);
        EXPECT_TRUE(process.waitForFinished(30000)) << args.join(' ').toStdString();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Activates the card on the reader; returns the UID length, 0 when there is no card.
    int ActivateOn(TSimulatedReader& reader) {
        TReaderLibrary::Uid uid{};
        std::uint8_t length = 0;
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        reader.Mf500PiccActivateIdle(0, atq, sak, uid, length);
        uid_ = uid;
        return length;
    }

    QTemporaryDir dir_;
    TReaderLibrary::Uid uid_{};
};

TEST_F(VcardTest, MakesPutsListsShowsAndTakesCards) {
    ToolRun run = Vcard({"new", "blue", "--uid", "04A1B2C3"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("UID 04A1B2C3"));
    ASSERT_EQ(Vcard({"new", "big", "--4k", "--uid", "04112233445566"}).exitCode, 0);
    ASSERT_EQ(Vcard({"new", "random"}).exitCode, 0);
    EXPECT_EQ(QFile(dir_.filePath("cards/blue.mfd")).size(), 1024);
    EXPECT_EQ(QFile(dir_.filePath("cards/big.mfd")).size(), 4096);

    ASSERT_EQ(Vcard({"put", "blue"}).exitCode, 0);
    run = Vcard({"list"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains(QRegularExpression("blue +1K +UID 04A1B2C3 +on the reader")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QRegularExpression("big +4K +UID 04112233445566\n")));
    EXPECT_TRUE(run.out.contains("On the reader: blue"));

    run = Vcard({"show", "big"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("MIFARE Classic 4K, UID 04112233445566 (7 bytes), not on"));
    EXPECT_TRUE(
        run.out.contains("Sector 39 (blocks 240-255): Key A FFFFFFFFFFFF, Key B "
                         "FFFFFFFFFFFF, access bytes FF 07 80 69"));
    EXPECT_TRUE(
        run.out.contains("block 254: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  "
                         "data, condition 000: read Key A or B, write Key A or B"));
    EXPECT_TRUE(
        run.out.contains("block 255: FF FF FF FF FF FF FF 07 80 69 FF FF FF FF FF FF  "
                         "trailer, condition 001: Key A read never, write Key A; access "
                         "bits read Key A, write Key A; Key B read Key A, write Key A"));

    ASSERT_EQ(Vcard({"put", "big"}).exitCode, 0);  // replaces blue
    EXPECT_TRUE(Vcard({"list"}).out.contains("On the reader: big"));
    run = Vcard({"take"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("Card big taken"));
    EXPECT_TRUE(Vcard({"list"}).out.contains("No card on the reader"));
    EXPECT_EQ(QDir(dir_.filePath("cards")).entryList(QDir::Files),
              (QStringList{"big.mfd", "blue.mfd", "random.mfd"}));
}

TEST_F(VcardTest, TheReaderSeesWhatTheToolDoes) {
    TSimulatedReader reader(dir_.path());
    ASSERT_EQ(reader.Mf500InterfaceOpen(48, reader.Serial()), 0);
    ASSERT_EQ(Vcard({"new", "seven", "--uid", "04112233445566"}).exitCode, 0);
    EXPECT_EQ(ActivateOn(reader), 0);
    ASSERT_EQ(Vcard({"put", "seven"}).exitCode, 0);
    EXPECT_EQ(ActivateOn(reader), 7);
    EXPECT_EQ(uid_[6], 0x66);
    ASSERT_EQ(Vcard({"take"}).exitCode, 0);
    EXPECT_EQ(reader.Mf500PiccHalt(), sim_status::kNoCard);
}

// take --after-writes reaches the running program's reader (built from the folder as the
// program builds it) through the field file: the card stays for that many writes and leaves
// during the next. A card programmed for a profile is torn after its number block and its
// cleared master data block: it keeps the number and not the profile's trailer.
TEST_F(VcardTest, TakeAfterWritesTearsTheRunningReadersNextWrite) {
    ASSERT_TRUE(WriteSimulatorOptions(dir_.path(), {SimulatorTiming::Instant, TearingMode::Off}));
    const auto reader = TSimulatedReader::FromOptionsFile(dir_.path(), {});
    ASSERT_EQ(reader->Mf500InterfaceOpen(48, reader->Serial()), 0);
    ASSERT_EQ(Vcard({"new", "blue", "--uid", "04A1B2C3"}).exitCode, 0);
    ToolRun run = Vcard({"take", "--after-writes", "2"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vantel-vcard: no card is on the reader\n");
    ASSERT_EQ(Vcard({"put", "blue"}).exitCode, 0);
    ASSERT_EQ(ActivateOn(*reader), 4);
    const TReaderLibrary::Block transportTrailer = *reader->CardBlock("blue", 7);

    run = Vcard({"take", "--after-writes", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Card blue leaves the reader during the block write after 2 more\n");
    EXPECT_TRUE(Vcard({"list"}).out.contains("On the reader: blue, due to leave during a block"));
    TSecProfile profile;
    profile.SetProfileId(3);
    profile.Sector = 1;
    profile.KeyA = 0xA0A1A2A3A4A5;
    profile.KeyB = 0xB0B1B2B3B4B5;
    TCardWrites writes;
    const ReaderStatus status = WriteCard(*reader, profile, uid_, 4, 0x1234, &writes);
    EXPECT_TRUE(reader->CardLeftField(status)) << status;
    EXPECT_TRUE(writes.NumberBlock);
    EXPECT_EQ(reader->CardBlock("blue", NumberBlockOf(1)), UserNumberBlock(0x1234));
    EXPECT_EQ(reader->CardBlock("blue", TrailerBlockOf(1)), transportTrailer);
    EXPECT_TRUE(Vcard({"list"}).out.contains("No card on the reader"));

    // Put back, the card stays: the count went with it.
    ASSERT_EQ(Vcard({"put", "blue"}).exitCode, 0);
    ASSERT_EQ(ActivateOn(*reader), 4);
    ASSERT_EQ(WriteCard(*reader, profile, uid_, 4, 0x1234), 0);
    EXPECT_EQ(reader->CardBlock("blue", TrailerBlockOf(1)), ProfileTrailer(profile));
}

TEST_F(VcardTest, ShowDecodesAProgrammedMasterCard) {
    ASSERT_EQ(Vcard({"new", "master", "--uid", "04A1B2C3"}).exitCode, 0);
    ASSERT_EQ(Vcard({"put", "master"}).exitCode, 0);
    // Program sector 5 through the reader as a master card would be.
    TSimulatedReader reader(dir_.path());
    ASSERT_EQ(reader.Mf500InterfaceOpen(48, reader.Serial()), 0);
    ASSERT_EQ(ActivateOn(reader), 4);
    TReaderLibrary::CodedKey coded{};
    reader.Mf500HostCodeKey({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, coded);
    ASSERT_EQ(reader.Mf500PiccAuthKey(0x60, {0x04, 0xA1, 0xB2, 0xC3}, coded, 20), 0);
    const auto block = [](const char* hex) {
        TReaderLibrary::Block data{};
        const QByteArray bytes = QByteArray::fromHex(hex);
        std::copy_n(bytes.begin(), std::min<qsizetype>(bytes.size(), 16), data.begin());
        EXPECT_LE(bytes.size(), 16);
        return data;
    };
    ASSERT_EQ(reader.Mf500PiccWrite(20, block("78563412080000000000"
                                              "4D4153544552")),
              0);
    // Master data: target Key A, Key B, sector 7; check A5 ^ ... over bytes 0..14.
    TReaderLibrary::Block data = block("C0C1C2C3C4C5D0D1D2D3D4D50700");
    std::uint8_t check = 0xA5;
    for (int i = 0; i < 15; ++i) {
        check ^= data[i];
    }
    data[15] = check;
    ASSERT_EQ(reader.Mf500PiccWrite(21, data), 0);
    ASSERT_EQ(reader.Mf500PiccWrite(23, block("A0A1A2A3A4A578778869B0B1B2B3B4B5")), 0);

    const ToolRun run = Vcard({"show", "master"});
    ASSERT_EQ(run.exitCode, 0);
    const QString out = run.out;
    EXPECT_TRUE(
        out.contains("Sector 5 (blocks 20-23): Key A A0A1A2A3A4A5, Key B B0B1B2B3B4B5, "
                     "access bytes 78 77 88 69"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("block  21: ") && out.contains("data, condition 100: read Key A or "
                                                            "B, write Key B"));
    EXPECT_TRUE(
        out.contains("trailer, condition 011: Key A read never, write Key B; access bits "
                     "read Key A or B, write Key B; Key B read never, write Key B\n"));
    EXPECT_TRUE(
        out.contains("number block: card number 305419896 (0x12345678), check 08 holds, "
                     "MASTER card"));
    const QString checkHex = QStringLiteral("%1").arg(check, 2, 16, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(
        out.contains("master data: target Key A C0C1C2C3C4C5, Key B D0D1D2D3D4D5, "
                     "sector 7, check " +
                     checkHex + " holds"));

    // A number block whose check byte does not hold says so.
    ASSERT_EQ(ActivateOn(reader), 4);
    reader.Mf500HostCodeKey({0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}, coded);
    ASSERT_EQ(reader.Mf500PiccAuthKey(0x61, {0x04, 0xA1, 0xB2, 0xC3}, coded, 20), 0);
    ASSERT_EQ(reader.Mf500PiccWrite(20, block("3412000027")), 0);
    EXPECT_TRUE(Vcard({"show", "master"})
                    .out.contains("card number 4660 (0x00001234), check 27 WRONG (expected 26)"));
}

TEST_F(VcardTest, ShowSaysASectorWithWrongAccessBytesIsBlocked) {
    ASSERT_EQ(Vcard({"new", "bricked", "--uid", "04A1B2C3"}).exitCode, 0);
    const TVirtualCardFolder folder(dir_.path());
    auto image = folder.LoadCard("bricked");
    ASSERT_TRUE(image);
    TReaderLibrary::Block trailer = image->ReadBlock(11);
    trailer[8] = 0x81;  // FF 07 81: the inverted copies no longer match
    image->WriteBlock(11, trailer);
    ASSERT_TRUE(folder.SaveCard("bricked", *image));

    const QString out = Vcard({"show", "bricked"}).out;
    EXPECT_TRUE(
        out.contains("Sector 2 (blocks 8-11): Key A FFFFFFFFFFFF, Key B FFFFFFFFFFFF, "
                     "access bytes FF 07 81 69\n  access bits INVALID"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("the sector is BLOCKED for good; its keys still authenticate"));
    EXPECT_TRUE(
        out.contains("block  10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  "
                     "blocked: never read, never written"));
    EXPECT_TRUE(
        out.contains("block  14: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  "
                     "data, condition 000"));
}

TEST_F(VcardTest, UidBeginningWithTheCascadeTagIsRefused) {
    const ToolRun run = Vcard({"new", "x", "--uid", "88A1B2C3"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("begins with 88, the cascade tag")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir_.filePath("cards/x.mfd")));
}

TEST_F(VcardTest, FieldNamingAMissingCardIsReported) {
    ASSERT_EQ(Vcard({"new", "gone", "--uid", "04A1B2C3"}).exitCode, 0);
    ASSERT_EQ(Vcard({"put", "gone"}).exitCode, 0);
    ASSERT_TRUE(QFile::remove(dir_.filePath("cards/gone.mfd")));
    ToolRun run = Vcard({"list"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("On the reader: gone (but there is no such card in " +
                                 dir_.filePath("cards") + ", so the reader sees no card)"))
        << run.out.toStdString();
    run = Vcard({"take"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("Card gone taken from the reader (but there is no such card"))
        << run.out.toStdString();
}

TEST_F(VcardTest, ListOnAStatePathThatIsAFileFails) {
    const QString file = dir_.filePath("not-a-folder");
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const ToolRun run = Run({"list", "--dir", file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vantel-vcard: " + file + " is not a folder\n");
    EXPECT_TRUE(run.out.isEmpty());
}

// Without --dir the tool uses the program's own reader folder, found by the program's rule.
TEST_F(VcardTest, WithoutADirItFindsTheProgramsReaderFolder) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath("prefix/bin"));
    const QString tool = dir_.filePath("prefix/bin/vantel-vcard");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VCARD_PATH), tool));
    const auto runCopy = [&](const QStringList& args) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", dir_.filePath("home"));
        environment.insert("XDG_DATA_HOME", dir_.filePath("data"));
        process.setProcessEnvironment(environment);
        process.start(tool, args);
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.exitCode();
    };
    // Installed: the user's data folder.
    ASSERT_EQ(runCopy({"new", "installed"}), 0);
    EXPECT_TRUE(QFile::exists(dir_.filePath("data/vantel/VirtualReader/cards/installed.mfd")));
    EXPECT_EQ(testing::ModeOf(dir_.filePath("data/vantel")), 0700);
    // Portable: a settings file beside the program keeps the cards there.
    testing::WriteFile(dir_.filePath("prefix/bin/Vantel3.ini"), "[General]\n");
    ASSERT_EQ(runCopy({"new", "portable"}), 0);
    EXPECT_TRUE(QFile::exists(dir_.filePath("prefix/bin/VirtualReader/cards/portable.mfd")));
    EXPECT_FALSE(QFile::exists(dir_.filePath("data/vantel/VirtualReader/cards/portable.mfd")));
}

TEST_F(VcardTest, BadArgumentsAndFilesFailWithAMessage) {
    ASSERT_EQ(Vcard({"new", "card"}).exitCode, 0);
    QFile broken(dir_.filePath("cards/broken.mfd"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(1000, 0));
    broken.close();
    // 1.5 GB, sparse: refused by its size, never read.
    QFile huge(dir_.filePath("cards/huge.mfd"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(1536LL * 1024 * 1024));
    huge.close();

    struct Case {
        QStringList args;
        int exitCode;
    };
    const Case cases[] = {
        {{}, 2},
        {{"bogus"}, 2},
        {{"put"}, 2},
        {{"take", "card"}, 2},
        {{"list", "--4k"}, 2},
        {{"put", "card", "--uid", "04A1B2C3"}, 2},
        {{"new", "x", "--uid", "04A1B2"}, 2},
        {{"new", "x", "--uid", "04A1B2C3ZZ"}, 2},
        {{"new", "x", "--uid", "04112233045566"}, 2},  // would read back as a 4-byte UID
        {{"new", "x", "--uid", "88A1B2C3"}, 2},        // the cascade tag
        {{"new", "x", "--uid", "88112233445566"}, 2},
        {{"new", "../x"}, 2},
        {{"new", "card"}, 1},
        {{"put", "missing"}, 1},
        {{"show", "missing"}, 1},
        {{"show", "broken"}, 1},
        {{"put", "broken"}, 1},
        {{"show", "huge"}, 1},
        {{"put", "huge"}, 1},
        {{"--nonsense", "list"}, 2},
        {{"lying"}, 2},
        {{"lying", "some"}, 2},
        {{"lying", "all", "more"}, 2},
        {{"lying", "off", "--honest-first", "1"}, 2},
        {{"lying", "all", "--honest-first", "x"}, 2},
        {{"put", "card", "--honest-first", "1"}, 2},
        {{"take", "--after-writes", "x"}, 2},
        {{"take", "--after-writes", "-1"}, 2},
        {{"put", "card", "--after-writes", "1"}, 2},
        {{"take", "--after-writes", "1"}, 1},  // no card on the reader
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run = Vcard(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.startsWith("vantel-vcard: ")) << run.err.toStdString();
    }
    EXPECT_TRUE(Vcard({"list"}).out.contains(
        QRegularExpression("huge +unreadable: .*huge.mfd is not a card image")));
    EXPECT_EQ(QDir(dir_.filePath("cards")).entryList(QDir::Files),
              (QStringList{"broken.mfd", "card.mfd", "huge.mfd"}));
    EXPECT_FALSE(QFile::exists(dir_.filePath("field")));
}

// lying sets the cards' lying writes in the options file and keeps the other options there;
// the program's reader starts with them. A file with faults is left for the operator to mend.
TEST_F(VcardTest, LyingSetsTheLyingWritesOfTheOptionsFile) {
    ASSERT_TRUE(
        WriteSimulatorOptions(dir_.path(), {SimulatorTiming::Instant, TearingMode::KeepNew}));
    ToolRun run = Vcard({"lying", "all", "--honest-first", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("every block write after the first 2")) << run.out.toStdString();
    SimulatorOptionsFile file = ReadSimulatorOptions(dir_.path());
    EXPECT_TRUE(file.problem.isEmpty()) << file.problem.toStdString();
    EXPECT_EQ(file.options.timing, SimulatorTiming::Instant);
    EXPECT_EQ(file.options.tearing, TearingMode::KeepNew);
    const TWriteLies allAfterTwo(2, TWriteLies::kEvery);
    EXPECT_EQ(TSimulatedReader::FromOptionsFile(dir_.path(), {})->WriteLies(), allAfterTwo);

    ASSERT_EQ(Vcard({"lying", "3"}).exitCode, 0);
    EXPECT_EQ(ReadSimulatorOptions(dir_.path()).options.lyingWrites, TWriteLies(0, 3));
    ASSERT_EQ(Vcard({"lying", "off"}).exitCode, 0);
    file = ReadSimulatorOptions(dir_.path());
    EXPECT_FALSE(file.options.lyingWrites.Lying());
    EXPECT_EQ(file.options.tearing, TearingMode::KeepNew);

    const QString path = SimulatorOptionsPath(dir_.path());
    testing::WriteFile(path, "Timing=fast\n");
    run = Vcard({"lying", "all"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(path)) << run.err.toStdString();
    EXPECT_EQ(testing::ReadAll(path), "Timing=fast\n");
}

// A named pipe or a link in place of the field or a card file is refused with a message, at
// once; nothing is written over it or through it.
TEST_F(VcardTest, FieldOrCardThatIsNotARegularFileIsRefused) {
    ASSERT_EQ(Vcard({"new", "blue", "--uid", "04A1B2C3"}).exitCode, 0);
    ASSERT_EQ(Vcard({"put", "blue"}).exitCode, 0);
    const QString field = dir_.filePath("field");
    const QString card = dir_.filePath("cards/blue.mfd");
    const QByteArray fieldContents = testing::ReadAll(field);
    const QByteArray cardContents = testing::ReadAll(card);
    const QTemporaryDir elsewhere;
    const struct {
        bool pipe;
        const char* what;
    } standIns[] = {{true, "it is a named pipe (FIFO), not a regular file"},
                    {false, "it is a symbolic link, not a regular file"}};
    for (const auto& standIn : standIns) {
        SCOPED_TRACE(standIn.what);
        const auto putStandIn = [&](const QString& path, const QByteArray& contents) {
            ASSERT_TRUE(QFile::remove(path));
            if (standIn.pipe) {
                testing::MakeFifo(path);
            } else {
                const QString target = elsewhere.filePath(QFileInfo(path).fileName());
                testing::WriteFile(target, contents);
                testing::MakeSymlink(target, path);
            }
        };
        const auto standsStill = [&](const QString& path) {
            return standIn.pipe ? testing::IsFifo(path) : QFileInfo(path).isSymLink();
        };

        putStandIn(field, fieldContents);
        const QString fieldFault = "vantel-vcard: cannot read " + field + ": " + standIn.what +
                                   ", so the reader sees no card\n";
        for (const QStringList& args : {QStringList{"list"}, {"take"}, {"put", "blue"}}) {
            SCOPED_TRACE(args.join(' ').toStdString());
            const ToolRun run = Vcard(args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, fieldFault);
        }
        EXPECT_TRUE(standsStill(field));
        ASSERT_TRUE(QFile::remove(field));

        putStandIn(card, cardContents);
        const QString cardFault = "cannot read card blue (" + card + "): " + standIn.what;
        for (const QStringList& args : {QStringList{"show", "blue"}, {"put", "blue"}}) {
            SCOPED_TRACE(args.join(' ').toStdString());
            const ToolRun run = Vcard(args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "vantel-vcard: " + cardFault + "\n");
        }
        EXPECT_EQ(Vcard({"new", "blue"}).err, "vantel-vcard: card blue exists already\n");
        const ToolRun list = Vcard({"list"});
        EXPECT_EQ(list.exitCode, 0);
        EXPECT_TRUE(list.out.contains("blue                 unreadable: " + cardFault))
            << list.out.toStdString();
        EXPECT_TRUE(standsStill(card));
        ASSERT_TRUE(QFile::remove(card));
        testing::WriteFile(card, cardContents);
        ASSERT_EQ(Vcard({"put", "blue"}).exitCode, 0);
    }
}

}  // namespace
}  // namespace vantel
