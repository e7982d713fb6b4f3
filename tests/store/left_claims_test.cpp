// Which claims a start reports as left by an interrupted write, when other stations and other
// programs of this one share the register.
#include "store/profile_database.h"
#include "store/store_error.h"
#include "tests/support/register_fixture.h"

namespace vantel {
namespace {

using testing::RegisterFixture;

class LeftClaimsTest : public RegisterFixture {
protected:
    // A program of another station, or of this one (this host, or this login on a server).
    std::unique_ptr<TProfileDatabase> Station(bool another = false) {
        const TOperatorStation station{QStringLiteral("op"), another ? QStringLiteral("station-b")
                                                                     : ThisOperatorStation().Host};
        auto other = std::make_unique<TProfileDatabase>(reg.Settings(another ? 1 : 0), station);
        other->OpenProfileDatabase(Path());
        return other;
    }
    // "number[@serial]" of each claim a start of this program reports, lowest number first.
    std::string Left() {
        std::string text;
        for (const TCardClaim& c : db.Cards().LeftCardClaims()) {
            text += (text.empty() ? "" : " ") + std::to_string(c.CardNumber) +
                    (c.Serial ? "@" + std::to_string(*c.Serial) : "");
        }
        return text;
    }
};

TEST_P(LeftClaimsTest, RunningStationsKeepTheirUnboundClaimsOutOfTheReport) {
    const auto other = Station(true);
    const auto sameHost = Station();
    ASSERT_EQ(other->Cards().ClaimCardNumber().Value(), 4096);
    ASSERT_EQ(other->Cards().ClaimCardNumber().Value(), 4097);
    ASSERT_TRUE(other->Cards().BindCardClaim(4097, 77, 4));
    ASSERT_EQ(sameHost->Cards().ClaimCardNumber().Value(), 4098);

    Open();
    if (OnSqlite()) {
        EXPECT_EQ(Left(), "4096 4097@77 4098");  // a file tells nothing of who runs
        return;
    }
    // Cards being written right now; a claim bound to a card is the card check's anyway.
    EXPECT_EQ(Left(), "4097@77");
    EXPECT_EQ(Left(), "4097@77");  // asking left the other station's mark as it was
    EXPECT_EQ(db.Cards().CardClaims().size(), 3u);

    // The other station loses its connection and gets it back: it is running again.
    std::int64_t backend = 0;
    other->WithConnection(
        [&](StoreConnection& c) { backend = testing::Scalar(c, "SELECT pg_backend_pid()"); });
    StoreStatement(*reg.Owner(), "SELECT pg_terminate_backend(CAST(?1 AS integer))")
        .Bind(1, backend)
        .Step();
    EXPECT_THROW(other->Cards().CardClaims(), StoreError);  // the statement that finds it gone
    EXPECT_EQ(other->Cards().CardClaims().size(), 3u);
    EXPECT_EQ(Left(), "4097@77");
}

TEST_P(LeftClaimsTest, StoppedStationsLeaveTheirClaims) {
    {
        const auto other = Station(true);
        const auto sameHost = Station();
        ASSERT_EQ(other->Cards().ClaimCardNumber().Value(), 4096);
        ASSERT_EQ(sameHost->Cards().ClaimCardNumber().Value(), 4097);
        ASSERT_TRUE(sameHost->Cards().BindCardClaim(4097, 77, 4));
        ASSERT_EQ(sameHost->Cards().ClaimCardNumber().Value(), 4098);
    }  // both stop without giving their claims back, as a killed program does
    Open();
    EXPECT_EQ(Left(), "4096 4097@77 4098");

    // A program of this host started beside this one cannot tell this host's unbound claims
    // from cards this program is writing; the other station's are still left.
    const auto later = Station();
    EXPECT_EQ(later->Cards().LeftCardClaims().size(), OnSqlite() ? 3u : 2u);
}

TEST_P(LeftClaimsTest, RetiredClaimsOfNoCardStayTakenAndAreNoLongerReported) {
    {
        const auto other = Station(true);
        ASSERT_EQ(other->Cards().ClaimCardNumber().Value(), 4096);
        ASSERT_EQ(other->Cards().ClaimCardNumber().Value(), 4097);
        ASSERT_TRUE(other->Cards().BindCardClaim(4097, 77, 4));
        ASSERT_EQ(other->Cards().ClaimCardNumber().Value(), 4098);
    }  // killed while writing
    Open();
    ASSERT_EQ(Left(), "4096 4097@77 4098");
    ASSERT_TRUE(db.Cards().CanRetireClaims());
    // A claim bound to a card may be on it: only the unbound one asked for goes.
    ASSERT_TRUE(db.Cards().RetireUnboundClaims({4096, 4097}));
    EXPECT_EQ(Left(), "4097@77 4098");
    Open();  // the next start
    EXPECT_EQ(Left(), "4097@77 4098");
    EXPECT_EQ(db.Cards().CardClaims().size(), 3u);
    EXPECT_EQ(db.Cards().ClaimCardNumber().Value(), 4099);
    ASSERT_TRUE(db.Cards().RetireUnboundClaims({4096}));  // once only: no second journal row
    std::vector<TJournalRow> retired;
    db.Journal().ForEachJournalRow([&](const TJournalRow& row) {
        if (row.Operation == QLatin1String("claim_retired")) {
            retired.push_back(row);
        }
    });
    ASSERT_EQ(retired.size(), 1u);
    EXPECT_EQ(retired[0].CardNumber, 4096);
    EXPECT_FALSE(retired[0].Serial);
}

// A file made before retirement gets the column at open; a shared register gets it from its
// set-up script, and until then the program offers no retirement there.
TEST_P(LeftClaimsTest, ARegisterWithoutTheRetirementColumnStillReports) {
    Open();
    ASSERT_EQ(db.Cards().ClaimCardNumber().Value(), 4096);
    AsOwner().Execute("ALTER TABLE CardClaims DROP COLUMN RETIRED");
    Open();
    EXPECT_EQ(db.Cards().CanRetireClaims(), OnSqlite());
    if (!OnSqlite()) {
        EXPECT_FALSE(db.Cards().RetireUnboundClaims({4096}));
    }
    EXPECT_EQ(Left(), "4096");
    EXPECT_EQ(db.Cards().CardClaims().size(), 1u);
}

VANTEL_ON_BOTH_BACKENDS(LeftClaimsTest);

}  // namespace
}  // namespace vantel
