#include "card/card_operations.h"

#include "tests/card/card_test_profiles.h"
#include "tests/card/fake_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <string>
#include <vector>

namespace vantel::test {
namespace {

using Log = std::vector<std::string>;

constexpr ReaderStatus kScripted = -77;
const std::string kZeros(32, '0');
const std::string kTransportTrailer =
    "FFFFFFFFFFFF"
    "FF078069"
    "FFFFFFFFFFFF";
const std::string kProfileTrailer =
    "A0A1A2A3A4A5"
    "78778869"
    "B0B1B2B3B4B5";
const std::string kOtherTrailer =
    "C0C1C2C3C4C5"
    "78778869"
    "D0D1D2D3D4D5";
const std::string kUnusedBlock = "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A";

// A card programmed for a profile on one sector, with a number block and a marked block 4S+2
// that no operation may touch.
FakeCard ProgrammedCard(std::uint8_t sector, const std::string& numberBlock,
                        const std::string& trailer = kProfileTrailer) {
    FakeCard card = BlankCard({0x01, 0x02, 0x03, 0x04});
    if (sector > 0) {
        card.Blocks[4 * sector] = BlockFromHex(numberBlock);
    }
    card.Blocks[4 * sector + 2] = BlockFromHex(kUnusedBlock);
    card.Blocks[4 * sector + 3] = BlockFromHex(trailer);
    return card;
}

class CardOperations : public ::testing::Test {
protected:
    // The card enters the field and is activated as the worker would do it.
    void Present(FakeCard card) {
        reader.PutCard(std::move(card));
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        ASSERT_EQ(reader.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength), 0);
        reader.ClearLog();
    }

    // number: the register's number for a card known by its serial; receives the card's own.
    ReaderStatus Change(const TSecProfile& source, const TSecProfile& target, std::int64_t& number,
                        TCardWrites* writes = nullptr) {
        return ChangeCardProfile(
            reader, source, target, uid, uidLength, number,
            [this](int ms) { reader.Note("Sleep " + std::to_string(ms)); }, WriteDelayMs, writes);
    }

    std::string Block(int block) const { return Hex(reader.BlockAt(block)); }

    // Each operation with a card it works on: blank, or programmed for the source on sector 5.
    struct Operation {
        const char* name;
        bool blank;
        std::function<ReaderStatus(TCardWrites*)> run;
    };
    std::vector<Operation> Operations() {
        const TSecProfile serialSource = MakeProfile(3, 5, kKeyA, kKeyB, 1);
        const auto change = [this](TSecProfile from, TSecProfile to, std::int64_t number) {
            return [this, from, to, number](TCardWrites* writes) {
                std::int64_t n = number;
                return Change(from, to, n, writes);
            };
        };
        return {
            {"write", true,
             [=, this](TCardWrites* w) { return WriteCard(reader, source, uid, uidLength, 1, w); }},
            {"write by serial", true,
             [=, this](TCardWrites* w) {
                 return WriteCard(reader, serialSource, uid, uidLength, 1, w);
             }},
            {"master", true,
             [this](TCardWrites* w) {
                 return WriteMasterCard(reader, source, target, uid, uidLength, 1, w);
             }},
            {"erase", false,
             [this](TCardWrites* w) { return EraseCard(reader, source, uid, uidLength, w); }},
            {"erase by serial", false,
             [=, this](TCardWrites* w) {
                 return EraseCard(reader, serialSource, uid, uidLength, w);
             }},
            {"change", false, change(source, target, 0)},
            {"change by serial", false, change(serialSource, target, 4096)},
            {"change in place", false,
             change(source, MakeProfile(4, 5, kOtherKeyA, kOtherKeyB), 0)},
        };
    }
    void Present(bool blank) {
        Present(blank ? BlankCard({0x01, 0x02, 0x03, 0x04})
                      : ProgrammedCard(5, "78563412080000000000000000000000"));
    }

    // Blocks written, in order.
    std::vector<int> Written() const {
        std::vector<int> blocks;
        for (const auto& line : reader.Log()) {
            if (line.rfind("Write ", 0) == 0) {
                blocks.push_back(std::stoi(line.substr(6)));
            }
        }
        return blocks;
    }

    TFakeReader reader;
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    const TSecProfile source = MakeProfile(3, 5, kKeyA, kKeyB);
    const TSecProfile target = MakeProfile(4, 7, kOtherKeyA, kOtherKeyB);
};

// A master card's data left by a write cut off in the sector does not survive.
TEST_F(CardOperations, WriteCardProgramsTransportCard) {
    FakeCard card = BlankCard({0x01, 0x02, 0x03, 0x04});
    card.Blocks[21] = BlockFromHex("C0C1C2C3C4C5D0D1D2D3D4D5090000A8");
    card.Blocks[22] = BlockFromHex(kUnusedBlock);
    Present(card);

    EXPECT_EQ(WriteCard(reader, source, uid, uidLength, 0x1234), 0);

    EXPECT_EQ(reader.Log(), (Log{"HostCodeKey FFFFFFFFFFFF", "AuthKey 60 01020304 20",
                                 "Write 20 34120000260000000000000000000000", "Write 21 " + kZeros,
                                 "Write 23 " + kProfileTrailer, "HostCodeKey A0A1A2A3A4A5",
                                 "AuthKey 60 01020304 20", "Read 20", "Read 21", "Read 23",
                                 "HostCodeKey B0B1B2B3B4B5", "AuthKey 61 01020304 20", "Halt"}));
    EXPECT_EQ(Block(21), kZeros);
    EXPECT_EQ(Block(22), kUnusedBlock);
    EXPECT_TRUE(reader.Halted());
}

// No number, and nothing a write cut off there left.
TEST_F(CardOperations, WriteCardForSerialProfileWritesNoNumber) {
    FakeCard card = BlankCard({0x01, 0x02, 0x03, 0x04});
    card.Blocks[20] = BlockFromHex("341200002600000000004D4153544552");
    Present(card);

    EXPECT_EQ(WriteCard(reader, MakeProfile(3, 5, kKeyA, kKeyB, 1), uid, uidLength, 0x1234), 0);

    EXPECT_EQ(Written(), (std::vector<int>{20, 21, 23}));
    EXPECT_EQ(Block(20), kZeros);
}

TEST_F(CardOperations, WriteCardWithSevenByteUidNamesItsLastFourBytes) {
    Present(BlankCard({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));

    EXPECT_EQ(WriteCard(reader, source, uid, uidLength, 1), 0);
    EXPECT_EQ(reader.Log().at(1), "AuthKey 60 33445566 20");
}

TEST_F(CardOperations, WriteMasterCardWritesNumberEvenForSerialProfile) {
    Present(BlankCard({0x01, 0x02, 0x03, 0x04}));
    const TSecProfile serialSource = MakeProfile(3, 5, kKeyA, kKeyB, 1);
    const TSecProfile newer = MakeProfile(4, 9, kOtherKeyA, kOtherKeyB);

    EXPECT_EQ(WriteMasterCard(reader, serialSource, newer, uid, uidLength, 0x1234), 0);

    EXPECT_EQ(reader.Log(), (Log{"HostCodeKey FFFFFFFFFFFF", "AuthKey 60 01020304 20",
                                 "Write 20 34120000"
                                 "26"
                                 "0000000000"
                                 "4D4153544552",
                                 "Write 21 C0C1C2C3C4C5"
                                 "D0D1D2D3D4D5"
                                 "09"
                                 "0000"
                                 "AC",
                                 "Write 23 " + kProfileTrailer, "HostCodeKey A0A1A2A3A4A5",
                                 "AuthKey 60 01020304 20", "Read 20", "Read 21", "Read 23",
                                 "HostCodeKey B0B1B2B3B4B5", "AuthKey 61 01020304 20", "Halt"}));
}

TEST_F(CardOperations, EraseCardReturnsSectorToTransportState) {
    FakeCard card = ProgrammedCard(5, "34120000260000000000000000000000");
    card.Blocks[21] = BlockFromHex("C0C1C2C3C4C5D0D1D2D3D4D5090000AC");
    Present(card);

    EXPECT_EQ(EraseCard(reader, source, uid, uidLength), 0);

    EXPECT_EQ(
        reader.Log(),
        (Log{"HostCodeKey B0B1B2B3B4B5", "AuthKey 61 01020304 20", "Write 20 " + kZeros,
             "Write 21 " + kZeros, "Write 23 " + kTransportTrailer, "HostCodeKey FFFFFFFFFFFF",
             "AuthKey 60 01020304 20", "Read 20", "Read 21", "Read 23", "Halt"}));
    EXPECT_EQ(Block(22), kUnusedBlock);
}

TEST_F(CardOperations, EraseCardForSerialProfileKeepsNumberBlock) {
    Present(ProgrammedCard(5, "34120000260000000000000000000000"));

    EXPECT_EQ(EraseCard(reader, MakeProfile(3, 5, kKeyA, kKeyB, 1), uid, uidLength), 0);

    EXPECT_EQ(Written(), (std::vector<int>{21, 23}));
    EXPECT_EQ(Block(20), "34120000260000000000000000000000");
    EXPECT_EQ(Block(23), kTransportTrailer);
}

TEST_F(CardOperations, WrongKeysFailAtAuthenticationAndWriteNothing) {
    Present(ProgrammedCard(5, "34120000260000000000000000000000"));
    EXPECT_EQ(WriteCard(reader, source, uid, uidLength, 1), TFakeReader::kAuthFailed);
    EXPECT_TRUE(Written().empty());

    Present(BlankCard({0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(EraseCard(reader, source, uid, uidLength), TFakeReader::kAuthFailed);
    EXPECT_TRUE(Written().empty());
    EXPECT_FALSE(reader.Halted());
}

// Sector 0 holds the read-only manufacturer block: whatever addresses block 0 fails with the
// reader's own status, and whatever does not succeeds.
TEST_F(CardOperations, SectorZero) {
    const TSecProfile numbered = MakeProfile(3, 0, kKeyA, kKeyB, 0);
    const TSecProfile serial = MakeProfile(3, 0, kKeyA, kKeyB, 1);
    struct Case {
        const char* name;
        bool programmed;
        std::function<ReaderStatus()> run;
        ReaderStatus expected;
    };
    const Case cases[] = {
        {"write numbered", false, [&] { return WriteCard(reader, numbered, uid, uidLength, 1); },
         TFakeReader::kReadOnlyBlock},
        {"write serial", false, [&] { return WriteCard(reader, serial, uid, uidLength, 1); }, 0},
        {"master", false,
         [&] { return WriteMasterCard(reader, serial, target, uid, uidLength, 1); },
         TFakeReader::kReadOnlyBlock},
        {"erase numbered", true, [&] { return EraseCard(reader, numbered, uid, uidLength); },
         TFakeReader::kReadOnlyBlock},
        {"erase serial", true, [&] { return EraseCard(reader, serial, uid, uidLength); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Present(c.programmed ? ProgrammedCard(0, "") : BlankCard({0x01, 0x02, 0x03, 0x04}));
        EXPECT_EQ(c.run(), c.expected);
        EXPECT_EQ(reader.Halted(), c.expected == 0);
    }
}

// The source's Key B is proven, then the target sector is written and proven with its new keys,
// and only then is the source cleared and proven to be in the transport state.
TEST_F(CardOperations, ChangeCardProfileMovesNumberToTargetSector) {
    Present(ProgrammedCard(5, "78563412080000000000000000000000"));
    std::int64_t number = 0;

    EXPECT_EQ(Change(source, target, number), 0);

    EXPECT_EQ(number, 0x12345678);
    EXPECT_EQ(reader.Log(), (Log{"HostCodeKey A0A1A2A3A4A5",
                                 "AuthKey 60 01020304 20",
                                 "Read 20",
                                 "HostCodeKey B0B1B2B3B4B5",
                                 "AuthKey 61 01020304 20",
                                 "HostCodeKey FFFFFFFFFFFF",
                                 "Sleep 20",
                                 "AuthKey 60 01020304 28",
                                 "Sleep 20",
                                 "Write 28 78563412080000000000000000000000",
                                 "Sleep 20",
                                 "Write 31 " + kOtherTrailer,
                                 "HostCodeKey C0C1C2C3C4C5",
                                 "AuthKey 60 01020304 28",
                                 "Read 28",
                                 "Read 31",
                                 "HostCodeKey D0D1D2D3D4D5",
                                 "AuthKey 61 01020304 28",
                                 "HostCodeKey B0B1B2B3B4B5",
                                 "AuthKey 61 01020304 20",
                                 "Write 20 " + kZeros,
                                 "Sleep 20",
                                 "Write 21 " + kZeros,
                                 "Sleep 20",
                                 "Write 23 " + kTransportTrailer,
                                 "Sleep 20",
                                 "HostCodeKey FFFFFFFFFFFF",
                                 "AuthKey 60 01020304 20",
                                 "Read 20",
                                 "Read 21",
                                 "Read 23",
                                 "Halt"}));
    EXPECT_EQ(Block(22), kUnusedBlock);
    EXPECT_EQ(Block(23), kTransportTrailer);
}

// In one sector the source Key B rewrites it in place: the trailer, written last, turns the
// source's keys into the target's in one write.
TEST_F(CardOperations, ChangeCardProfileWithinOneSector) {
    FakeCard card = ProgrammedCard(5, "78563412080000000000000000000000");
    card.Blocks[21] = BlockFromHex("4D4153544552000000000000000000A5");
    Present(card);
    std::int64_t number = 0;

    EXPECT_EQ(Change(source, MakeProfile(4, 5, kOtherKeyA, kOtherKeyB), number), 0);

    // The read under Key A, the rewrite under Key B, the new Key A and Key B proven.
    EXPECT_EQ(reader.Count("AuthKey"), 4);
    EXPECT_EQ(reader.Log().at(4), "AuthKey 61 01020304 20");
    EXPECT_EQ(Written(), (std::vector<int>{20, 21, 23}));
    EXPECT_EQ(Block(20), "78563412080000000000000000000000");
    EXPECT_EQ(Block(21), kZeros);
    EXPECT_EQ(Block(22), kUnusedBlock);
    EXPECT_EQ(Block(23), kOtherTrailer);
}

// A card known by its serial is not read: the number given (claimed in the register by the
// caller) goes on the card, and block 0 is left alone.
TEST_F(CardOperations, ChangeCardProfileFromSerialProfileOnSectorZero) {
    Present(ProgrammedCard(0, ""));
    std::int64_t number = 4097;

    EXPECT_EQ(Change(MakeProfile(3, 0, kKeyA, kKeyB, 1), target, number), 0);

    EXPECT_EQ(number, 4097);
    EXPECT_EQ(reader.Count("Read"), 3);  // the read-back of both sectors, not the source number
    EXPECT_EQ(reader.Log().at(1), "AuthKey 61 01020304 0");  // the source's Key B first
    EXPECT_EQ(Written(), (std::vector<int>{28, 31, 3}));
    EXPECT_EQ(Block(28), "01100000110000000000000000000000");
    EXPECT_EQ(Block(3), kTransportTrailer);
    EXPECT_EQ(reader.Count("Sleep 20"), 5);
}

TEST_F(CardOperations, ChangeCardProfileToSectorZeroWritesOnlyItsTrailer) {
    Present(ProgrammedCard(5, "78563412080000000000000000000000"));
    std::int64_t number = 0;

    EXPECT_EQ(Change(source, MakeProfile(4, 0, kOtherKeyA, kOtherKeyB, 1), number), 0);

    EXPECT_EQ(Written(), (std::vector<int>{3, 20, 21, 23}));
    EXPECT_EQ(Block(3), kOtherTrailer);
}

TEST_F(CardOperations, ChangeCardProfileRefusesDamagedNumber) {
    Present(ProgrammedCard(5, "78563412090000000000000000000000"));
    std::int64_t number = 99;

    EXPECT_EQ(Change(source, target, number), kCheckByteMismatch);

    EXPECT_EQ(number, 99);
    EXPECT_EQ(reader.Log(), (Log{"HostCodeKey A0A1A2A3A4A5", "AuthKey 60 01020304 20", "Read 20"}));
}

// A target number block that the card acknowledged without storing it is caught before the
// source is touched: the card keeps its old credential.
TEST_F(CardOperations, ChangeCardProfileStopsWhenTheTargetDoesNotReadBack) {
    Present(ProgrammedCard(5, "78563412080000000000000000000000"));
    reader.IgnoreWrite(1);
    std::int64_t number = 0;
    TCardWrites writes;

    EXPECT_EQ(Change(source, target, number, &writes), kReadBackMismatch);

    EXPECT_EQ(Written(), (std::vector<int>{28, 31}));
    EXPECT_EQ(Block(20), "78563412080000000000000000000000");
    EXPECT_EQ(Block(23), kProfileTrailer);
    EXPECT_TRUE(writes.NumberBlock);
    EXPECT_TRUE(writes.TargetTrailer);
    EXPECT_FALSE(writes.TargetVerified);
    EXPECT_FALSE(writes.SourceCleared);
}

// Taken away after any call of a move, a card still opens with the source's keys and holds
// its number there, or with the target's and holds it there: never neither.
TEST_F(CardOperations, MovedCardAlwaysKeepsOneCredential) {
    const auto holds = [this](const std::string& trailer, int sector) {
        return Block(4 * sector + 3) == trailer &&
               Block(4 * sector) == "78563412080000000000000000000000";
    };
    struct Case {
        const char* name;
        TSecProfile target;
        int targetSector;
        std::string targetTrailer;
    };
    const Case cases[] = {
        {"across", target, 7, kOtherTrailer},
        {"in place", MakeProfile(4, 5, kOtherKeyA, kOtherKeyB), 5, kOtherTrailer}};
    for (const Case& c : cases) {
        Present(ProgrammedCard(5, "78563412080000000000000000000000"));
        std::int64_t number = 0;
        ASSERT_EQ(Change(source, c.target, number), 0);
        const std::size_t calls = reader.Log().size() - reader.Count("Sleep");
        for (std::size_t n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", gone after call " + std::to_string(n));
            Present(ProgrammedCard(5, "78563412080000000000000000000000"));
            reader.LeaveFieldAfter(static_cast<int>(n));
            TCardWrites writes;
            Change(source, c.target, number, &writes);
            reader.LeaveFieldAfter(-1);
            const bool source = holds(kProfileTrailer, 5);
            const bool moved = holds(c.targetTrailer, c.targetSector);
            EXPECT_TRUE(source || moved);
            // What the operation says it sent tells whether both may be there.
            if (source && moved && c.targetSector != 5) {
                EXPECT_TRUE(writes.TargetTrailer);
            }
        }
    }
}

// A card whose source the move could not clear is not given the target: a wrong source Key B
// fails the move before anything is written, for cards known by their serial too.
TEST_F(CardOperations, ChangeCardProfileWritesNothingWithoutTheSourceKeyB) {
    for (const bool bySerial : {false, true}) {
        SCOPED_TRACE(bySerial ? "known by serial" : "numbered");
        Present(ProgrammedCard(5, "78563412080000000000000000000000",
                               "A0A1A2A3A4A5 78778869 B9B9B9B9B9B9"));
        std::int64_t number = 4096;
        EXPECT_EQ(Change(MakeProfile(3, 5, kKeyA, kKeyB, bySerial ? 1 : 0), target, number),
                  TFakeReader::kAuthFailed);
        EXPECT_TRUE(Written().empty());
    }
}

TEST_F(CardOperations, CardTakenAwayHalfWayKeepsEarlierWrites) {
    Present(BlankCard({0x01, 0x02, 0x03, 0x04}));
    reader.LeaveFieldAfter(3);
    TCardWrites writes;
    EXPECT_EQ(WriteCard(reader, source, uid, uidLength, 0x1234, &writes), TFakeReader::kNoCard);
    EXPECT_EQ(Block(20), "34120000260000000000000000000000");
    EXPECT_EQ(Block(23), kTransportTrailer);
    EXPECT_TRUE(writes.NumberBlock);

    // Gone right after the target trailer was written: the card holds both credentials.
    Present(ProgrammedCard(5, "78563412080000000000000000000000"));
    reader.LeaveFieldAfter(9);
    std::int64_t number = 0;
    writes = {};
    EXPECT_EQ(Change(source, target, number, &writes), TFakeReader::kNoCard);
    EXPECT_EQ(number, 0x12345678);
    EXPECT_EQ(Block(23), kProfileTrailer);
    EXPECT_EQ(Block(28), "78563412080000000000000000000000");
    EXPECT_EQ(Block(31), kOtherTrailer);
    EXPECT_EQ(reader.Count("Halt"), 0);
    EXPECT_TRUE(writes.TargetTrailer);
    EXPECT_FALSE(writes.SourceCleared);
}

// The first failing call ends the operation: its status comes back unchanged, the calls before
// it are those of a successful run, nothing follows it and the card is not halted. Every call
// of each operation's own successful run is tried as the failing one; a failed halt after the
// last write leaves the operation's success as it is.
TEST_F(CardOperations, FirstFailingCallEndsTheOperation) {
    const auto callName = [](const std::string& line) { return line.substr(0, line.find(' ')); };
    for (const Operation& op : Operations()) {
        Present(op.blank);
        ASSERT_EQ(op.run(nullptr), 0) << op.name;
        const Log success = reader.Log();
        std::map<std::string, int> seen;
        for (std::size_t i = 0; i < success.size(); ++i) {
            const std::string call = callName(success[i]);
            if (call == "Sleep") {
                continue;
            }
            const int occurrence = ++seen[call];
            SCOPED_TRACE(std::string(op.name) + ": " + call + " #" + std::to_string(occurrence));
            Present(op.blank);
            reader.FailCall(call, kScripted, occurrence);
            const ReaderStatus status = op.run(nullptr);
            EXPECT_FALSE(reader.Halted());
            if (call == "Halt") {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(reader.Log(), success);
                continue;
            }
            EXPECT_EQ(status, kScripted);
            EXPECT_EQ(reader.Log(), Log(success.begin(), success.begin() + i + 1));
        }
        EXPECT_GE(seen["Write"], 1) << op.name;
    }
}

// A card that answers a write as done but keeps the old block is caught by the read-back,
// whichever write it is: the operation fails, says what the card did not prove, and does not
// halt it. A write that would not have changed the block proves nothing wrong.
TEST_F(CardOperations, ReadBackCatchesEveryWriteTheCardDidNotKeep) {
    for (const Operation& op : Operations()) {
        Present(op.blank);
        ASSERT_EQ(op.run(nullptr), 0) << op.name;
        std::vector<std::pair<int, std::string>> writes;
        for (const auto& line : reader.Log()) {
            if (line.rfind("Write ", 0) == 0) {
                const std::size_t space = line.find(' ', 6);
                writes.emplace_back(std::stoi(line.substr(6, space - 6)), line.substr(space + 1));
            }
        }
        for (std::size_t n = 0; n < writes.size(); ++n) {
            const auto& [block, data] = writes[n];
            SCOPED_TRACE(std::string(op.name) + ": write of block " + std::to_string(block));
            Present(op.blank);
            const bool changes = Block(block) != data;
            reader.IgnoreWrite(static_cast<int>(n) + 1);
            TCardWrites result;
            const ReaderStatus status = op.run(&result);
            if (!changes) {
                EXPECT_EQ(status, 0);
                continue;
            }
            EXPECT_NE(status, 0);
            EXPECT_FALSE(reader.Halted());
            ASSERT_TRUE(result.ReadBack.has_value());
            // A trailer kept shows as a sector the new key does not open; a block kept, as a
            // block that holds something else.
            EXPECT_EQ(result.ReadBack->What,
                      block % 4 == 3 ? TReadBackFault::Check::Opens : TReadBackFault::Check::Holds);
            if (block % 4 != 3) {
                EXPECT_EQ(result.ReadBack->Block, block);
                EXPECT_EQ(status, kReadBackMismatch);
            }
        }
    }
}

// A sector that opens with the key it must have is not enough: its access bytes must be the
// ones written too. Here the erased sector's trailer write did not take, and the factory Key A
// it found already there opens it.
TEST_F(CardOperations, ReadBackChecksTheTrailersAccessBytes) {
    Present(ProgrammedCard(5, "78563412080000000000000000000000",
                           "FFFFFFFFFFFF 78778869 B0B1B2B3B4B5"));
    reader.IgnoreWrite(3);
    TCardWrites writes;

    EXPECT_EQ(EraseCard(reader, source, uid, uidLength, &writes), kReadBackMismatch);

    ASSERT_TRUE(writes.ReadBack.has_value());
    EXPECT_EQ(writes.ReadBack->What, TReadBackFault::Check::AccessBits);
    EXPECT_EQ(writes.ReadBack->Block, 23);
}

}  // namespace
}  // namespace vantel::test
