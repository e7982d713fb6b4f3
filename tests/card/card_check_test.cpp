#include "card/card_check.h"

#include "card/card_layout.h"
#include "card/reader_memory.h"
#include "tests/card/card_test_profiles.h"
#include "tests/card/fake_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vantel::test {
namespace {

using Lines = std::vector<std::string>;

constexpr ReaderStatus kScripted = -77;
constexpr std::uint64_t kSerialKeyA = 0xE0E1E2E3E4E5;
constexpr std::uint64_t kSerialKeyB = 0xE8E9EAEBECED;
constexpr std::uint64_t kFactoryProfileKeyB = 0xF0F1F2F3F4F5;

// A finding as one line, so that a table row states all of it and a failure shows it whole.
std::string LineOf(const TSectorFinding& finding) {
    static const char* const kinds[] = {"Transport", "Profile", "Master", "UnknownKeys", "Blocked"};
    std::string line = std::to_string(finding.Sector) + " " + kinds[static_cast<int>(finding.What)];
    if (finding.ProfileId != 0) {
        line += " id=" + std::to_string(finding.ProfileId);
    }
    if (finding.What == TSectorFinding::Kind::Master) {
        line += " target=" + std::to_string(finding.MasterTargetId);
    }
    if (finding.Number) {
        line += " number=" + std::to_string(*finding.Number);
    }
    if (finding.KeyBOpens) {
        line += " keyB";
    }
    return line;
}

Lines LinesOf(const TCardFindings& findings) {
    Lines lines;
    for (const auto& finding : findings.Sectors) {
        lines.push_back(LineOf(finding));
    }
    return lines;
}

void Put(FakeCard& card, const TSecProfile& profile, const TReaderLibrary::Block& number) {
    card.Blocks[NumberBlockOf(profile.Sector)] = number;
    card.Blocks[TrailerBlockOf(profile.Sector)] = ProfileTrailer(profile);
}

void PutMaster(FakeCard& card, const TSecProfile& profile, const TReaderLibrary::Block& data) {
    Put(card, profile, MasterNumberBlock(0x1234));
    card.Blocks[MasterDataBlockOf(profile.Sector)] = data;
}

class CardCheck : public ::testing::Test {
protected:
    // The card enters the field and is activated as the worker would do it.
    void Present(FakeCard card) {
        reader.PutCard(std::move(card));
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        ASSERT_EQ(reader.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength), 0);
        reader.ClearLog();
    }
    ReaderStatus Check(const std::vector<TSecProfile>& profiles, bool card4K = true) {
        return CheckCard(reader, profiles, uid, uidLength, card4K, findings);
    }

    TFakeReader reader;
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    TCardFindings findings;

    const TSecProfile profile = MakeProfile(3, 5, kKeyA, kKeyB);
    const TSecProfile other = MakeProfile(4, 7, kOtherKeyA, kOtherKeyB);
    const TSecProfile serial = MakeProfile(5, 9, kSerialKeyA, kSerialKeyB, 1);
    // Shares the first profile's sector; listed first, so its key is tried first.
    const TSecProfile neighbour = MakeProfile(6, 5, kOtherKeyA, kOtherKeyB);
    // The built-in transport profile may keep the factory Key A on its credentials.
    const TSecProfile factoryKeyed =
        MakeProfile(kTransportProfileId, 11, kFactoryCardKey, kFactoryProfileKeyB);
};

TEST_F(CardCheck, TellsWhatEachSectorHolds) {
    struct Case {
        const char* name;
        std::vector<TSecProfile> profiles;
        std::function<void(FakeCard&)> program;
        Lines expected;
        std::function<void(TFakeReader&)> script = {};
        bool card4K = true;
    };
    const auto none = [](FakeCard&) {};
    const Case cases[] = {
        {"blank card",
         {profile, other, serial, factoryKeyed},
         none,
         {"5 Transport", "7 Transport", "9 Transport", "11 Transport"}},
        {"profile credential with its number",
         {profile, other},
         [&](FakeCard& c) { Put(c, profile, UserNumberBlock(0x1234)); },
         {"5 Profile id=3 number=4660 keyB", "7 Transport"}},
        {"serial profile credential",
         {serial},
         [&](FakeCard& c) { Put(c, serial, ClearedBlock()); },
         {"9 Profile id=5 keyB"}},
        {"serial profile credential keeping a sound number",
         {serial},
         [&](FakeCard& c) { Put(c, serial, UserNumberBlock(4100)); },
         {"9 Profile id=5 number=4100 keyB"}},
        {"damaged number",
         {profile},
         [&](FakeCard& c) { Put(c, profile, BlockFromHex("34120000270000000000000000000000")); },
         {"5 Profile id=3 keyB"}},
        {"Key B that does not open",
         {profile},
         [&](FakeCard& c) {
             Put(c, profile, UserNumberBlock(0x1234));
             c.Blocks[23] = ProfileTrailer(MakeProfile(3, 5, kKeyA, kOtherKeyB));
         },
         {"5 Profile id=3 number=4660"}},
        {"master card naming a known profile",
         {profile, other},
         [&](FakeCard& c) { PutMaster(c, profile, MasterDataBlock(other)); },
         {"5 Master id=3 target=4 number=4660 keyB", "7 Transport"}},
        {"master card naming keys on another sector",
         {profile, other},
         [&](FakeCard& c) {
             PutMaster(c, profile, MasterDataBlock(MakeProfile(4, 8, kOtherKeyA, kOtherKeyB)));
         },
         {"5 Master id=3 target=0 number=4660 keyB", "7 Transport"}},
        {"master card with a damaged data block",
         {profile, other},
         [&](FakeCard& c) {
             auto data = MasterDataBlock(other);
             data[15] ^= 0x01;
             PutMaster(c, profile, data);
         },
         {"5 Master id=3 target=0 number=4660 keyB", "7 Transport"}},
        {"foreign keys",
         {profile},
         [](FakeCard& c) { c.Blocks[23] = BlockFromHex("112233445566 78778869 665544332211"); },
         {"5 UnknownKeys"}},
        {"factory Key A under another system's access bits",
         {profile},
         [](FakeCard& c) { c.Blocks[23] = BlockFromHex("FFFFFFFFFFFF 78778869 665544332211"); },
         {"5 UnknownKeys"}},
        {"blocked credential, the next sector still checked",
         {profile, other},
         [&](FakeCard& c) { Put(c, profile, UserNumberBlock(0x1234)); },
         {"5 Blocked id=3", "7 Transport"},
         [](TFakeReader& r) { r.FailCall("Read", kScripted); }},
        {"blocked transport sector",
         {profile},
         none,
         {"5 Blocked"},
         [](TFakeReader& r) { r.FailCall("Read", kScripted); }},
        {"two profiles in two sectors",
         {profile, other},
         [&](FakeCard& c) {
             Put(c, profile, UserNumberBlock(0x1234));
             Put(c, other, UserNumberBlock(5000));
         },
         {"5 Profile id=3 number=4660 keyB", "7 Profile id=4 number=5000 keyB"}},
        {"the second profile of a sector",
         {neighbour, profile},
         [&](FakeCard& c) { Put(c, profile, UserNumberBlock(0x1234)); },
         {"5 Profile id=3 number=4660 keyB"}},
        {"number left in a transport sector",
         {other},
         [](FakeCard& c) { c.Blocks[28] = UserNumberBlock(5000); },
         {"7 Transport number=5000"}},
        {"damaged number left in a transport sector",
         {other},
         [](FakeCard& c) { c.Blocks[28] = BlockFromHex("88130000000000000000000000000000"); },
         {"7 Transport"}},
        {"factory-keyed profile credential",
         {factoryKeyed},
         [&](FakeCard& c) { Put(c, factoryKeyed, UserNumberBlock(4200)); },
         {"11 Profile id=2 number=4200 keyB"}},
        // Byte 4 of block 0 is the UID's check byte, which would pass for a number's.
        {"sector 0 carries no number",
         {MakeProfile(7, 0, kKeyA, kKeyB)},
         [](FakeCard& c) {
             c.Blocks[0][4] = 0x01 ^ 0x02 ^ 0x03 ^ 0x04;
             c.Blocks[3] = ProfileTrailer(MakeProfile(7, 0, kKeyA, kKeyB));
         },
         {"0 Profile id=7 keyB"}},
        {"sectors beyond a 1K card",
         {profile, MakeProfile(8, 20, kOtherKeyA, kOtherKeyB)},
         none,
         {"5 Transport"},
         {},
         false},
        {"the same sectors on a 4K card",
         {profile, MakeProfile(8, 20, kOtherKeyA, kOtherKeyB), MakeProfile(9, 40, kKeyA, kKeyB)},
         none,
         {"5 Transport", "20 Transport"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCard card = BlankCard({0x01, 0x02, 0x03, 0x04});
        c.program(card);
        Present(card);
        if (c.script) {
            c.script(reader);
        }
        EXPECT_EQ(Check(c.profiles, c.card4K), 0);
        EXPECT_EQ(LinesOf(findings), c.expected);
        EXPECT_EQ(findings.Card4K, c.card4K);
        EXPECT_EQ(reader.Count("Write"), 0);
        EXPECT_EQ(reader.Count("Halt"), 0);
    }
}

// A card that refused falls back to idle: it is selected once before the next key, and only
// then; what it finds on the card is named by the UID and serial of the card checked.
TEST_F(CardCheck, SelectsTheCardAgainOnceAfterEachRefusal) {
    FakeCard card = BlankCard({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    Put(card, profile, UserNumberBlock(0x1234));
    card.Blocks[23] = ProfileTrailer(MakeProfile(3, 5, kKeyA, kOtherKeyB));
    Present(card);

    ASSERT_EQ(Check({neighbour, profile, other}), 0);

    EXPECT_EQ(LinesOf(findings), (Lines{"5 Profile id=3 number=4660", "7 Transport"}));
    EXPECT_EQ(reader.Log(),
              (Lines{"HostCodeKey FFFFFFFFFFFF", "AuthKey 60 33445566 20", "ActivateIdle 0",
                     "HostCodeKey C0C1C2C3C4C5", "AuthKey 60 33445566 20", "ActivateIdle 0",
                     "HostCodeKey A0A1A2A3A4A5", "AuthKey 60 33445566 20", "Read 20",
                     "HostCodeKey B0B1B2B3B4B5", "AuthKey 61 33445566 20", "ActivateIdle 0",
                     "HostCodeKey FFFFFFFFFFFF", "AuthKey 60 33445566 28", "Read 31", "Read 28"}));
    EXPECT_EQ(findings.UidLength, 7);
    EXPECT_EQ(findings.Uid, uid);
    EXPECT_EQ(findings.Serial, 0x66554433221104);
}

// Wherever the card leaves, the check ends with the reader's status and what it kept is what
// the whole check finds for those sectors.
TEST_F(CardCheck, CardLeavingKeepsTheSectorsFinished) {
    FakeCard card = BlankCard({0x01, 0x02, 0x03, 0x04});
    Put(card, profile, UserNumberBlock(0x1234));
    Put(card, other, UserNumberBlock(5000));
    const std::vector<TSecProfile> profiles{neighbour, profile, other, serial};
    Present(card);
    ASSERT_EQ(Check(profiles), 0);
    const Lines whole = LinesOf(findings);
    const int calls = static_cast<int>(reader.Log().size());
    ASSERT_EQ(whole.size(), 3u);

    for (int after = 0; after < calls; ++after) {
        SCOPED_TRACE(after);
        Present(card);
        reader.LeaveFieldAfter(after);
        EXPECT_EQ(Check(profiles), TFakeReader::kNoCard);
        const Lines kept = LinesOf(findings);
        ASSERT_LT(kept.size(), whole.size());
        EXPECT_EQ(kept, Lines(whole.begin(), whole.begin() + kept.size()));
        // Nothing is tried once a card command found it gone (coding a key does not look).
        const Lines log = reader.Log();
        std::size_t noticed = static_cast<std::size_t>(after);
        while (noticed < log.size() && log[noticed].starts_with("HostCodeKey")) {
            ++noticed;
        }
        EXPECT_EQ(log.size(), noticed + 1);
    }
}

// The card the check was given is not the one that answers the selection again.
TEST_F(CardCheck, AnotherCardInTheFieldEndsTheCheck) {
    Present(BlankCard({0x09, 0x08, 0x07, 0x06}));
    uid = {0x01, 0x02, 0x03, 0x04};

    EXPECT_EQ(Check({profile, other}), kNoCardInField);
    EXPECT_TRUE(findings.Sectors.empty());
    EXPECT_EQ(reader.Count("AuthKey"), 1);
}

}  // namespace
}  // namespace vantel::test
