// A register shared on a PostgreSQL server: what the stations meet only there.
#include "store/card_lines.h"
#include "store/pg_connection.h"
#include "store/profile_database.h"
#include "store/sealed_key_data.h"
#include "store/store_error.h"
#include "tests/support/register_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace vantel {
namespace {

using testing::RegisterFixture;

TEST(PgStatementText, ParametersAndBracketsBecomePostgreSqlsOutsideQuotes) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT ?1, ?12 FROM t WHERE a = ?3", "SELECT $1, $12 FROM t WHERE a = $3"},
        {"CREATE TABLE [Cards] ([ID_CARD] INTEGER)", "CREATE TABLE Cards (ID_CARD INTEGER)"},
        {"SELECT '?1 [x]', ?2", "SELECT '?1 [x]', $2"},
        {"SELECT 'it''s ?1 [y]' || ?1", "SELECT 'it''s ?1 [y]' || $1"},
        {"SELECT ? FROM t", "SELECT ? FROM t"},
    };
    for (const auto& [sql, expected] : cases) {
        EXPECT_EQ(PgStatementText(sql), expected) << sql;
    }
}

class SharedRegisterTest : public RegisterFixture {};

// A yes or no reads as 1 or 0, as SQLite's comparisons give it.
TEST_P(SharedRegisterTest, TruthValuesReadAsOneAndZero) {
    Open();
    StoreStatement q(db.connection(), "SELECT 1 = 1, 1 = 0, ?1 > 5");
    q.Bind(1, std::int64_t{7});
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Int(0), 1);
    EXPECT_EQ(q.Int(1), 0);
    EXPECT_EQ(q.Int(2), 1);
}

// Integers asked for in the server's binary form keep their values at every width and sign.
TEST_P(SharedRegisterTest, IntegersReadInBinaryKeepTheirValues) {
    Open();
    StoreStatement q(db.connection(),
                     "SELECT CAST(v AS bigint), CAST(v % 30000 AS smallint), CAST(v % 2000000000 "
                     "AS integer), v < 0 FROM (VALUES (CAST(?1 AS bigint)), (-1), (0), "
                     "(9223372036854775807), (-9223372036854775808), (4294967295), (NULL)) AS "
                     "t(v)");
    q.ReadIntegersOnly().Bind(1, std::int64_t{-77});
    const std::vector<std::int64_t> values{-77, -1, 0, INT64_MAX, INT64_MIN, 4294967295};
    for (const std::int64_t v : values) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(q.Step());
        EXPECT_EQ(q.Int(0), v);
        EXPECT_EQ(q.Int(1), v % 30000);
        EXPECT_EQ(q.Int(2), v % 2000000000);
        EXPECT_EQ(q.Int(3), v < 0 ? 1 : 0);
    }
    ASSERT_TRUE(q.Step());
    EXPECT_TRUE(q.IsNull(0));
    EXPECT_EQ(q.Int(0), 0);
    EXPECT_FALSE(q.Step());
}

TEST_P(SharedRegisterTest, RegisterMissingATableIsRefusedNamingItAndTheSetUpScript) {
    const auto owner = reg.Owner();
    // Dropped from the last checked on, so each opening names the one just dropped.
    for (const char* table :
         {"ProfilesVersion", "CardJournal", "CardClaims", "Cards", "Profiles"}) {
        SCOPED_TRACE(table);
        owner->Execute(QStringLiteral("DROP TABLE %1").arg(QString::fromUtf8(table)).toUtf8());
        try {
            Open();
            FAIL() << "expected a failure";
        } catch (const StoreError& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(QStringLiteral("has no table %1:").arg(table)) &&
                        message.contains(QStringLiteral("scripts/postgres-register.sh")))
                << e.what();
            EXPECT_TRUE(e.OperatorText().startsWith(QStringLiteral("В общем реестре \"")) &&
                        e.OperatorText().contains(QStringLiteral("нет таблицы %1.").arg(table)))
                << e.OperatorText().toStdString();
        }
        EXPECT_FALSE(db.IsOpen());
    }
}

// The second station must see the first one's profiles, not the empty table both found.
TEST_P(SharedRegisterTest, StationsOpeningAnEmptyRegisterTogetherWriteOnePair) {
    // Holding the stations' write turn keeps both openings at their first write, so both have
    // looked at the table before either profile can be written.
    const auto owner = reg.Owner();
    owner->Begin();
    StoreStatement(*owner, "SELECT pg_advisory_xact_lock(?1)")
        .Bind(1, std::int64_t{0x56414E54454C})  // "VANTEL", the stations' write lock
        .Step();
    std::vector<std::unique_ptr<TProfileDatabase>> stations;
    for (int i = 0; i < 2; ++i) {
        stations.push_back(std::make_unique<TProfileDatabase>(reg.Settings()));
    }
    std::vector<std::thread> openings;
    std::atomic<int> failures{0};
    for (auto& station : stations) {
        openings.emplace_back([&station, &failures] {
            try {
                station->OpenProfileDatabase({});
            } catch (const StoreError&) {
                ++failures;
            }
        });
    }
    for (int waited = 0; waited < 500; ++waited) {
        if (testing::Scalar(*owner,
                            "SELECT count(*) FROM pg_catalog.pg_locks WHERE locktype = "
                            "'advisory' AND NOT granted AND database = (SELECT oid FROM "
                            "pg_catalog.pg_database WHERE datname = current_database())") == 2) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    owner->Commit();
    for (std::thread& opening : openings) {
        opening.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(testing::Scalar(*owner, "SELECT count(*) FROM Profiles"), 2);
    EXPECT_EQ(testing::Scalar(*owner, "SELECT Max(ID_PROF) FROM Profiles"), 2);
}

// Scrambled key data are readable by anyone with the installation key; a server is shared
// by more than the stations.
TEST_P(SharedRegisterTest, KeyDataAreSealedWhateverTheSettingsSay) {
    ASSERT_EQ(reg.Settings().keyDataForm, KeyDataForm::Scrambled);
    Open();
    ASSERT_EQ(db.Profiles().AddProfile(QStringLiteral("Дверь"), 4, "pw", 1, 2, 2, 1, 3, 0, 0), 3);
    StoreStatement q(db.connection(), "SELECT KEYDATA FROM Profiles ORDER BY ID_PROF");
    int rows = 0;
    while (q.Step()) {
        ++rows;
        EXPECT_TRUE(q.Text(0).startsWith(kSealedKeyDataPrefix)) << q.Text(0).toStdString();
    }
    EXPECT_EQ(rows, 3);
    TSecProfileList list;
    ASSERT_TRUE(db.Profiles().LoadProfiles(list));
    EXPECT_EQ(list.FindProfileById(3)->Sector, 4);
}

TEST_P(SharedRegisterTest, StationOfAnotherInstallationKeyIsToldSo) {
    Open();
    StoreSettings foreign = reg.Settings();
    foreign.keyDataScrambleKey = "ZyXwVuTsRqPoNmLkJiHg";
    TProfileDatabase other(foreign);
    other.OpenProfileDatabase({});
    TSecProfileList list;
    EXPECT_THROW(other.Profiles().LoadProfiles(list), ForeignKeyDataError);
}

// The register's make-up is its owner's: the stations' role cannot change it, so opening must
// not try to.
TEST_P(SharedRegisterTest, OperatorOpensAndWritesWithoutSchemaRights) {
    Open();
    EXPECT_EQ(Scalar("SELECT count(*) FROM (SELECT 1 WHERE has_schema_privilege('public', "
                     "'CREATE') OR has_database_privilege(current_database(), 'CREATE')) AS r"),
              0);
    EXPECT_THROW(Exec("CREATE TABLE Stray (A integer)"), StoreError);
    EXPECT_THROW(Exec("CREATE INDEX Stray ON Cards (MASTER)"), StoreError);
    EXPECT_FALSE(db.connection().InTransaction());
    EXPECT_EQ(db.Cards().InsertCard(2, 0, 11, 4096), 0);
    EXPECT_EQ(db.Profiles().AddProfile(QStringLiteral("Склад"), 2, "pw", 1, 2, 2, 1, 3, 0, 0), 3);
    EXPECT_NO_THROW(Another());
}

// A station with a comma and one with a point as decimal separator write the dates in one
// form, and each reads every date as stored, an older station's comma form too; nobody sees
// the moment of reading in place of a date.
TEST_P(SharedRegisterTest, StationsOfEitherSeparatorReadEachOthersDates) {
    RegionalSettings comma;
    comma.decimalSeparator = QLatin1Char(',');
    db.SetRegionalSettings(comma);
    Open();
    std::unique_ptr<TProfileDatabase> point = Another();
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 11, 4096), 0);
    ASSERT_EQ(point->Cards().InsertCard(2, 0, 12, 4097), 0);
    ASSERT_EQ(db.Profiles().AddProfile(QStringLiteral("Склад"), 2, "pw", 1, 2, 2, 1, 3, 0, 0), 3);
    EXPECT_EQ(Scalar("SELECT count(*) FROM Cards WHERE CARD_DATE LIKE '%,%'"), 0);
    EXPECT_EQ(Scalar("SELECT count(*) FROM Profiles WHERE MODIF_DATE LIKE '%,%'"), 0);
    AsOwner().Execute(
        "INSERT INTO Cards (CARD_DATE, PROF_ID, SERIAL, CARD_NUM, MASTER) VALUES "
        "('46012,5', 2, 13, 4098, 0), ('46012.25', 2, 14, 4099, 0)");
    AsOwner().Execute("UPDATE Profiles SET MODIF_DATE = '45000,75' WHERE ID_PROF = 2");

    for (TProfileDatabase* station : {&db, point.get()}) {
        SCOPED_TRACE(station->Regional().decimalSeparator.toLatin1());
        std::vector<std::int64_t> ids;
        for (std::int64_t id = 1; id <= 4; ++id) {
            ids.push_back(id);
        }
        const std::vector<CardLine> lines = ReadCardLines(*station, ids);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2].date, 46012.5);
        EXPECT_EQ(lines[3].date, 46012.25);
        EXPECT_NEAR(lines[0].date, lines[1].date, 1.0 / 24);  // both written just now
        TSecProfileList profiles;
        station->Profiles().LoadProfiles(profiles);
        EXPECT_EQ(profiles.FindProfileById(2)->ModifDate, 45000.75);
    }
}

INSTANTIATE_TEST_SUITE_P(Server, SharedRegisterTest, ::testing::Values(StoreBackend::PostgreSql),
                         testing::BackendName);

}  // namespace
}  // namespace vantel
