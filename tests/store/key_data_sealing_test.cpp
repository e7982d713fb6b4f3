// Profiles written and read in the sealed form, and the one-transaction sealing of a register
// whose key data are still scrambled.
#include "store/key_data_sealing.h"
#include "store/key_data.h"
#include "store/sealed_key_data.h"
#include "store/store_error.h"
#include "tests/support/profile_key_data.h"
#include "tests/support/store_fixture.h"

#include <map>

namespace vantel::testing {
namespace {

constexpr std::uint64_t kKeyA = 0x0123456789AB;
constexpr std::uint64_t kKeyB = 0xBA9876543210;

StoreSettings Sealing() {
    StoreSettings s = TestStoreSettings();
    s.keyDataForm = KeyDataForm::Sealed;
    return s;
}

// Every profile's KEYDATA column, by id.
std::map<std::int64_t, QByteArray> KeyDataRows(StoreConnection& c) {
    std::map<std::int64_t, QByteArray> rows;
    StoreStatement q(c, "SELECT ID_PROF, KEYDATA FROM Profiles");
    while (q.Step()) {
        rows[q.Int(0)] = q.Text(1);
    }
    return rows;
}

class KeyDataSealingTest : public StoreFixture {
protected:
    void SetUp() override {
        Open();
        ASSERT_EQ(db.Profiles().AddProfile(QStringLiteral("Склад"), 7, QStringLiteral("пароль"),
                                           kKeyA, kKeyB, 2, 1, 0xB1B2B3B4B5B6, 0, 0),
                  3);
        before = KeyDataRows(db.connection());
    }
    void SetKeyData(std::int64_t id, const QByteArray& text) {
        StoreStatement(db.connection(), "UPDATE Profiles SET KEYDATA = ?1 WHERE ID_PROF = ?2")
            .Bind(1, text)
            .Bind(2, id)
            .Execute();
    }
    std::map<std::int64_t, QByteArray> before;
};

TEST_F(KeyDataSealingTest, SealsEveryScrambledProfileAndTheProfilesReadAsBefore) {
    const auto profiles = KeyDataOfProfiles(db);
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(CountScrambledKeyData(db), 3);
    EXPECT_EQ(SealScrambledKeyData(db), 3);
    for (const auto& [id, text] : KeyDataRows(db.connection())) {
        EXPECT_TRUE(IsSealedKeyData(text)) << id << ": " << text.constData();
    }
    EXPECT_EQ(KeyDataOfProfiles(db), profiles);
    EXPECT_EQ(CountScrambledKeyData(db), 0);
    EXPECT_EQ(SealScrambledKeyData(db), 0);

    // A register with both forms reads both; the program that seals writes sealed.
    TProfileDatabase sealing(Sealing());
    sealing.OpenProfileDatabase(Path());
    SetKeyData(1, before[1]);
    const std::int32_t id = sealing.Profiles().AddProfile(
        QStringLiteral("Новый"), 3, QStringLiteral("abc"), kKeyB, kKeyA, 3, 1, kKeyB, 0, 0);
    ASSERT_EQ(id, 4);
    EXPECT_TRUE(IsSealedKeyData(KeyDataRows(db.connection())[4]));
    const auto all = KeyDataOfProfiles(sealing);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.at(1), profiles.at(1));
    EXPECT_TRUE(all.at(4).startsWith("3:0000BA9876543210:00000123456789AB:")) << all.at(4).data();
}

TEST_F(KeyDataSealingTest, AnyFailureLeavesEveryRowScrambled) {
    // Every row updated, then the commit refused.
    {
        const StatementRefusal noCommit(db, SQLITE_TRANSACTION, "COMMIT");
        EXPECT_THROW(SealScrambledKeyData(db), StoreError);
    }
    EXPECT_EQ(KeyDataRows(db.connection()), before);
    EXPECT_FALSE(db.connection().InTransaction());

    // The last profile's text does not decode, after the others were sealed in the
    // transaction: sealing it would hide that its keys are lost.
    SetKeyData(3, ScrambleText("not a profile", TestStoreSettings().keyDataScrambleKey));
    const auto undecodable = KeyDataRows(db.connection());
    EXPECT_THROW(SealScrambledKeyData(db), StoreError);
    EXPECT_EQ(KeyDataRows(db.connection()), undecodable);
    EXPECT_EQ(CountScrambledKeyData(db), 3);
}

TEST_F(KeyDataSealingTest, LoadStopsAtAnotherInstallationKeyAndLeavesOutADamagedProfile) {
    ASSERT_EQ(SealScrambledKeyData(db), 3);
    const auto sealed = KeyDataRows(db.connection());

    StoreSettings otherKey = TestStoreSettings();
    otherKey.keyDataScrambleKey = "ZyXwVuTsRqPoNmLkJiHg";
    TProfileDatabase other(otherKey);
    other.OpenProfileDatabase(Path());
    TSecProfileList list;
    EXPECT_THROW(other.Profiles().LoadProfiles(list), ForeignKeyDataError);

    // The transport profile's text moved into the new profile's row opens in neither.
    SetKeyData(3, sealed.at(2));
    std::vector<TUnreadableProfile> damaged;
    ASSERT_TRUE(db.Profiles().LoadProfiles(list, &damaged));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.FindProfileById(3), nullptr);
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].id, 3);
    EXPECT_EQ(damaged[0].caption, QStringLiteral("Склад"));
}

}  // namespace
}  // namespace vantel::testing
