#include "store/card_numbers.h"
#include "store/profile_database.h"
#include "store/store_error.h"
#include "tests/support/register_fixture.h"

#include <QFile>
#include <optional>
#include <vector>

namespace vantel {
namespace {

using testing::RegisterFixture;
using testing::StatementRefusal;
using testing::WriteRefusal;

// What the journal is told of each register write here; the journal's own tests read it.
const TJournalEntry kEntry{.Operation = TJournalOperation::NewCard, .Result = QStringLiteral("ok")};

// Claims and rows, read straight from the file: "number[@serial/sector]" and "number:serial".
class CardClaimsTest : public RegisterFixture {
protected:
    void SetUp() override {
        RegisterFixture::SetUp();
        if (!IsSkipped()) {
            Open();
            testing::AddProfileRows(db.connection(), {3, 4, 5});
        }
    }
    std::string Claims() {
        std::string text;
        for (const TCardClaim& c : db.Cards().CardClaims()) {
            text += (text.empty() ? "" : " ") + std::to_string(c.CardNumber);
            if (c.Serial) {
                text += "@" + std::to_string(*c.Serial) + "/" + std::to_string(*c.Sector);
            }
        }
        return text;
    }
    std::string Rows() {
        std::string text;
        StoreStatement q(db.connection(),
                         "SELECT CARD_NUM, SERIAL, PROF_ID, MASTER FROM Cards ORDER BY ID_CARD");
        while (q.Step()) {
            text += (text.empty() ? "" : " ") + std::to_string(q.Int(0)) + ":" +
                    std::to_string(q.Int(1)) + ":" + std::to_string(q.Int(2)) +
                    (q.Int(3) != 0 ? "M" : "");
        }
        return text;
    }
    static TWrittenCard Written(std::int64_t serial, std::int64_t number, std::uint8_t sector = 4) {
        return {.ProfileId = 3, .Serial = serial, .CardNumber = number, .Sector = sector};
    }
};

TEST_P(CardClaimsTest, ClaimedNumbersAreTakenUntilGivenBack) {
    EXPECT_EQ(db.Cards().ClaimCardNumber().Value(), 4096);
    EXPECT_EQ(db.Cards().NextCardNumber(), 4097);
    EXPECT_EQ(db.Cards().ClaimCardNumber().Value(), 4097);
    ASSERT_TRUE(db.Cards().BindCardClaim(4097, 77, 4));
    // A bound claim may be on a card: it is not given back.
    ASSERT_TRUE(db.Cards().ReleaseCardClaim(4097));
    ASSERT_TRUE(db.Cards().ReleaseCardClaim(4096));
    EXPECT_EQ(Claims(), "4097@77/4");
    EXPECT_EQ(db.Cards().NextCardNumber(), 4098);

    // A claim outlives the program that took it (a crash), as everything committed does.
    const auto reopened = Another();
    ASSERT_EQ(reopened->Cards().CardClaims().size(), 1u);
    EXPECT_EQ(reopened->Cards().CardClaims()[0].CardNumber, 4097);
    EXPECT_EQ(reopened->Cards().NextCardNumber(), 4098);
}

TEST_P(CardClaimsTest, RegisteringTurnsTheClaimIntoTheRowAndClaimsTheNext) {
    const std::int64_t first = db.Cards().ClaimCardNumber().Value();
    TRegisterResult r =
        db.Cards().RegisterWrittenCard(Written(11, first), std::nullopt, true, kEntry);
    ASSERT_TRUE(r.Committed);
    EXPECT_EQ(r.NextClaim, 4097);
    EXPECT_EQ(Rows(), "4096:11:3");
    EXPECT_EQ(Claims(), "4097");

    // A custom number written instead: the claim no card got is given back with the same
    // commit, and the numbering follows the register again.
    r = db.Cards().RegisterWrittenCard(Written(12, 9000), 4097, true, kEntry);
    ASSERT_TRUE(r.Committed);
    EXPECT_EQ(r.NextClaim, 9001);
    EXPECT_EQ(Claims(), "9001");
    EXPECT_EQ(Rows(), "4096:11:3 9000:12:3");
}

TEST_P(CardClaimsTest, FailedRegistrationChangesNothingAndSaysSoToItsCaller) {
    ASSERT_EQ(db.Cards().ClaimCardNumber().Value(), 4096);
    for (const auto& [verb, table] :
         std::vector<std::pair<const char*, const char*>>{{"INSERT", "Cards"},
                                                          {"DELETE", "CardClaims"},
                                                          {"INSERT", "CardClaims"},
                                                          {"COMMIT", nullptr}}) {
        SCOPED_TRACE(verb);
        WriteRefusal refusal(reg, db, verb, table);
        const TRegisterResult r =
            db.Cards().RegisterWrittenCard(Written(11, 4096), std::nullopt, true, kEntry);
        EXPECT_FALSE(r.Committed);
        EXPECT_FALSE(r.NextClaim.has_value());
        EXPECT_FALSE(db.connection().InTransaction());
    }
    EXPECT_EQ(Rows(), "");
    EXPECT_EQ(Claims(), "4096");  // still taken: the card may carry it
    EXPECT_EQ(db.Cards().NextCardNumber(), 4097);
}

// A card whose write was cut off after its number block may carry that number: the claim stays
// bound to it until its number block is known to hold something else.
TEST_P(CardClaimsTest, BoundClaimsGoOnlyWhenTheirBlockIsRewritten) {
    ASSERT_EQ(db.Cards().ClaimCardNumber().Value(), 4096);
    ASSERT_TRUE(db.Cards().BindCardClaim(4096, 11, 4));
    ASSERT_EQ(db.Cards().ClaimCardNumber().Value(), 4097);
    ASSERT_TRUE(db.Cards().BindCardClaim(4097, 11, 6));

    // Another sector of the same card, another card: they stay.
    ASSERT_TRUE(db.Cards()
                    .RegisterWrittenCard(Written(11, 5000, 5), std::nullopt, false, kEntry)
                    .Committed);
    ASSERT_TRUE(db.Cards()
                    .RegisterWrittenCard(Written(12, 5001, 4), std::nullopt, false, kEntry)
                    .Committed);
    EXPECT_EQ(Claims(), "4096@11/4 4097@11/6");
    // A card known by its serial writes no number block: they stay.
    TWrittenCard bySerial = Written(11, 0, 4);
    bySerial.NumberWritten = false;
    ASSERT_TRUE(db.Cards().RegisterWrittenCard(bySerial, std::nullopt, false, kEntry).Committed);
    EXPECT_EQ(Claims(), "4096@11/4 4097@11/6");

    // Its block of sector 4 written again, with the same number: the claim becomes its row.
    ASSERT_TRUE(db.Cards()
                    .RegisterWrittenCard(Written(11, 4096, 4), std::nullopt, false, kEntry)
                    .Committed);
    EXPECT_EQ(Claims(), "4097@11/6");
    // Erased in sector 6 with its number block cleared: nothing is left for it.
    ASSERT_TRUE(db.Cards().RegisterErasedCard(11, 3, 6, true, kEntry));
    EXPECT_EQ(Claims(), "");
    EXPECT_EQ(Rows(), "5001:12:3");
}

TEST_P(CardClaimsTest, MovedCardsKeepOneRowAndTheirNumber) {
    ASSERT_EQ(db.Cards().InsertCard(3, 1, 11, 4096), 0);
    ASSERT_EQ(db.Cards().InsertCard(3, 0, 11, 4096), 0);

    // Rows follow the card; a card the register never knew gets one.
    TMovedCard moved{.SourceProfileId = 3,
                     .TargetProfileId = 4,
                     .Serial = 11,
                     .CardNumber = 4096,
                     .Claimed = std::nullopt,
                     .SourceSector = 4,
                     .TargetSector = 6,
                     .SourceNumberCleared = true,
                     .TargetNumber = 4096};
    ASSERT_TRUE(db.Cards().RegisterMovedCard(moved, false, kEntry).Committed);
    moved.Serial = 12;
    moved.CardNumber = moved.Claimed.emplace(db.Cards().ClaimCardNumber().Value());
    moved.TargetNumber = moved.CardNumber;
    const TRegisterResult r = db.Cards().RegisterMovedCard(moved, true, kEntry);
    ASSERT_TRUE(r.Committed);
    EXPECT_EQ(r.NextClaim, 4098);
    // Moved, a master card is an ordinary card: the move leaves no master data on it.
    EXPECT_EQ(Rows(), "4096:11:4 4096:11:4 4097:12:4");
    EXPECT_EQ(Claims(), "4098");

    // To a profile known by serials: registered as 0, and the number it took is free again.
    moved.Serial = 13;
    moved.CardNumber = 0;
    moved.Claimed = 4098;
    moved.TargetNumber = 4098;
    ASSERT_TRUE(db.Cards().RegisterMovedCard(moved, false, kEntry).Committed);
    EXPECT_EQ(Claims(), "");
    EXPECT_EQ(db.Cards().NextCardNumber(), 4098);

    WriteRefusal refusal(reg, db, "INSERT", "Cards");
    moved.Serial = 14;
    EXPECT_FALSE(db.Cards().RegisterMovedCard(moved, false, kEntry).Committed);
}

// A card may carry several profiles' credentials, each in its own sector: erasing or moving
// one leaves the others' rows alone.
TEST_P(CardClaimsTest, OtherCredentialsOfTheCardKeepTheirRows) {
    ASSERT_EQ(db.Cards().InsertCard(3, 0, 11, 4096), 0);
    ASSERT_EQ(db.Cards().InsertCard(5, 0, 11, 4097), 0);
    ASSERT_TRUE(db.Cards()
                    .RegisterMovedCard({.SourceProfileId = 3,
                                        .TargetProfileId = 4,
                                        .Serial = 11,
                                        .CardNumber = 4096,
                                        .Claimed = std::nullopt,
                                        .SourceSector = 4,
                                        .TargetSector = 6,
                                        .SourceNumberCleared = true,
                                        .TargetNumber = 4096},
                                       false, kEntry)
                    .Committed);
    EXPECT_EQ(Rows(), "4096:11:4 4097:11:5");
    ASSERT_TRUE(db.Cards().RegisterErasedCard(11, 4, 6, true, kEntry));
    EXPECT_EQ(Rows(), "4097:11:5");
}

TEST_P(CardClaimsTest, GapWalkSkipsClaimedNumbers) {
    for (const std::int64_t n :
         {std::int64_t{4096}, std::int64_t{4098}, std::int64_t{0xFFFFFFFF}}) {
        ASSERT_EQ(db.Cards().InsertCard(3, 0, n, n), 0);
    }
    EXPECT_EQ(db.Cards().ClaimCardNumber().Value(), 4097);
    EXPECT_EQ(db.Cards().ClaimCardNumber().Value(), 4099);
    EXPECT_EQ(db.Cards().NextCardNumber(), 4100);
    ASSERT_TRUE(db.Cards().ReleaseCardClaim(4097));
    EXPECT_EQ(db.Cards().NextCardNumber(), 4097);
    // A registration claims its card's successor by the same walk.
    const TRegisterResult r =
        db.Cards().RegisterWrittenCard(Written(21, 4099), std::nullopt, true, kEntry);
    ASSERT_TRUE(r.Committed);
    EXPECT_EQ(r.NextClaim, 4097);
    ASSERT_TRUE(db.Cards().ReleaseCardClaim(4097));
    // The claim of the top number itself counts too.
    Exec("DELETE FROM Cards WHERE SERIAL = 4294967295");
    EXPECT_EQ(db.Cards().NextCardNumber(), 4100);
}

// Rows as older programs and copied registers left them: without a number, negative, above 32
// bits, zero. A row without a number takes none, and both back ends number alike: the next
// number read, the one claimed, and the one a registration claims for its successor.
TEST_P(CardClaimsTest, RowsWithoutOrWithOddNumbersNumberAlikeOnBothBackends) {
    constexpr std::optional<std::int64_t> kNull;
    struct Case {
        std::vector<std::optional<std::int64_t>> stored;
        std::int64_t next;
    };
    const std::vector<Case> cases = {
        {{kNull}, 4096},
        {{kNull, 5000}, 5001},
        {{5000, kNull, 0}, 5001},
        {{0, kNull}, 4096},
        {{-2, kNull}, 4294967295},        // 0xFFFFFFFE
        {{0x1'0000'1000, kNull}, 4097},   // masked to 0x1000
        {{kNull, -1, 4096, 4097}, 4098},  // the top taken: the lowest gap
    };
    AllowOddCardNumbers();
    for (const Case& c : cases) {
        Exec("DELETE FROM Cards");
        Exec("DELETE FROM CardClaims");
        std::int64_t serial = 1000;
        for (const std::optional<std::int64_t>& number : c.stored) {
            StoreStatement insert(
                db.connection(), number ? "INSERT INTO Cards (SERIAL, CARD_NUM) VALUES (?1, ?2)"
                                        : "INSERT INTO Cards (SERIAL, CARD_NUM) VALUES (?1, NULL)");
            insert.Bind(1, ++serial);
            if (number) {
                insert.Bind(2, *number);
            }
            insert.Execute();
        }
        const std::string rows = ::testing::PrintToString(c.stored);
        EXPECT_EQ(db.Cards().NextCardNumber(), c.next) << rows;
        EXPECT_EQ(db.Cards().ClaimCardNumber().Value(), c.next) << rows;
        ASSERT_TRUE(db.Cards().ReleaseCardClaim(c.next));
        // A card numbered below the range: its successor is the register's next number.
        const TRegisterResult r =
            db.Cards().RegisterWrittenCard(Written(77, 100), std::nullopt, true, kEntry);
        ASSERT_TRUE(r.Committed) << rows;
        EXPECT_EQ(r.NextClaim, c.next) << rows;
    }
}

// The largest number comes from the top of the number index, on both back ends, with rows
// without a number among them.
TEST_P(CardClaimsTest, LargestNumberIsReadFromTheIndex) {
    AllowOddCardNumbers();
    Exec("INSERT INTO Cards (SERIAL, CARD_NUM) VALUES (1, NULL)");
    Exec("INSERT INTO Cards (SERIAL, CARD_NUM) VALUES (2, 5000)");
    QByteArray plan;
    if (OnSqlite()) {
        StoreStatement q(db.connection(),
                         QByteArray("EXPLAIN QUERY PLAN ").append(kLargestCardNum).constData());
        while (q.Step()) {
            plan += q.Text(3) + '\n';
        }
    } else {
        Exec("SET enable_seqscan = off");  // a table this small would be read whole anyway
        StoreStatement q(db.connection(),
                         QByteArray("EXPLAIN ").append(kLargestCardNum).constData());
        while (q.Step()) {
            plan += q.Text(0) + '\n';
        }
    }
    EXPECT_TRUE(plan.toLower().contains("index cardscardnum32") ||
                plan.toLower().contains("using cardscardnum32"))
        << plan.constData();
    EXPECT_FALSE(plan.toLower().contains("sort")) << plan.constData();
}

// An older file gets the claims table at its first open; a file that cannot take it still
// numbers its cards from the register, but cannot claim.
TEST_P(CardClaimsTest, OlderAndReadOnlyFiles) {
    if (!OnSqlite()) {
        GTEST_SKIP() << "a shared register's tables are made by its owner";
    }
    Exec("DROP TABLE CardClaims");
    {
        TProfileDatabase older(testing::TestStoreSettings());
        older.OpenProfileDatabase(Path());
        EXPECT_EQ(older.Cards().ClaimCardNumber().Value(), 4096);
    }
    Exec("DROP TABLE CardClaims");
    // Another program holds the write lock: reading goes on, the table cannot be made.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Path()).constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    TProfileDatabase busy(testing::TestStoreSettings());
    busy.OpenProfileDatabase(Path());
    EXPECT_EQ(busy.Cards().NextCardNumber(), 4096);
    EXPECT_TRUE(busy.Cards().CardClaims().empty());
    EXPECT_FALSE(busy.Cards().ClaimCardNumber());
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

VANTEL_ON_BOTH_BACKENDS(CardClaimsTest);

}  // namespace
}  // namespace vantel
