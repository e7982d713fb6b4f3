// The reader itself: enumeration, opening, its non-volatile memory, the back-end factory.
#include "readers/none/no_reader.h"
#include "readers/reader_factory.h"
#include "readers/simulated/memory_scramble.h"
#include "readers/simulated/simulator_options.h"
#include "tests/support/files.h"
#include "tests/support/reader_fixture.h"
#include "tests/support/simulator_options.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantel::test {
namespace {

using namespace sim_status;

using testing::ModeOf;
using testing::ReadAll;
using testing::WriteFile;

// Programs a trailer into the card on the reader as a card prepared elsewhere.
void EditTrailer(TSimulatedReader& reader, int block, const Block& trailer) {
    // The image is changed directly, past the access conditions a reader would have to obey, then
    // saved and put on the reader again so that the file is read anew. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    const QString name = reader.Cards().ReadField().cardName;
    auto image = reader.Cards().LoadCard(name);
    ASSERT_TRUE(image);
    image->WriteBlock(block, trailer);
    ASSERT_TRUE(reader.Cards().SaveCard(name, *image));
    ASSERT_TRUE(reader.PutCard(name));
}

// Selects the card and authenticates with a Key A from the reader's own memory. If activation
// fails, its status comes back in place of an authentication result, so a test that expects kOk
// covers both steps.
ReaderStatus ActivateAndAuthE2(TSimulatedReader& reader, std::uint8_t slot, std::uint8_t block) {
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    std::array<std::uint8_t, 2> atq{};
    std::array<std::uint8_t, 1> sak{};
    if (const ReaderStatus status = reader.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength);
        status != kOk) {
        return status;
    }
    // Only the first uidLength bytes of the buffer belong to the card, so the reference is built
    // from that part alone.
    return reader.Mf500PiccAuthE2(0x60, UidReferenceOf(std::span(uid.data(), uidLength)), slot,
                                  block);
}

TEST(SimulatedReaderDevice, EnumeratesOneReaderAndOpensIt) {
    QTemporaryDir dir;
    TSimulatedReader reader(dir.path());
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    std::array<std::uint8_t, 2> atq{};
    std::array<std::uint8_t, 1> sak{};
    std::array<std::uint8_t, 5> memory{};
    // Before the interface is open, card, memory and configuration calls all give the same
    // refusal, while the enumeration below works without opening.
    EXPECT_EQ(reader.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength), kNotOpen);
    EXPECT_EQ(reader.PcdReadE2(112, memory), kNotOpen);
    EXPECT_EQ(reader.Mf500PcdConfig(), kNotOpen);

    std::uint32_t serial = 0;
    EXPECT_EQ(reader.Mf500EnumerateNext(serial), kNoReader);  // not started
    ASSERT_EQ(reader.Mf500StartEnumerate(), kOk);
    ASSERT_EQ(reader.Mf500EnumerateNext(serial), kOk);
    EXPECT_NE(serial, 0u);
    EXPECT_EQ(serial, reader.Serial());
    std::uint32_t second = 0;
    // The list holds one reader, so the second step runs off its end.
    EXPECT_EQ(reader.Mf500EnumerateNext(second), kNoReader);

    // The first argument and the serial are checked separately: 47 fails with the right serial,
    // and 48 fails with a wrong one. Neither failure may leave the interface open, or the next
    // call would not return kOk.
    EXPECT_EQ(reader.Mf500InterfaceOpen(47, serial), kBadArgument);
    EXPECT_EQ(reader.Mf500InterfaceOpen(48, serial + 1), kNoReader);
    EXPECT_EQ(reader.Mf500InterfaceOpen(48, serial), kOk);
    // A second open has a status of its own, so a caller can tell it from a real failure.
    EXPECT_EQ(reader.Mf500InterfaceOpen(48, serial), TReaderLibrary::kAlreadyOpen);
    EXPECT_EQ(reader.Mf500PcdConfig(), kOk);
    EXPECT_EQ(reader.PcdReadE2(112, memory), kOk);
    EXPECT_EQ(reader.Mf500InterfaceClose(), kOk);
    // Closing brings back the state before opening; the memory contents are not reachable until
    // the next open.
    EXPECT_EQ(reader.PcdReadE2(112, memory), kNotOpen);
}

// The inner scope destroys the first reader before the second is built on the same folder, so
// whatever the second one knows has come from the files.
TEST(SimulatedReaderDevice, MemoryAndSerialSurviveARestart) {
    QTemporaryDir dir;
    const std::array<std::uint8_t, 4> record{0x77, 0x05, 0x03, 0x00};
    std::uint32_t serial = 0;
    {
        TSimulatedReader reader(dir.path());
        serial = reader.Serial();
        ASSERT_EQ(reader.Mf500InterfaceOpen(48, serial), kOk);
        // Filled with ones so that the zeros expected below must have been written by the read.
        std::array<std::uint8_t, 5> fresh{1, 1, 1, 1, 1};
        ASSERT_EQ(reader.PcdReadE2(112, fresh), kOk);
        EXPECT_EQ(fresh, (std::array<std::uint8_t, 5>{}));  // never activated
        // Key type 0 goes to the Key A slots: the authentication with 0x60 further down finds this
        // key in slot 0.
        ASSERT_EQ(reader.Mf500PcdLoadKeyE2(0, 0, kKeyA), kOk);
        ASSERT_EQ(reader.PcdWriteE2(112, record), kOk);
        ASSERT_TRUE(reader.CreateBlankCard("card", CardSize::Classic1K, kUid4));
    }
    TSimulatedReader reader(dir.path());
    EXPECT_EQ(reader.Serial(), serial);
    ASSERT_EQ(reader.Mf500InterfaceOpen(48, serial), kOk);
    std::array<std::uint8_t, 5> stored{};
    ASSERT_EQ(reader.PcdReadE2(112, stored), kOk);
    // Four bytes were written and five are read; the last one shows that the write did not run
    // past its own length.
    EXPECT_EQ(stored, (std::array<std::uint8_t, 5>{0x77, 0x05, 0x03, 0x00, 0x00}));

    // The stored key opens a sector whose Key A it is; an empty slot opens nothing.
    auto image = reader.Cards().LoadCard("card");
    // Block 15 is the trailer of sector 3, which covers blocks 12 to 15. The other sectors keep
    // the factory key, which the checks below rely on.
    image->WriteBlock(15, TrailerBlock(kKeyA, {0x78, 0x77, 0x88}, kKeyB));
    ASSERT_TRUE(reader.Cards().SaveCard("card", *image));
    ASSERT_TRUE(reader.PutCard("card"));
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    std::array<std::uint8_t, 2> atq{};
    std::array<std::uint8_t, 1> sak{};
    // Activates the card anew before each try, because a card has to be selected again after a
    // failed authentication. Without that, the later tries would fail for the wrong reason.
    const auto authE2 = [&](std::uint8_t slot, std::uint8_t block) {
        EXPECT_EQ(reader.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength), kOk);
        return reader.Mf500PiccAuthE2(0x60, UidReferenceOf(std::span(uid.data(), uidLength)), slot,
                                      block);
    };
    // Slot 1 was never loaded, so even the sector with the right key stays shut.
    EXPECT_EQ(authE2(1, 12), kAuthError);
    EXPECT_EQ(authE2(0, 8), kAuthError);  // sector 2: factory key
    EXPECT_EQ(authE2(0, 12), kOk);
    Block data{};
    // Reading the data block shows that the authentication really opened the sector and did not
    // merely return a good status.
    EXPECT_EQ(reader.Mf500PiccRead(12, data), kOk);
}

TEST(SimulatedReaderDevice, MemoryArgumentsAreChecked) {
    QTemporaryDir dir;
    TSimulatedReader reader(dir.path());
    ASSERT_EQ(reader.Mf500InterfaceOpen(48, reader.Serial()), kOk);
    std::array<std::uint8_t, 5> buffer{};
    // The memory has 512 bytes. A read of 5 from 508 would end at 513 and is refused, while one
    // from 507 ends exactly at 512 and is allowed.
    EXPECT_EQ(reader.PcdReadE2(508, buffer), kBadArgument);
    EXPECT_EQ(reader.PcdReadE2(507, buffer), kOk);
    // Writes obey the same limit: 510 + 5 = 515 is past the end, and the call is refused as a
    // whole rather than cut short.
    EXPECT_EQ(reader.PcdWriteE2(510, buffer), kBadArgument);
    // Slots run from 0 to 15 for each key type, so 16 is the first one refused. The next line
    // keeps the slot good and breaks the key type instead.
    EXPECT_EQ(reader.Mf500PcdLoadKeyE2(0, 16, kKeyA), kBadArgument);
    EXPECT_EQ(reader.Mf500PcdLoadKeyE2(7, 0, kKeyA), kBadArgument);
}

// A write counts only once it is on disk. If saving fails, the copy in memory must stay as it was,
// or the reader would show data that is gone after a restart.
TEST(SimulatedReaderDevice, FailedMemoryWriteChangesNothing) {
    QTemporaryDir dir;
    TSimulatedReader reader(dir.path());
    ASSERT_EQ(reader.Mf500InterfaceOpen(48, reader.Serial()), kOk);
    // The state file can no longer be replaced.
    const QString state = dir.filePath("reader.json");
    ASSERT_TRUE(QFile::remove(state));
    // Makes a folder named reader.json with another folder inside it. A file cannot be renamed
    // over a folder that is not empty, so each save fails, whatever rights the test runs with.
    ASSERT_TRUE(QDir().mkpath(state + "/blocked"));
    const std::array<std::uint8_t, 4> record{0x77, 1, 2, 0};
    EXPECT_EQ(reader.PcdWriteE2(112, record), kStorageError);
    EXPECT_EQ(reader.Mf500PcdLoadKeyE2(0, 0, kKeyA), kStorageError);
    std::array<std::uint8_t, 4> stored{};
    // Reading still works after the failed save, and the zeros show that the record was not kept
    // in memory either.
    ASSERT_EQ(reader.PcdReadE2(112, stored), kOk);
    EXPECT_EQ(stored, (std::array<std::uint8_t, 4>{}));
}

TEST(SimulatedReaderDevice, FilesAreOwnerOnlyAndHoldNoKeyInClear) {
    QTemporaryDir parent;
    const QString dir = parent.filePath("VirtualReader");
    const QByteArray installationKey = "AbCdEfGhIjKlMnOpQrSt";
    {
        // The reader gets an installation key, which scrambles its memory file. The key slots are
        // loaded through the normal calls, so the file examined below is one the reader wrote
        // itself.
        TSimulatedReader reader(dir, {{}, TearingMode::Off, installationKey});
        ASSERT_EQ(reader.Mf500InterfaceOpen(48, reader.Serial()), kOk);
        ASSERT_EQ(reader.Mf500PcdLoadKeyE2(0, 0, kKeyA), kOk);
        // Key B goes into another slot, so that both key tables hold something to look for in the
        // file.
        ASSERT_EQ(reader.Mf500PcdLoadKeyE2(0x61, 3, kKeyB), kOk);
        ASSERT_TRUE(reader.CreateBlankCard("card", CardSize::Classic1K, kUid4));
        ASSERT_TRUE(reader.PutCard("card"));
        // Takes the parent folder, yet the options file is expected in the VirtualReader folder
        // with the others.
        testing::WriteSimulatorOptionsFor(parent.path());
    }
    for (const char* file : {"reader.json", "cards/card.mfd", "field", "simulator.ini"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ModeOf(dir + "/" + file), 0600);
    }
    EXPECT_EQ(ModeOf(dir), 0700);
    EXPECT_EQ(ModeOf(dir + "/cards"), 0700);
    // The exact list, hidden files included, also shows that saving leaves no temporary file
    // behind. The cards folder is not listed because only files are asked for.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"field", "reader.json", "simulator.ini"}));

    // Neither key is in the file, in any spelling.
    const QByteArray stored = ReadAll(dir + "/reader.json");
    // Looks for the raw bytes and for their hex form. The file is lowered first because toHex
    // gives small letters, so capital hex digits would be found as well.
    for (const Key& key : {kKeyA, kKeyB}) {
        const QByteArray bytes(reinterpret_cast<const char*>(key.data()), key.size());
        EXPECT_FALSE(stored.contains(bytes));
        EXPECT_FALSE(stored.toLower().contains(bytes.toHex()));
    }

    // The installation's key opens it again; another key does not, and says so.
    {
        TSimulatedReader reader(dir, {{}, TearingMode::Off, installationKey});
        EXPECT_TRUE(reader.StartupProblem().isEmpty()) << reader.StartupProblem().toStdString();
        ASSERT_EQ(reader.Mf500InterfaceOpen(48, reader.Serial()), kOk);
        ASSERT_TRUE(reader.PutCard("card"));
        // Gives sector 3 the key loaded in the first scope. The authentication then succeeds only
        // if slot 0 was unscrambled to the same bytes.
        EditTrailer(reader, 15, TrailerBlock(kKeyA, {0x78, 0x77, 0x88}, kKeyB));
        EXPECT_EQ(ActivateAndAuthE2(reader, 0, 12), kOk);
    }
    // With the wrong key the reader does not start with empty slots; it has serial 0, which means
    // no reader. The message names both the file and the setting to look at.
    TSimulatedReader foreign(dir, {{}, TearingMode::Off, "ZzZzZzZzZzZzZzZzZzZz"});
    EXPECT_EQ(foreign.Serial(), 0u);
    EXPECT_TRUE(foreign.StartupProblem().contains(dir + "/reader.json"));
    EXPECT_TRUE(foreign.StartupProblem().contains("KeyDataScrambleKey"));
}

// Worked out by hand from the algorithm in memory_scramble.h (SHA-256 and HMAC-SHA-256 of a
// standard library), over 40 bytes so the stream's second block counts too.
TEST(MemoryScramble, KnownAnswer) {
    const QByteArray key = "AbCdEfGhIjKlMnOpQrSt";
    QByteArray plain;  // 00 01 ... 27
    for (char i = 0; i < 40; ++i) {
        plain.append(i);
    }
    // The nonce is simply the first 16 bytes of the plain text, 00 to 0f. It is fixed here to make
    // the result repeatable.
    const QByteArray nonce = plain.left(16);
    const QByteArray scrambled = ScrambleBytes(plain, key, nonce);
    // SHA-256 gives 32 bytes at a time, so bytes 32 to 39 come from the second block of the
    // stream. A fault in stepping from one block to the next would show only there.
    EXPECT_EQ(scrambled.toHex(),
              "ec9f2adf8a0092e09758b308a053430f91e69be448bb577b162baf605653b242900d6756cd390981");
    // Scrambling is its own inverse: the same call with the same key and nonce gives the plain
    // bytes back, so there is no separate function to undo it.
    EXPECT_EQ(ScrambleBytes(scrambled, key, nonce), plain);
    EXPECT_EQ(ScrambleCheck("message", key).toHex(),
              "1b6021112442bcbf9d9541f052a434233ab671167f01e86d626361c61c8bd2ac");
}

TEST(SimulatedReaderDevice, MemoryFileInClearIsReadAndScrambledAtOnce) {
    QTemporaryDir dir;
    // A file as the first version wrote it: the key slots in clear hex.
    QJsonArray keysA;
    QJsonArray keysB;
    // Each key type has 16 entries, and an empty slot is a JSON null. Only Key A slot 0 is filled,
    // with the key that the last check of this test needs.
    for (int slot = 0; slot < 16; ++slot) {
        keysA.append(slot == 0 ? QJsonValue("a0a1a2a3a4a5") : QJsonValue());
        keysB.append(QJsonValue());
    }
    QByteArray data(512, '\0');
    data[112] = 0x77;
    data[113] = 0x05;
    data[114] = 0x03;
    // This older form has no format entry and keeps its bytes under data as hex, 1024 digits for
    // 512 bytes.
    const QJsonObject old{{"serial", 0x12345678},
                          {"keysA", keysA},
                          {"keysB", keysB},
                          {"data", QString::fromLatin1(data.toHex())}};
    // Written readable by others on purpose, so that mode 0600 below can only come from the reader
    // replacing or correcting the file.
    WriteFile(dir.filePath("reader.json"), QJsonDocument(old).toJson(), 0644);
    // Its folders readable by others.
    ASSERT_TRUE(QDir(dir.path()).mkdir("cards"));
    for (const QString& folder : {dir.path(), dir.filePath("cards")}) {
        // Set by chmod because mkdir and the temporary folder would otherwise leave modes that
        // depend on the umask or are already narrow.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }

    // The conversion happens in the constructor. The checks that follow look at the file and the
    // folders before the interface is opened or anything is stored.
    TSimulatedReader reader(dir.path(), {{}, TearingMode::Off, "AbCdEfGhIjKlMnOpQrSt"});
    EXPECT_TRUE(reader.StartupProblem().isEmpty()) << reader.StartupProblem().toStdString();
    EXPECT_EQ(reader.Serial(), 0x12345678u);
    EXPECT_FALSE(ReadAll(dir.filePath("reader.json")).contains("a0a1a2a3a4a5"));
    EXPECT_EQ(ModeOf(dir.filePath("reader.json")), 0600);
    EXPECT_EQ(ModeOf(dir.path()), 0700);
    EXPECT_EQ(ModeOf(dir.filePath("cards")), 0700);
    ASSERT_EQ(reader.Mf500InterfaceOpen(48, reader.Serial()), kOk);
    std::array<std::uint8_t, 5> record{};
    ASSERT_EQ(reader.PcdReadE2(112, record), kOk);
    EXPECT_EQ(record, (std::array<std::uint8_t, 5>{0x77, 0x05, 0x03, 0x00, 0x00}));
    ASSERT_TRUE(reader.CreateBlankCard("card", CardSize::Classic1K, kUid4));
    ASSERT_TRUE(reader.PutCard("card"));
    EditTrailer(reader, 15, TrailerBlock(kKeyA, {0x78, 0x77, 0x88}, kKeyB));
    EXPECT_EQ(ActivateAndAuthE2(reader, 0, 12), kOk);  // the key came over
}

// A damaged file must not be mistaken for a new reader: starting afresh would give another memory
// and lose the stored keys. So there is no reader at all, and the file stays for someone to
// examine.
TEST(SimulatedReaderDevice, DamagedMemoryFileMeansNoReaderAndSaysWhy) {
    QTemporaryDir dir;
    const QString path = dir.filePath("reader.json");
    {
        TSimulatedReader first(dir.path());  // a good file to damage
    }
    const QByteArray good = ReadAll(path);
    QByteArray flipped = good;
    // The searched text is 11 characters long, so adding 12 lands on the second character of the
    // memory value, inside the data and not on its quote.
    const qsizetype at = flipped.indexOf("\"memory\": \"") + 12;
    // The new character always differs from the old one, so the contents are really changed while
    // the file remains valid JSON.
    flipped[at] = flipped[at] == '0' ? '1' : '0';
    // The cases fail at different stages: parsing, a missing serial, the check over the contents,
    // and the format number. The last one depends on the exact spacing of the format entry in the
    // saved file, since the replacement would otherwise change nothing.
    const struct {
        const char* what;
        QByteArray contents;
        const char* fault;
    } cases[] = {
        {"not JSON", "{ not json", "это не файл памяти считывателя"},
        {"no serial", "{\"format\": 2}", "серийного номера"},
        {"one bit changed", flipped, "повреждено"},
        {"cut short", good.left(good.size() / 2), "это не файл памяти считывателя"},
        {"a later format", QByteArray(good).replace("\"format\": 2", "\"format\": 3"),
         "версия формата 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.contents, 0600);
        TSimulatedReader reader(dir.path());
        EXPECT_EQ(reader.Serial(), 0u);
        // Enumeration fails at its start, so the program meets this the same way as an absent
        // reader.
        EXPECT_EQ(reader.Mf500StartEnumerate(), kNoReader);
        const QString problem = reader.StartupProblem();
        EXPECT_TRUE(problem.contains(path)) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.fault))) << problem.toStdString();
        EXPECT_EQ(ReadAll(path), c.contents);  // never overwritten
    }
}

TEST(SimulatorOptionsFile, SetsTimingAndTearing) {
    QTemporaryDir dir;
    const auto realistic = TSimulatedReaderTiming::Realistic();
    // Without the file the program's reader takes the time a real one does.
    auto reader = TSimulatedReader::FromOptionsFile(dir.path(), {});
    EXPECT_EQ(reader->Timing().write, realistic.write);
    EXPECT_EQ(reader->Timing().activate, realistic.activate);
    EXPECT_TRUE(reader->StartupProblem().isEmpty());

    ASSERT_TRUE(
        WriteSimulatorOptions(dir.path(), {SimulatorTiming::Instant, TearingMode::KeepNew}));
    EXPECT_EQ(ReadSimulatorOptions(dir.path()).options.tearing, TearingMode::KeepNew);
    reader = TSimulatedReader::FromOptionsFile(dir.path(), {});
    EXPECT_EQ(reader->Timing().write.count(), 0);
    EXPECT_EQ(reader->Tearing(), TearingMode::KeepNew);
    EXPECT_EQ(reader->Timing().activate.count(), 0);
    // In a folder without a memory file the reader starts with the default serial, so its serial
    // can be known beforehand.
    EXPECT_EQ(reader->Serial(), TReaderState::kDefaultSerial);

    struct Case {
        QByteArray text;
        SimulatorTiming timing;
        TearingMode tearing;
        QString fault;  // part of the problem text; empty: none
    };
    // Spaces around the equals sign, the case of a value and a General heading make no difference.
    // A wrong value costs only its own setting: Timing=fast falls back to realistic while
    // Tearing=new on the next line still counts. A misspelled name is reported too.
    const Case cases[] = {
        {"Timing=realistic\nTearing=off\n", SimulatorTiming::Realistic, TearingMode::Off, {}},
        {"Timing = Instant\nTearing=old\n", SimulatorTiming::Instant, TearingMode::KeepOld, {}},
        {"[General]\nTearing=new\n", SimulatorTiming::Realistic, TearingMode::KeepNew, {}},
        {"Timing=fast\nTearing=new\n", SimulatorTiming::Realistic, TearingMode::KeepNew,
         "Timing=fast"},
        {"Timing=instant\nTearing=both\n", SimulatorTiming::Instant, TearingMode::Off,
         "Tearing=both"},
        {"Timimg=instant\n", SimulatorTiming::Realistic, TearingMode::Off, "Timimg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QFile file(SimulatorOptionsPath(dir.path()));
        // Truncation matters because the cases share one file, and the tail of a longer text would
        // otherwise stay in it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        const SimulatorOptionsFile read = ReadSimulatorOptions(dir.path());
        EXPECT_EQ(read.options.timing, c.timing);
        EXPECT_EQ(read.options.tearing, c.tearing);
        if (c.fault.isEmpty()) {
            EXPECT_TRUE(read.problem.isEmpty()) << read.problem.toStdString();
        } else {
            // A wrong value is named with the file; the reader still works with the default.
            EXPECT_TRUE(read.problem.contains(c.fault)) << read.problem.toStdString();
            EXPECT_TRUE(read.problem.contains(SimulatorOptionsPath(dir.path())));
            // The reader passes the text on unchanged, so the operator sees the same words that
            // ReadSimulatorOptions gives.
            EXPECT_EQ(TSimulatedReader::FromOptionsFile(dir.path(), {})->StartupProblem(),
                      read.problem);
        }
    }
}

TEST(SimulatorOptionsFile, SetsLyingWrites) {
    QTemporaryDir dir;
    // In the pair {2, 3} the first number is how many writes are honest and the second is how many
    // lie after them.
    const SimulatorOptions written{SimulatorTiming::Instant, TearingMode::KeepOld, {2, 3}};
    ASSERT_TRUE(WriteSimulatorOptions(dir.path(), written));
    const SimulatorOptionsFile read = ReadSimulatorOptions(dir.path());
    EXPECT_TRUE(read.problem.isEmpty()) << read.problem.toStdString();
    EXPECT_EQ(read.options.timing, SimulatorTiming::Instant);
    EXPECT_EQ(read.options.tearing, TearingMode::KeepOld);
    EXPECT_EQ(read.options.lyingWrites, TWriteLies(2, 3));
    // Checks the whole path from the file into the running reader, not only the parser.
    EXPECT_EQ(TSimulatedReader::FromOptionsFile(dir.path(), {})->WriteLies(), TWriteLies(2, 3));

    struct Case {
        QByteArray text;
        TWriteLies lies;
        QString fault;  // part of the problem text; empty: none
    };
    // With lying off, the honest count is dropped too, so HonestWritesFirst=4 gives the same empty
    // value as no setting. Zero is accepted as off, but -2 is reported. A bad honest count becomes
    // 0 and leaves LyingWrites=1 in force.
    const Case cases[] = {
        {"LyingWrites=all\n", {0, TWriteLies::kEvery}, {}},
        {"HonestWritesFirst=5\nLyingWrites = ALL\n", {5, TWriteLies::kEvery}, {}},
        {"LyingWrites=off\nHonestWritesFirst=4\n", {}, {}},
        {"LyingWrites=0\n", {}, {}},
        {"LyingWrites=-2\n", {}, "LyingWrites=-2"},
        {"LyingWrites=some\nTiming=instant\n", {}, "LyingWrites=some"},
        {"LyingWrites=1\nHonestWritesFirst=x\n", {0, 1}, "HonestWritesFirst=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        WriteFile(SimulatorOptionsPath(dir.path()), c.text);
        const SimulatorOptionsFile file = ReadSimulatorOptions(dir.path());
        // Compared in the faulty cases as well, because the values must be right even when a
        // problem is reported.
        EXPECT_EQ(file.options.lyingWrites, c.lies);
        if (c.fault.isEmpty()) {
            EXPECT_TRUE(file.problem.isEmpty()) << file.problem.toStdString();
        } else {
            EXPECT_TRUE(file.problem.contains(c.fault)) << file.problem.toStdString();
        }
    }
}

TEST(ReaderBackend, NamesPickTheBackEnd) {
    QTemporaryDir dir;
    EXPECT_TRUE(IsKnownReaderBackend("simulated"));
    // Both back ends get the same folder and installation key, so only the name decides which
    // class is made.
    const ReaderPlace place{dir.path(), "AbCdEfGhIjKlMnOpQrSt"};
    // The made reader lives only until the end of this statement, so its pointer is tested at once
    // and not kept.
    EXPECT_TRUE(dynamic_cast<TSimulatedReader*>(MakeReader({"simulated", {}}, place).get()));
    EXPECT_TRUE(IsKnownReaderBackend("none"));
    EXPECT_TRUE(dynamic_cast<TNoReader*>(MakeReader({"none", {}}, place).get()));
    // Names are compared with case. An unknown name still yields an object, the one without a
    // reader, so callers need not handle a null pointer.
    EXPECT_FALSE(IsKnownReaderBackend("Simulated"));
    EXPECT_TRUE(dynamic_cast<TNoReader*>(MakeReader({"Simulated", {}}, place).get()));
}

}  // namespace
}  // namespace vantel::test
