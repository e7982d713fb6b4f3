// The journal of card operations: its table appears in older files, its rows go with the
// register change they tell of, and a card's history reads back newest first.
#include "store/operator_station.h"
#include "store/profile_database.h"
#include "tests/support/register_fixture.h"

#include <sqlite3.h>

namespace vantel {
namespace {

using testing::RegisterFixture;
using testing::WriteRefusal;

std::int64_t Count(TProfileDatabase& db, const char* sql) {
    return testing::Scalar(db.connection(), sql);
}

// Calls with the same three arguments give equal entries, which the test of repeated outcomes
// relies on. The caption mixes double quotes, a semicolon and apostrophes, characters that would
// break an SQL statement if the text were pasted into it; the history test reads it back
// unchanged.
TJournalEntry Entry(TJournalOperation operation, std::int64_t serial, const QString& result) {
    return {.Operation = operation,
            .Source = TJournalProfile{3, QStringLiteral("Дверь \"север\"; 'A'")},
            .Target = std::nullopt,
            .Serial = serial,
            .CardNumber = 4096,
            .Result = result};
}

class CardJournalTest : public RegisterFixture {
protected:
    // A skip raised in the base SetUp only returns from that function, so this one still runs on
    // and has to ask IsSkipped before it touches a database. Profiles 3 and 4 are the ones the
    // entries and the register writes below refer to.
    void SetUp() override {
        RegisterFixture::SetUp();
        if (!IsSkipped()) {
            Open();
            testing::AddProfileRows(db.connection(), {3, 4});
        }
    }
};

// A file with the two tables only gains the journal and keeps the tables exactly as they
// were.
TEST(CardJournalFile, OlderFileGainsTheJournalAndKeepsItsTables) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vantel3.db3"));
    // The first two elements double as the expected schema further down, so their order and their
    // closing semicolons matter.
    const char* kOldSchema[] = {
        "CREATE TABLE Profiles ([ID_PROF] INTEGER PRIMARY KEY, [CAPTION] VARCHAR (64), "
        "[PREV_PROF_ID] INTEGER, [MODIF_DATE] VARCHAR (32), [KEYDATA] VARCHAR (128), "
        "[USE_ORIG_CARD_ID] INTEGER, [PROTECTED] INTEGER);",
        "CREATE TABLE Cards ([ID_CARD] INTEGER PRIMARY KEY, [CARD_DATE] VARCHAR (32), "
        "[PROF_ID] INTEGER, [SERIAL] INT64, [CARD_NUM] INT64, [MASTER] INTEGER);",
        "INSERT INTO Cards (PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
        "VALUES (2, '46000', 77, 4096, 0)"};
    {
        // The inner block closes this connection before the profile database opens the same file.
        SqliteConnection old(path, true);
        for (const char* sql : kOldSchema) {
            old.Execute(sql);
        }
    }
    TProfileDatabase db(testing::TestStoreSettings());
    db.OpenProfileDatabase(path);
    EXPECT_TRUE(db.connection().TableExists("CardJournal"));
    EXPECT_EQ(Count(db,
                    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                    "name = 'CardJournalSerial'"),
              1);
    // SQLite keeps the text of a CREATE TABLE statement without its closing semicolon, so one is
    // added before comparing. An exact match shows that neither table was altered or rebuilt.
    for (const auto& [table, sql] :
         {std::pair{"Profiles", kOldSchema[0]}, std::pair{"Cards", kOldSchema[1]}}) {
        StoreStatement q(db.connection(), "SELECT sql FROM sqlite_master WHERE name = ?1");
        q.Bind(1, QString::fromLatin1(table));
        ASSERT_TRUE(q.Step());
        EXPECT_EQ(q.Text(0).toStdString() + ";", sql);
    }
    // The erased card is the row inserted by the old schema: serial 77 in profile 2. It shows that
    // the added journal table takes rows together with changes to data that was there before it.
    EXPECT_TRUE(db.Cards().RegisterErasedCard(
        77, 2, 1, true, Entry(TJournalOperation::Erase, 77, QStringLiteral("ok"))));
    EXPECT_EQ(db.Journal().CardHistory(77).size(), 1u);
}

// Each register write and its journal row are one commit: a failure of the journal row, of
// the register's own statement or of the commit leaves neither; without one, both go in.
TEST_P(CardJournalTest, RegisterChangeAndJournalRowAreOneCommit) {
    // Serial 11 in profile 3 is the card that the "moved" and "erased" writes work on.
    ASSERT_EQ(db.Cards().InsertCard(3, 0, 11, 4096), 0);
    ASSERT_TRUE(db.Cards().ClaimForCard(5000, 11, 9));  // a sector none of the writes rewrites
    // Flattens both tables into one text, so a single comparison covers them. Sorting by all four
    // columns makes the text independent of storage order; the card inserted above reads as
    // "card:3:11:4096 ".
    const auto registerState = [&] {
        std::string text;
        StoreStatement q(
            db.connection(),
            "SELECT 'card', PROF_ID, SERIAL, CARD_NUM FROM Cards UNION ALL "
            "SELECT 'claim', SECTOR, SERIAL, CARD_NUM FROM CardClaims ORDER BY 1, 2, 3, 4");
        while (q.Step()) {
            text += q.Text(0).toStdString() + ":" + std::to_string(q.Int(1)) + ":" +
                    std::to_string(q.Int(2)) + ":" + std::to_string(q.Int(3)) + " ";
        }
        return text;
    };
    struct Write {
        const char* name;
        // Together with the table below, it picks the statement that WriteRefusal makes fail.
        const char* verb;  // of the register's own statement
        const char* table;
        std::function<bool()> run;
    };
    // The order counts, because each write finally succeeds and the next one starts from its
    // result. "moved" takes serial 11 from profile 3 to profile 4, sector 6, which is where
    // "erased" then looks for it; the claim on sector 9 has to last until the final write releases
    // it.
    const std::vector<Write> writes{
        {"written", "INSERT", "Cards",
         [&] {
             return db.Cards()
                 .RegisterWrittenCard(
                     {.ProfileId = 3, .Serial = 12, .CardNumber = 4097, .Sector = 4}, std::nullopt,
                     false, Entry(TJournalOperation::NewCard, 12, QStringLiteral("ok")))
                 .Committed;
         }},
        {"moved", "UPDATE", "Cards",
         [&] {
             return db.Cards()
                 .RegisterMovedCard({.SourceProfileId = 3,
                                     .TargetProfileId = 4,
                                     .Serial = 11,
                                     .CardNumber = 4096,
                                     .Claimed = std::nullopt,
                                     .SourceSector = 4,
                                     .TargetSector = 6,
                                     .SourceNumberCleared = true,
                                     .TargetNumber = 4096},
                                    false, Entry(TJournalOperation::Move, 11, QStringLiteral("ok")))
                 .Committed;
         }},
        {"erased", "DELETE", "Cards",
         [&] {
             return db.Cards()
                 .RegisterErasedCard(11, 4, 6, true,
                                     Entry(TJournalOperation::Erase, 11, QStringLiteral("ok")))
                 .Done();
         }},
        {"claim released", "DELETE", "CardClaims",
         [&] {
             return db.Cards()
                 .ReleaseClaimOfCard(
                     5000, 11, 9, Entry(TJournalOperation::CheckRepair, 11, QStringLiteral("ok")))
                 .Done();
         }},
    };
    for (const Write& write : writes) {
        // Taken anew for each write, since the successful run of the one before has changed both
        // the register and the journal.
        const std::string before = registerState();
        const std::int64_t journal = Count(db, "SELECT count(*) FROM CardJournal");
        // COMMIT belongs to no table, hence the null, which the trace text has to test for. The
        // pair type is spelled out so that nullptr can stand beside the table names.
        for (const auto& [verb, table] : std::vector<std::pair<const char*, const char*>>{
                 {"INSERT", "CardJournal"}, {write.verb, write.table}, {"COMMIT", nullptr}}) {
            SCOPED_TRACE(std::string(write.name) + " refused at " + verb + " " +
                         (table ? table : ""));
            // Lives for one pass only, so the run after this loop meets no refusal.
            WriteRefusal refusal(reg, db, verb, table);
            EXPECT_FALSE(write.run());
            // The checks below read through this same connection, which would see its own
            // uncommitted rows; a transaction left open would also swallow the next attempt.
            EXPECT_FALSE(db.connection().InTransaction());
            EXPECT_EQ(registerState(), before);
            EXPECT_EQ(Count(db, "SELECT count(*) FROM CardJournal"), journal);
        }
        SCOPED_TRACE(write.name);
        // The same call with nothing refused. Its success shows that the failures above came from
        // the refusal and not from the arguments.
        ASSERT_TRUE(write.run());
        EXPECT_NE(registerState(), before);
        EXPECT_EQ(Count(db, "SELECT count(*) FROM CardJournal"), journal + 1);
    }
}

// No register change goes with such a row, so the returned false is what tells the caller of the
// loss. The refusal ends with the inner block, before the history is read.
TEST_P(CardJournalTest, AFailedJournalRowOnItsOwnIsToldToItsCaller) {
    {
        WriteRefusal refusal(reg, db, "INSERT", "CardJournal");
        EXPECT_FALSE(db.Journal().JournalCardOutcome(
            Entry(TJournalOperation::NewCard, 11, QStringLiteral("Карта не прочитана"))));
    }
    EXPECT_TRUE(db.Journal().CardHistory(11).empty());
    EXPECT_FALSE(db.connection().InTransaction());
}

// A card lying on the reader fails on every pass of the worker: one row, until something else
// happens.
TEST_P(CardJournalTest, AnOutcomeRepeatedBackToBackIsOneRow) {
    const TJournalEntry failed = Entry(TJournalOperation::NewCard, 11, QStringLiteral("Ошибка"));
    for (int pass = 0; pass < 5; ++pass) {
        ASSERT_TRUE(db.Journal().JournalCardOutcome(failed));
    }
    EXPECT_EQ(db.Journal().CardHistory(11).size(), 1u);
    // Differs from the repeated entry only in its serial, and that is enough to end the run of
    // repeats.
    ASSERT_TRUE(
        db.Journal().JournalCardOutcome(Entry(TJournalOperation::NewCard, 12, failed.Result)));
    // Equal to an earlier row but no longer to the latest one, so it is written again and card 11
    // now has two rows.
    ASSERT_TRUE(db.Journal().JournalCardOutcome(failed));
    EXPECT_EQ(db.Journal().CardHistory(11).size(), 2u);
    // A row that goes with a register change is not folded into an equal one before it, which
    // makes three. The plain outcome after it is not folded into that row either, which makes
    // four.
    ASSERT_TRUE(db.Cards().RegisterErasedCard(11, 3, 4, true, failed));
    ASSERT_TRUE(db.Journal().JournalCardOutcome(failed));
    EXPECT_EQ(db.Journal().CardHistory(11).size(), 4u);
}

// What goes in comes back, newest first, with this station's user and host and the moment.
TEST_P(CardJournalTest, HistoryOfACardIsItsRowsNewestFirst) {
    // The card number is the largest 32-bit unsigned value, 4294967295; kept as a signed 32-bit
    // number it would come back as -1.
    const TJournalEntry moved{.Operation = TJournalOperation::Move,
                              .Source = TJournalProfile{3, QStringLiteral("Дверь")},
                              .Target = TJournalProfile{4, QStringLiteral("Ворота \"2\"")},
                              .Serial = 11,
                              .CardNumber = 0xFFFFFFFF,
                              .Result = QStringLiteral("Карта успешно перепрограммирована.")};
    ASSERT_TRUE(db.Journal().JournalCardOutcome(
        Entry(TJournalOperation::NewCard, 11, QStringLiteral("1"))));
    ASSERT_TRUE(db.Journal().JournalCardOutcome(
        Entry(TJournalOperation::NewCard, 12, QStringLiteral("x"))));
    ASSERT_TRUE(db.Journal().JournalCardOutcome(moved));
    // Names no card and no profile, so it must stay out of the history of card 11 and still turn
    // up in the walk over the whole journal.
    ASSERT_TRUE(db.Journal().JournalCardOutcome(
        {.Operation = TJournalOperation::ReaderActivate, .Result = QStringLiteral("без карты")}));

    const std::vector<TJournalRow> history = db.Journal().CardHistory(11);
    // Two of the four rows: the one of serial 12 and the one without a card are left out. The
    // assertion guards the indexing below.
    ASSERT_EQ(history.size(), 2u);
    const TJournalRow& last = history[0];
    // The journal stores a fixed word for the operation; JournalOperationText turns it into the
    // text for display.
    EXPECT_EQ(last.Operation, QStringLiteral("move"));
    EXPECT_EQ(JournalOperationText(last.Operation), QStringLiteral("Смена профиля карты"));
    ASSERT_TRUE(last.Source && last.Target);
    EXPECT_EQ(last.Source->Id, 3);
    EXPECT_EQ(last.Target->Caption, QStringLiteral("Ворота \"2\""));
    EXPECT_EQ(last.CardNumber, 0xFFFFFFFF);
    EXPECT_EQ(last.Result, moved.Result);
    const TOperatorStation station = ThisOperatorStation();
    EXPECT_FALSE(station.User.isEmpty());
    EXPECT_EQ(last.User, station.User);
    // On a server the station is its login, whatever host name the program sent.
    EXPECT_EQ(last.Host, OnSqlite() ? station.Host : testing::StationLogin());
    // With its offset from UTC, the local one: rows of stations in other zones still compare.
    const QDateTime at = QDateTime::fromString(last.Time, Qt::ISODateWithMs);
    EXPECT_TRUE(at.isValid()) << last.Time.toStdString();
    // Qt parses a time without an offset as LocalTime. The offset comparison below would pass for
    // such a text too, so this check is the one that catches a missing offset.
    EXPECT_NE(at.timeSpec(), Qt::LocalTime) << last.Time.toStdString();
    EXPECT_EQ(at.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc())
        << last.Time.toStdString();
    EXPECT_EQ(history[1].Result, QStringLiteral("1"));
    EXPECT_EQ(history[1].Source->Caption, QStringLiteral("Дверь \"север\"; 'A'"));

    std::vector<QString> all;
    // This walk covers the rows of all cards and runs oldest first, the reverse of CardHistory.
    db.Journal().ForEachJournalRow([&](const TJournalRow& row) { all.push_back(row.Result); });
    EXPECT_EQ(all, (std::vector<QString>{QStringLiteral("1"), QStringLiteral("x"), moved.Result,
                                         QStringLiteral("без карты")}));
}

// The TEST_P cases above need this instantiation to run. The older-file test is a plain TEST, as
// it builds an SQLite file of its own.
VANTEL_ON_BOTH_BACKENDS(CardJournalTest);

}  // namespace
}  // namespace vantel
