// The simulated card against the MIFARE Classic access-condition tables.
#include "readers/simulated/mifare_access.h"
#include "tests/support/reader_fixture.h"

namespace vantel::test {
namespace {

using namespace sim_status;

// Encodes the access bytes of a sector by hand from C1 C2 C3 per group, independent of the
// product's encoder: byte 6 = ~C2|~C1, byte 7 = C1|~C3, byte 8 = C3|C2 (nibbles, bit i = group i).
std::array<std::uint8_t, 3> AccessBytes(std::array<int, 4> conditions) {
    int c1 = 0, c2 = 0, c3 = 0;
    for (int group = 0; group < 4; ++group) {
        c1 |= ((conditions[group] >> 2) & 1) << group;
        c2 |= ((conditions[group] >> 1) & 1) << group;
        c3 |= (conditions[group] & 1) << group;
    }
    return {static_cast<std::uint8_t>((~c2 & 0xF) << 4 | (~c1 & 0xF)),
            static_cast<std::uint8_t>(c1 << 4 | (~c3 & 0xF)),
            static_cast<std::uint8_t>(c3 << 4 | c2)};
}

// Data blocks, from the datasheet's table (read / write only).
struct DataCase {
    int condition;
    bool readA, readB, writeA, writeB;
};

constexpr DataCase kDataTable[] = {
    {0b000, true, true, true, true},    {0b010, true, true, false, false},
    {0b100, true, true, false, true},   {0b110, true, true, false, true},
    {0b001, true, true, false, false},  {0b011, false, true, false, true},
    {0b101, false, true, false, false}, {0b111, false, false, false, false},
};

class DataBlockAccess : public ReaderFixture, public ::testing::WithParamInterface<DataCase> {};

TEST_P(DataBlockAccess, ReadAndWriteFollowTheTable) {
    const DataCase c = GetParam();
    PlaceBlankCard();
    // Trailer condition 011: both keys can authenticate.
    const Block trailer = TrailerBlock(kKeyA, AccessBytes({c.condition, 0, 0, 0b011}), kKeyB);
    EditCard("card", 7, trailer);
    EditCard("card", 4, Filled(0x11));

    for (const bool keyB : {false, true}) {
        SCOPED_TRACE(keyB ? "Key B" : "Key A");
        Open(keyB, keyB ? kKeyB : kKeyA, 4);
        Block data{};
        const bool mayRead = keyB ? c.readB : c.readA;
        EXPECT_EQ(Read(4, data), mayRead ? kOk : kAccessDenied);
        if (mayRead) {
            EXPECT_EQ(data, Filled(0x11));
        }

        Open(keyB, keyB ? kKeyB : kKeyA, 4);
        const bool mayWrite = keyB ? c.writeB : c.writeA;
        EXPECT_EQ(Write(4, Filled(0x22)), mayWrite ? kOk : kAccessDenied);
        EXPECT_EQ(Stored(4), mayWrite ? Filled(0x22) : Filled(0x11));
        EditCard("card", 4, Filled(0x11));
        // The other blocks of the sector keep the transport condition 000.
        Open(keyB, keyB ? kKeyB : kKeyA, 4);
        EXPECT_EQ(Write(5, Filled(0x33)), kOk);
    }
}

INSTANTIATE_TEST_SUITE_P(AllConditions, DataBlockAccess, ::testing::ValuesIn(kDataTable),
                         [](const auto& info) {
                             return "C" + std::to_string(info.param.condition >> 2) +
                                    std::to_string((info.param.condition >> 1) & 1) +
                                    std::to_string(info.param.condition & 1);
                         });

// Sector trailer, from the datasheet's table. Key A is never readable.
enum : std::uint8_t { N = 0, A = 1, B = 2, AB = 3 };
struct TrailerCase {
    int condition;
    std::uint8_t keyAWrite, accessRead, accessWrite, keyBRead, keyBWrite;
};

constexpr TrailerCase kTrailerTable[] = {
    {0b000, A, A, N, A, A},  {0b010, N, A, N, A, N},  {0b100, B, AB, N, N, B},
    {0b110, N, AB, N, N, N}, {0b001, A, A, A, A, A},  {0b011, B, AB, B, N, B},
    {0b101, N, AB, B, N, N}, {0b111, N, AB, N, N, N},
};

bool Has(std::uint8_t set, bool keyB) {
    return (set & (keyB ? B : A)) != 0;
}

class TrailerAccess : public ReaderFixture, public ::testing::WithParamInterface<TrailerCase> {
protected:
    Block Original() const {
        return TrailerBlock(kKeyA, AccessBytes({0, 0, 0, GetParam().condition}), kKeyB);
    }
};

TEST_P(TrailerAccess, KeysAndAccessBitsFollowTheTable) {
    const TrailerCase c = GetParam();
    PlaceBlankCard();
    const Block original = Original();
    // Where Key B can be read it is data: the card takes the authentication, then refuses
    // every access in that session.
    const bool keyBUsable = c.keyBRead == N;

    for (const bool keyB : {false, true}) {
        SCOPED_TRACE(keyB ? "Key B" : "Key A");
        EditCard("card", 7, original);
        ASSERT_EQ(Activate(), kOk);
        ASSERT_EQ(Auth(keyB, keyB ? kKeyB : kKeyA, 4), kOk);
        if (keyB && !keyBUsable) {
            Block read{};
            EXPECT_EQ(Read(7, read), kAccessDenied);
            Open(true, kKeyB, 4);
            EXPECT_EQ(Read(4, read), kAccessDenied);
            Open(true, kKeyB, 4);
            EXPECT_EQ(Write(4, Filled(0x22)), kAccessDenied);
            Open(true, kKeyB, 4);
            Block changed = original;
            changed[0] = 0xC0;
            EXPECT_EQ(Write(7, changed), kAccessDenied);
            EXPECT_EQ(Stored(4), Block{});
            EXPECT_EQ(Stored(7), original);
            continue;
        }

        Block read{};
        ASSERT_EQ(Read(7, read), kOk);
        Block expected{};  // Key A always reads as zeros
        if (Has(c.accessRead, keyB)) {
            std::copy_n(original.begin() + 6, 4, expected.begin() + 6);
        }
        if (Has(c.keyBRead, keyB)) {
            std::copy_n(original.begin() + 10, 6, expected.begin() + 10);
        }
        EXPECT_EQ(read, expected);

        // Change one part at a time: Key A, the access bytes (data conditions only, so the
        // trailer's own condition stays), Key B.
        Block newKeyA = original;
        newKeyA[0] = 0xC0;
        Block newAccess = original;
        const auto access = AccessBytes({0b100, 0, 0, c.condition});
        std::copy(access.begin(), access.end(), newAccess.begin() + 6);
        Block newKeyB = original;
        newKeyB[15] = 0xD0;
        const std::pair<const char*, std::pair<Block, std::uint8_t>> parts[] = {
            {"Key A", {newKeyA, c.keyAWrite}},
            {"access bits", {newAccess, c.accessWrite}},
            {"Key B", {newKeyB, c.keyBWrite}},
        };
        for (const auto& [what, change] : parts) {
            SCOPED_TRACE(what);
            const auto& [data, rights] = change;
            EditCard("card", 7, original);
            Open(keyB, keyB ? kKeyB : kKeyA, 4);
            const bool allowed = Has(rights, keyB);
            EXPECT_EQ(Write(7, data), allowed ? kOk : kAccessDenied);
            EXPECT_EQ(Stored(7), allowed ? data : original);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllConditions, TrailerAccess, ::testing::ValuesIn(kTrailerTable),
                         [](const auto& info) {
                             return "C" + std::to_string(info.param.condition >> 2) +
                                    std::to_string((info.param.condition >> 1) & 1) +
                                    std::to_string(info.param.condition & 1);
                         });

TEST_F(ReaderFixture, TrailerWrittenUnchangedNeedsNoRight) {
    PlaceBlankCard();
    const Block frozen = TrailerBlock(kKeyA, AccessBytes({0, 0, 0, 0b111}), kKeyB);
    EditCard("card", 7, frozen);
    Open(false, kKeyA, 4);
    EXPECT_EQ(Write(7, frozen), kOk);
}

TEST_F(ReaderFixture, ProfileTrailerGivesReadKeyAndWriteKey) {
    // 78 77 88: data 100 (read A or B, write B), trailer 011.
    PlaceBlankCard();
    EditCard("card", 7, TrailerBlock(kKeyA, {0x78, 0x77, 0x88}, kKeyB));
    Block data{};
    Open(false, kKeyA, 4);
    EXPECT_EQ(Read(4, data), kOk);
    EXPECT_EQ(Write(4, Filled(1)), kAccessDenied);
    Open(true, kKeyB, 4);
    EXPECT_EQ(Write(4, Filled(1)), kOk);
    EXPECT_EQ(Write(7, TrailerBlock(kFactoryKey, {0xFF, 0x07, 0x80}, kFactoryKey)), kOk);
    // Back in the transport state: Key A opens everything again.
    Open(false, kFactoryKey, 4);
    EXPECT_EQ(Write(4, Filled(2)), kOk);
}

}  // namespace
}  // namespace vantel::test
