// Four stations number cards on one shared register at once, as the new card dialog does, with
// writes failing before and after the number block, cards the register refuses, and one station
// killed half-way: no number is on two cards, every card that got through is registered, and
// the only claims left are the killed station's, each reported as left.
//
// The binary is also each station: run with VANTEL_STATION_INDEX set, it programs its cards on
// the register VANTEL_STATION_REGISTER names.
#include "store/profile_database.h"
#include "store/store_error.h"
#include "tests/support/register_fixture.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <deque>
#include <map>
#include <random>

namespace vantel {
namespace {

constexpr char kIndexVariable[] = "VANTEL_STATION_INDEX";
constexpr char kRegisterVariable[] = "VANTEL_STATION_REGISTER";
constexpr char kSeedVariable[] = "VANTEL_STATION_SEED";
constexpr int kStations = 4;
constexpr int kCardsEach = 500;
constexpr std::int32_t kProfile = 3;
constexpr std::uint8_t kSector = 1;
// A serial with this bit set is refused by the register's test trigger.
constexpr std::int64_t kRefusedBit = std::int64_t{1} << 40;
const TJournalEntry kEntry{.Operation = TJournalOperation::NewCard, .Result = QStringLiteral("ok")};

// Each station logs in as its own login, which the register names its claims by.
QString StationName(int index) {
    return testing::StationLogin(index);
}

// The station whose cards carry this serial.
int StationOf(std::int64_t serial) {
    return static_cast<int>((serial >> 24) & 0xFF) - 1;
}

// A card whose write may have left the claimed number on it, until the card check sees it.
struct CutOffCard {
    std::int64_t serial = 0;
    std::int64_t number = 0;
    bool refused = false;
};

void Require(bool done, const char* what) {
    if (!done) {
        throw StoreError(QString::fromLatin1(what));
    }
}
void Require(const StoreWrite& write, const char* what) {
    Require(write.Done(), what);
}

// One station: a dialog's claim held for the next card all along; it prints how far it got
// and, at the end, how many rows its cards made.
int RunStation(int index, const QString& connection, std::uint32_t seed) {
    StoreSettings settings = testing::TestStoreSettings();
    settings.backend = StoreBackend::PostgreSql;
    settings.connection = connection;
    TProfileDatabase db(settings, {QStringLiteral("op"), StationName(index)});
    std::mt19937 random(seed);
    const auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    int rows = 0;
    std::deque<CutOffCard> cutOff;
    // The card check: the card carries the number (registered with it) or not (given back);
    // a refused card is erased instead.
    const auto check = [&](const CutOffCard& card) {
        if (card.refused) {
            Require(db.Cards().RegisterErasedCard(card.serial, kProfile, kSector, true, kEntry),
                    "erase");
        } else if (chance(50)) {
            const TWrittenCard written{.ProfileId = kProfile,
                                       .Serial = card.serial,
                                       .CardNumber = card.number,
                                       .Sector = kSector};
            Require(db.Cards().RegisterWrittenCard(written, std::nullopt, false, kEntry).Committed,
                    "repair");
            ++rows;
        } else {
            Require(db.Cards().ReleaseClaimOfCard(card.number, card.serial, kSector, kEntry),
                    "release");
        }
    };
    try {
        db.OpenProfileDatabase(QString());
        std::int64_t held = db.Cards().ClaimCardNumber().Value();
        for (int i = 0; i < kCardsEach; ++i) {
            std::int64_t serial = (std::int64_t{index + 1} << 24) | i;
            const int roll = std::uniform_int_distribution<int>(0, 99)(random);
            if (roll < 70) {
                const TRegisterResult r =
                    db.Cards().RegisterWrittenCard({.ProfileId = kProfile,
                                                    .Serial = serial,
                                                    .CardNumber = held,
                                                    .Sector = kSector},
                                                   std::nullopt, true, kEntry);
                Require(r.Committed && r.NextClaim, "register");
                held = *r.NextClaim;
                ++rows;
            } else if (roll < 80) {
                // Failed before the number block: the dialog keeps the number for the next
                // card, or gives it back when the operator closes it.
                if (chance(50)) {
                    Require(db.Cards().ReleaseCardClaim(held), "give back");
                    held = db.Cards().ClaimCardNumber().Value();
                }
            } else if (roll < 90) {
                Require(db.Cards().BindCardClaim(held, serial, kSector), "bind");
                cutOff.push_back({serial, held, false});
                held = db.Cards().ClaimCardNumber().Value();
            } else {
                serial |= kRefusedBit;
                Require(!db.Cards()
                             .RegisterWrittenCard({.ProfileId = kProfile,
                                                   .Serial = serial,
                                                   .CardNumber = held,
                                                   .Sector = kSector},
                                                  std::nullopt, true, kEntry)
                             .Committed,
                        "refusal");
                Require(db.Cards().ClaimForCard(held, serial, kSector), "claim for the card");
                cutOff.push_back({serial, held, true});
                held = db.Cards().ClaimCardNumber().Value();
            }
            if (!cutOff.empty() && chance(30)) {
                check(cutOff.front());
                cutOff.pop_front();
            }
            std::printf("CARD %d %d\n", i, rows);
            std::fflush(stdout);
        }
        for (const CutOffCard& card : cutOff) {
            check(card);
        }
        Require(db.Cards().ReleaseCardClaim(held), "closing");
    } catch (const StoreError& e) {
        std::fprintf(stderr, "station %d: %s\n", index, e.what());
        return 1;
    }
    std::printf("DONE %d\n", rows);
    std::fflush(stdout);
    return 0;
}

// A station's process and what it last said.
struct StationProcess {
    QProcess process;
    QByteArray said;
    int cards = 0;
    int rows = -1;
    bool done = false;

    void Read() {
        said += process.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = said.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = said.left(end).split(' ');
            said.remove(0, end + 1);
            if (words.size() == 3 && words[0] == "CARD") {
                cards = words[1].toInt() + 1;
                rows = words[2].toInt();
            } else if (words.size() == 2 && words[0] == "DONE") {
                rows = words[1].toInt();
                done = true;
            }
        }
    }
};

std::int64_t Count(StoreConnection& db, const char* sql) {
    return testing::Scalar(db, sql);
}

TEST(StationsOnOneRegister, NumbersStayUniqueAndOnlyTheKilledStationLeavesClaims) {
    testing::TestRegister reg(StoreBackend::PostgreSql);
    if (!reg.Available()) {
        GTEST_SKIP() << "no private PostgreSQL cluster (VANTEL_TEST_POSTGRES)";
    }
    const auto owner = reg.Owner();
    owner->Execute(
        "CREATE FUNCTION vantel_refuse() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN RAISE EXCEPTION 'refused by the test'; END$$");
    owner->Execute(
        "CREATE TRIGGER vantel_refuse BEFORE INSERT ON Cards FOR EACH ROW WHEN "
        "((NEW.SERIAL & 1099511627776) <> 0) EXECUTE FUNCTION vantel_refuse()");
    testing::AddProfileRows(*owner, {kProfile});
    const auto seed = static_cast<std::uint32_t>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int killed = static_cast<int>(seed % kStations);

    std::array<StationProcess, kStations> stations;
    for (int i = 0; i < kStations; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kIndexVariable), QString::number(i));
        env.insert(QString::fromLatin1(kRegisterVariable), reg.Connection(i));
        env.insert(QString::fromLatin1(kSeedVariable), QString::number(seed + i));
        stations[i].process.setProcessEnvironment(env);
        stations[i].process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        stations[i].process.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(stations[i].process.waitForStarted(10000));
    }
    StationProcess& victim = stations[killed];
    while (victim.cards < kCardsEach / 2) {
        ASSERT_TRUE(victim.process.waitForReadyRead(60000)) << "the station stopped early";
        victim.Read();
    }
    victim.process.kill();
    ASSERT_TRUE(victim.process.waitForFinished(10000));
    victim.Read();

    const TOperatorStation checker{QStringLiteral("op"), QStringLiteral("checker")};
    {
        // Meanwhile a station starting reports no card being written at a running station.
        TProfileDatabase starting(reg.Settings(kStations), checker);
        starting.OpenProfileDatabase(QString());
        for (const TCardClaim& claim : starting.Cards().LeftCardClaims()) {
            EXPECT_TRUE(claim.Serial || claim.Station == StationName(killed))
                << claim.CardNumber << " of " << claim.Station.toStdString();
        }
    }
    for (int i = 0; i < kStations; ++i) {
        if (i == killed) {
            continue;
        }
        ASSERT_TRUE(stations[i].process.waitForFinished(120000));
        stations[i].Read();
        EXPECT_EQ(stations[i].process.exitCode(), 0) << "station " << i;
        EXPECT_TRUE(stations[i].done) << "station " << i;
    }
    // The killed station's session is gone once the server has seen its socket close.
    while (Count(*owner,
                 "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                 "AND pid <> pg_backend_pid()") > 0) {
        QThread::msleep(20);
    }

    std::map<int, int> rowsOf;
    {
        StoreStatement q(*owner, "SELECT SERIAL FROM Cards");
        while (q.Step()) {
            ++rowsOf[StationOf(q.Int(0))];
        }
    }
    for (int i = 0; i < kStations; ++i) {
        SCOPED_TRACE("station " + std::to_string(i));
        if (i == killed) {
            // The card under way when it was killed, and a checked one, may have got through.
            EXPECT_GE(rowsOf[i], victim.rows);
            EXPECT_LE(rowsOf[i], victim.rows + 2);
            EXPECT_LT(victim.cards, kCardsEach);
        } else {
            EXPECT_EQ(rowsOf[i], stations[i].rows);
            EXPECT_GT(stations[i].rows, kCardsEach / 2);
        }
    }
    EXPECT_EQ(Count(*owner, "SELECT count(*) FROM Cards"),
              rowsOf[0] + rowsOf[1] + rowsOf[2] + rowsOf[3]);
    EXPECT_EQ(Count(*owner,
                    "SELECT count(*) FROM (SELECT CARD_NUM FROM Cards GROUP BY CARD_NUM "
                    "HAVING count(*) > 1) AS twice"),
              0);
    EXPECT_EQ(Count(*owner,
                    "SELECT count(*) FROM CardClaims WHERE CARD_NUM IN (SELECT CARD_NUM FROM "
                    "Cards)"),
              0);

    TProfileDatabase starting(reg.Settings(kStations), checker);
    starting.OpenProfileDatabase(QString());
    const std::vector<TCardClaim> claims = starting.Cards().CardClaims();
    int unbound = 0;
    for (const TCardClaim& claim : claims) {
        EXPECT_EQ(claim.Station, StationName(killed)) << claim.CardNumber;
        if (claim.Serial) {
            EXPECT_EQ(StationOf(*claim.Serial), killed) << claim.CardNumber;
        } else {
            ++unbound;
        }
    }
    EXPECT_LE(unbound, 1);  // the number the killed dialog held for its next card
    const std::vector<TCardClaim> left = starting.Cards().LeftCardClaims();
    ASSERT_EQ(left.size(), claims.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        EXPECT_EQ(left[i].CardNumber, claims[i].CardNumber);
    }
}

}  // namespace
}  // namespace vantel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (const QString index = qEnvironmentVariable(vantel::kIndexVariable); !index.isEmpty()) {
        return vantel::RunStation(
            index.toInt(), qEnvironmentVariable(vantel::kRegisterVariable),
            static_cast<std::uint32_t>(qEnvironmentVariable(vantel::kSeedVariable).toUInt()));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
