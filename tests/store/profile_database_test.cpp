/*
 * Drives the card and profile register through the store's own calls and checks the outcome by
 * reading it back, through the store or with plain SQL that goes past it. Tests on StoreFixture
 * concern the SQLite file itself: its schema, access rights, damage and locks. Those on
 * ProfileDatabaseTest start from an open register holding the two built-in profiles and branch on
 * OnSqlite() where a file and a server differ. Another() reaches the same register a second time,
 * which shows whether state kept by the first store goes stale. Failing reads throw, while refused
 * writes answer through their return value.
 */
#include "store/profile_database.h"
#include "store/date_text.h"
#include "store/key_data.h"
#include "store/store_error.h"
#include "tests/support/register_fixture.h"
#include "tests/support/store_fixture.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <thread>

namespace vantel {
namespace {

using testing::RegisterFixture;
using testing::StatementRefusal;
using testing::StoreFixture;
using testing::TestRegister;
using testing::WriteRefusal;

// The register's behaviour that does not depend on where it lives: a file or a shared server.
class ProfileDatabaseTest : public RegisterFixture {
protected:
    // A skip raised in the base SetUp returns only from that function, so this one has to ask
    // IsSkipped() before it opens a register that may not be there.
    void SetUp() override {
        RegisterFixture::SetUp();
        if (!IsSkipped()) {
            Open();
        }
    }
};

TEST_F(StoreFixture, NewFileGetsExactSchema) {
    Open();
    // SQLite keeps the text of CREATE TABLE in sqlite_master, so the comparison also catches a
    // changed column order, type or bracket. ORDER BY makes Cards the first row and Profiles the
    // second.
    StoreStatement schema(db.connection(),
                          "SELECT sql FROM sqlite_master WHERE type = 'table' AND name IN "
                          "('Cards', 'Profiles') ORDER BY name");
    ASSERT_TRUE(schema.Step());
    EXPECT_EQ(schema.Text(0),
              "CREATE TABLE Cards ([ID_CARD] INTEGER PRIMARY KEY, [CARD_DATE] VARCHAR (32), "
              "[PROF_ID] INTEGER, [SERIAL] INT64, [CARD_NUM] INT64, [MASTER] INTEGER)");
    ASSERT_TRUE(schema.Step());
    EXPECT_EQ(schema.Text(0),
              "CREATE TABLE Profiles ([ID_PROF] INTEGER PRIMARY KEY, [CAPTION] VARCHAR (64), "
              "[PREV_PROF_ID] INTEGER, [MODIF_DATE] VARCHAR (32), [KEYDATA] VARCHAR (128), "
              "[USE_ORIG_CARD_ID] INTEGER, [PROTECTED] INTEGER)");
    EXPECT_FALSE(schema.Step());
    EXPECT_EQ(Scalar("SELECT count(*) FROM Cards"), 0);
}

TEST_F(StoreFixture, NewFileIsPrivateToItsOwner) {
    Open();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Path()).constData(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries. 0600 leaves read and write to
    // the owner and nothing to group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreFixture, BrokenFilesReportAndStayUntouched) {
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content must not be empty: SQLite takes a zero-length file for an empty database, but
    // refuses one that begins with something other than its own header.
    file.write("this is not a database, just some text that is long enough to look like one");
    file.close();
    // The bytes are taken before the open and compared after it, so a failed open that wrote a
    // header or tables into a foreign file would show.
    const QByteArray before = [&] {
        QFile f(Path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    try {
        Open();
        FAIL() << "expected a failure";
    } catch (const StoreError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("file is not a database")) << e.what();
    }
    QFile f(Path());
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);

    // A folder that cannot take the file.
    TProfileDatabase other(testing::TestStoreSettings());
    // SQLite can create a file but not its parent folders, so this open fails whatever rights the
    // test runs with. The message has to name the full path.
    const QString missing = dir.filePath("no/such/folder/Vantel3.db3");
    try {
        other.OpenProfileDatabase(missing);
        FAIL() << "expected a failure";
    } catch (const StoreError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Failed to open database \"%1\" : ").arg(missing)))
            << e.what();
    }
}

// The card-number index is only an aid: a file that cannot take it still opens and loads.
TEST_F(StoreFixture, FileThatCannotTakeTheIndexStillOpens) {
    Open();
    // The first open made the index. Without this drop the second open would find it in place and
    // have nothing to create.
    Exec("DROP INDEX CardsCardNum32");  // a file without the index
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Path()).constData(), &writer), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock and still admits readers. The second store therefore
    // cannot add the index, yet can read the profiles.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        TProfileDatabase busy(testing::TestStoreSettings());
        ASSERT_NO_THROW(busy.OpenProfileDatabase(Path()));
        TSecProfileList list;
        EXPECT_TRUE(busy.Profiles().LoadProfiles(list));
        EXPECT_EQ(list.Count(), 2);
    }
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

// A register whose tables lack a column the program needs, or hold it in another type, is
// refused at open, naming the table, the column and what to do; a file stays as it was.
TEST_P(ProfileDatabaseTest, ARegisterMissingAColumnIsRefusedNamingIt) {
    // One damaged register: change holds one or more SQL statements parted by semicolons, named is
    // the text the operator's message must contain.
    struct Case {
        const char* change;
        const char* named;
    };
    // The second case drops the column and adds it again as text, so the name is found and only
    // the type is wrong. The third shows that tables other than Cards are checked too.
    const Case cases[] = {
        {"ALTER TABLE Cards DROP COLUMN MASTER", "в таблице Cards нет столбца MASTER"},
        {"ALTER TABLE Cards DROP COLUMN MASTER; ALTER TABLE Cards ADD COLUMN MASTER text",
         "столбец MASTER таблицы Cards имеет тип"},
        {"ALTER TABLE CardJournal DROP COLUMN OS_USER",
         "в таблице CardJournal нет столбца OS_USER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Each case spoils its register, so each gets a new one.
        TestRegister fresh{GetParam()};
        TProfileDatabase station{fresh.Settings()};
        // This first open gives a new file its tables, which the ALTER statements need. After the
        // close, the second open has to examine the changed tables afresh.
        station.OpenProfileDatabase(fresh.Path());
        station.CloseProfileDatabase();
        {
            std::unique_ptr<StoreConnection> owner;
            if (OnSqlite()) {
                owner = std::make_unique<SqliteConnection>(fresh.Path(), false);
            } else {
                owner = fresh.Owner();
            }
            // Each statement is executed by itself. A change without a semicolon gives one piece,
            // the drop-and-add case gives two.
            for (const QByteArray& statement : QByteArray(c.change).split(';')) {
                owner->Execute(statement.constData());
            }
        }
        try {
            station.OpenProfileDatabase(fresh.Path());
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_TRUE(e.OperatorText().contains(QString::fromUtf8(c.named))) << e.what();
            EXPECT_TRUE(e.OperatorText().contains(
                OnSqlite() ? QStringLiteral("не является базой данных этой программы")
                           : QStringLiteral("scripts/postgres-register.sh --upgrade")))
                << e.what();
        }
        // A refused open must leave the store closed, not half open on a register it cannot use.
        EXPECT_FALSE(station.IsOpen());
    }
}

TEST_F(StoreFixture, EmptyFileOpensAndFirstQueryFails) {
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // SQLite accepts a zero-length file as an empty database, so Open passes and the failure comes
    // only with the first reads.
    Open();
    TSecProfileList list;
    EXPECT_THROW(db.Profiles().LoadProfiles(list), StoreError);
    EXPECT_THROW(db.Cards().NextCardNumber(), StoreError);
}

TEST_P(ProfileDatabaseTest, NewRegisterGetsTheBuiltInProfiles) {
    TSecProfileList list;
    ASSERT_TRUE(db.Profiles().LoadProfiles(list));
    ASSERT_EQ(list.Count(), 2);
    const TSecProfile* empty = list.ProfileAt(0);
    const TSecProfile* transport = list.ProfileAt(1);
    EXPECT_EQ(empty->Id(), 1);
    EXPECT_EQ(empty->Caption, QStringLiteral("Пустой"));
    EXPECT_EQ(empty->PrevProfileId, 0);
    EXPECT_EQ(empty->KeyA, 0xFFFFFFFFFFFFu);
    EXPECT_EQ(transport->Id(), 2);
    EXPECT_EQ(transport->Caption, QStringLiteral("Транспортный"));
    EXPECT_EQ(transport->PrevProfileId, 1);
    EXPECT_EQ(transport->KeyA, 0xA1A2A3A4A5A6u);
    EXPECT_EQ(transport->KeyB, 0xB1B2B3B4B5B6u);
    // Same value as KeyA of profile 1, the profile that PrevProfileId names.
    EXPECT_EQ(transport->PrevKeyB, 0xFFFFFFFFFFFFu);
    EXPECT_EQ(transport->Password, "abcdef");
    EXPECT_EQ(transport->Protected, 1);
    EXPECT_EQ(transport->UseOrigCardId, 0);
    EXPECT_FALSE(transport->Activated);
}

TEST_P(ProfileDatabaseTest, ExistingRegisterIsUsedAsItIs) {
    Exec("DELETE FROM Profiles WHERE ID_PROF = 2");
    TSecProfileList list;
    // The second opening must not put the deleted built-in profile back: they belong to a new
    // register only, so one row remains.
    Another()->Profiles().LoadProfiles(list);
    EXPECT_EQ(list.Count(), 1);
}

TEST_P(ProfileDatabaseTest, NextCardNumberTreatsNumbersAsUnsigned32Bit) {
    // With no cards stored, numbering starts at 4096.
    EXPECT_EQ(db.Cards().NextCardNumber(), 4096);
    AllowOddCardNumbers();
    struct Case {
        std::int64_t stored;
        std::int64_t next;
    };
    // The stored value counts by its low 32 bits, read as unsigned. So -2 is 4294967294 and gives
    // 4294967295, and 0x100001000 is 0x1000, or 4096, and gives 4097. 2147483647 goes on to
    // 2147483648 instead of turning negative, and 4095 gives 4096, the lowest number handed out.
    for (const Case c :
         {Case{4095, 4096}, Case{4096, 4097}, Case{65536, 65537}, Case{2147483647, 2147483648},
          Case{2147483648, 2147483649}, Case{-2, 4294967295}, Case{0x1'0000'1000, 4097}}) {
        // The table is emptied so that the one stored value alone decides the answer.
        Exec("DELETE FROM Cards");
        // Written with plain SQL because InsertCard would store -2 as a non-negative number, and
        // the negative form is what this case needs.
        StoreStatement(db.connection(), "INSERT INTO Cards (CARD_NUM) VALUES (?1)")
            .Bind(1, c.stored)
            .Execute();
        EXPECT_EQ(db.Cards().NextCardNumber(), c.next) << c.stored;
    }
}

TEST_P(ProfileDatabaseTest, NextCardNumberFillsLowestGapOnceTopIsTaken) {
    // As unsigned 32 bits, -1 is 4294967295, the highest number there is, so highest plus one is
    // no longer possible. The search then starts from 4096: 4096 and 4097 are taken, 4098 is free.
    // All four cards share serial 77, which the register allows.
    for (std::int64_t n :
         {std::int64_t{4096}, std::int64_t{4097}, std::int64_t{4099}, std::int64_t{-1}}) {
        ASSERT_EQ(db.Cards().InsertCard(2, 0, 77, n), 0);
    }
    EXPECT_EQ(db.Cards().NextCardNumber(), 4098);
    // Stored as a non-negative number.
    EXPECT_EQ(Scalar("SELECT Max(CARD_NUM) FROM Cards"), 4294967295);
}

// The gap walk resumes where it ended only while no write can have freed a number below.
TEST_P(ProfileDatabaseTest, LowestGapStaysRightAcrossWrites) {
    for (std::int64_t n = 4096; n <= 4100; ++n) {
        ASSERT_EQ(db.Cards().InsertCard(2, 0, n, n), 0);  // serial = number
    }
    // Taking the top number forces NextCardNumber to look for gaps; otherwise it would answer with
    // highest plus one and the walk would not be tested.
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 1, 0xFFFFFFFF), 0);
    EXPECT_EQ(db.Cards().NextCardNumber(), 4101);
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 4101, 4101), 0);
    EXPECT_EQ(db.Cards().NextCardNumber(), 4102);

    // The walk had last ended at 4102. Freeing 4097 below that point must send it back, or the
    // freed number would be passed over.
    ASSERT_TRUE(db.Cards().DeleteCardBySerial(4097));
    EXPECT_EQ(db.Cards().NextCardNumber(), 4097);
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 4097, 4097), 0);
    // The arguments are profile, serial and new number. Moving serial 4098 to number 9000 frees
    // 4098 just as a delete would, and moving it back closes the gap, so the answer returns to
    // 4102.
    ASSERT_TRUE(db.Cards().UpdateCard(3, 4098, 9000));
    EXPECT_EQ(db.Cards().NextCardNumber(), 4098);
    ASSERT_TRUE(db.Cards().UpdateCard(3, 4098, 4098));
    EXPECT_EQ(db.Cards().NextCardNumber(), 4102);

    Exec("DELETE FROM Cards WHERE SERIAL = 4096");  // past the store's own operations
    EXPECT_EQ(db.Cards().NextCardNumber(), 4096);
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 4096, 4096), 0);
    EXPECT_EQ(db.Cards().NextCardNumber(), 4102);

    // This delete comes through another connection, so the first store cannot learn of it from its
    // own calls. It must still notice that 4099 is free again.
    Another()->connection().Execute("DELETE FROM Cards WHERE SERIAL = 4099");
    EXPECT_EQ(db.Cards().NextCardNumber(), 4099);
}

TEST_P(ProfileDatabaseTest, TextValuesAreStoredAsGiven) {
    // Quotes, an apostrophe and semicolons would break or extend a statement built by joining
    // text. The caption must come back unchanged and the Cards table must survive.
    const QString caption = QStringLiteral("Дверь \"7\"; it's; DROP TABLE Cards");
    ASSERT_EQ(db.Profiles().AddProfile(caption, 31, "0123456789", 1, 2, 2, 1, 3, 1, 0), 3);
    TSecProfileList list;
    db.Profiles().LoadProfiles(list);
    const TSecProfile* p = list.FindProfileByCaption(caption);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Sector, 31);
    EXPECT_EQ(p->Password, "0123456789");
    EXPECT_EQ(p->UseOrigCardId, 1);
    if (OnSqlite()) {
        // 132 characters exceed the 128 declared for KEYDATA. SQLite does not enforce a VARCHAR
        // length, so the text is kept whole instead of being cut.
        EXPECT_EQ(Scalar("SELECT length(KEYDATA) FROM Profiles WHERE ID_PROF = 3"), 132);
    }
}

// A file's dates follow the station's separator, read and written; a shared register's stations
// write a point and read either, so that they read each other's dates.
TEST_P(ProfileDatabaseTest, DateTextsFollowTheRegionalSeparator) {
    // With a comma as the separator, the two dates planted below differ only in whether they match
    // this station's setting.
    RegionalSettings comma;
    comma.decimalSeparator = QLatin1Char(',');
    db.SetRegionalSettings(comma);
    AsOwner().Execute("UPDATE Profiles SET MODIF_DATE = '46000,5' WHERE ID_PROF = 1");
    AsOwner().Execute("UPDATE Profiles SET MODIF_DATE = '46000.5' WHERE ID_PROF = 2");
    TSecProfileList list;
    db.Profiles().LoadProfiles(list);
    EXPECT_DOUBLE_EQ(list.ProfileAt(0)->ModifDate, 46000.5);
    if (OnSqlite()) {
        EXPECT_GT(list.ProfileAt(1)->ModifDate, 46300.0);  // unreadable: the current moment
    } else {
        EXPECT_DOUBLE_EQ(list.ProfileAt(1)->ModifDate, 46000.5);
    }

    ASSERT_EQ(db.Cards().InsertCard(2, 0, 1, 4096), 0);
    StoreStatement q(db.connection(), "SELECT CARD_DATE FROM Cards");
    ASSERT_TRUE(q.Step());
    const QByteArray text = q.Text(0);
    // The date just written has exactly one of the two separators: a comma in a file, a point on a
    // server.
    EXPECT_EQ(text.contains('.'), !OnSqlite()) << text.toStdString();
    EXPECT_EQ(text.contains(','), OnSqlite()) << text.toStdString();
    // Whatever form was written, the store's own DateForm() must be able to read it back.
    EXPECT_TRUE(ParseDateText(QString::fromUtf8(text), db.DateForm()).has_value());
}

// The insert returns the id the row got, so a caller can tell profiles of one caption apart.
TEST_P(ProfileDatabaseTest, ProfileIdsAreReturnedAndNeverReused) {
    ASSERT_EQ(db.Profiles().AddProfile("A", 1, "p", 1, 2, 2, 1, 0, 0, 0), 3);
    // A card of profile 3 is stored before that profile is deleted. If 3 were handed out again,
    // the old card would seem to belong to the new profile, so the next insert must return 4.
    ASSERT_EQ(db.Cards().InsertCard(3, 0, 10, 4096), 0);
    ASSERT_TRUE(db.Profiles().DeleteProfile(3));
    ASSERT_EQ(db.Profiles().AddProfile("B", 1, "p", 1, 2, 2, 1, 0, 0, 0), 4);
    // A reference counts as well as a row: once 9 stands in PREV_PROF_ID, the next profile gets 10
    // although no profile 9 was added.
    AsOwner().Execute("UPDATE Profiles SET PREV_PROF_ID = 9 WHERE CAPTION = 'B'");
    ASSERT_EQ(db.Profiles().AddProfile("C", 1, "p", 1, 2, 2, 1, 0, 0, 0), 10);
    // Deleting an id that does not exist counts as done, since the wanted state already holds.
    EXPECT_TRUE(db.Profiles().DeleteProfile(999));

    // Only a file can hold such rows: a SQLite INTEGER column keeps text it cannot convert, while
    // a PostgreSQL integer column rejects it.
    if (OnSqlite()) {
        // Stray texts in the id columns do not hide the numbers beside them.
        AsOwner().Execute("UPDATE Profiles SET PREV_PROF_ID = 'none' WHERE CAPTION = 'B'");
        Exec("INSERT INTO Cards (PROF_ID, CARD_NUM) VALUES ('x', 1)");
    }
    ASSERT_EQ(db.Profiles().AddProfile("D", 1, "p", 1, 2, 2, 1, 0, 0, 0), 11);

    // A second profile of the same caption gets an id of its own, and the row behind each
    // returned id is the one just stored.
    TSecProfile twin;
    twin.Caption = "D";
    twin.Sector = 9;
    twin.Password = "pw";
    ASSERT_EQ(db.Profiles().InsertProfile(twin), 12);
    EXPECT_EQ(Scalar("SELECT count(*) FROM Profiles WHERE CAPTION = 'D'"), 2);
    TSecProfileList list;
    db.Profiles().LoadProfiles(list);
    ASSERT_NE(list.FindProfileById(12), nullptr);
    // Both profiles are captioned D, so only the sector tells them apart: 9 for the row behind id
    // 12, 1 for the one behind 11.
    EXPECT_EQ(list.FindProfileById(12)->Sector, 9);
    EXPECT_EQ(list.FindProfileById(11)->Sector, 1);
}

// The list follows the ids, not where the rows lie: a server puts a new row in a deleted one's
// place once it has vacuumed the table.
TEST_P(ProfileDatabaseTest, ProfilesLoadInIdOrder) {
    ASSERT_EQ(db.Profiles().AddProfile("A", 1, "p", 1, 2, 2, 1, 0, 0, 0), 3);
    ASSERT_EQ(db.Profiles().AddProfile("B", 1, "p", 1, 2, 2, 1, 0, 0, 0), 4);
    ASSERT_TRUE(db.Profiles().DeleteProfile(3));
    if (!OnSqlite()) {
        // The vacuum frees the place of deleted profile 3, so the row of profile 5 may land before
        // that of profile 4. A query without an ORDER BY could then return 5 ahead of 4.
        AsOwner().Execute("VACUUM Profiles");
    }
    ASSERT_EQ(db.Profiles().AddProfile("C", 1, "p", 1, 2, 2, 1, 0, 0, 0), 5);
    TSecProfileList list;
    ASSERT_TRUE(db.Profiles().LoadProfiles(list));
    std::vector<std::int32_t> ids;
    for (int i = 0; i < list.Count(); ++i) {
        ids.push_back(list.ProfileAt(i)->Id());
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 4, 5}));
}

TEST_P(ProfileDatabaseTest, CardRowsBySerial) {
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 100, 4096), 0);
    ASSERT_EQ(db.Cards().InsertCard(2, 1, 100, 4097), 0);
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 200, 4098), 0);
    // Serial 100 belongs to two cards, and the update changes both of them, as the count of 2
    // shows.
    EXPECT_TRUE(db.Cards().UpdateCard(3, 100, 5000));
    EXPECT_EQ(Scalar("SELECT count(*) FROM Cards WHERE PROF_ID = 3 AND CARD_NUM = 5000"), 2);
    // A serial that matches no card is not a failure: the call returns true and changes nothing.
    EXPECT_TRUE(db.Cards().UpdateCard(3, 999, 1));
    EXPECT_TRUE(db.Cards().DeleteCardBySerial(100));
    EXPECT_EQ(Scalar("SELECT count(*) FROM Cards"), 1);
    EXPECT_EQ(Scalar("SELECT SERIAL FROM Cards"), 200);
}

// Each write refused at each of its steps: the register is unchanged, no transaction stays
// open, and the store shows no box: telling the operator is its callers' part.
TEST_P(ProfileDatabaseTest, FailedWritesRollBack) {
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 100, 4096), 0);
    // A store call together with the statement it ends up running. run turns the different answers
    // into one: true means the write went through, be it 0 from InsertCard, an id above 0 from
    // AddProfile or Done() from DeleteProfile.
    struct Write {
        const char* verb;  // of its statement
        const char* table;
        std::function<bool()> run;
    };
    const std::vector<Write> writes{
        {"INSERT", "Cards", [&] { return db.Cards().InsertCard(2, 0, 300, 5000) == 0; }},
        {"INSERT", "Profiles",
         [&] { return db.Profiles().AddProfile("X", 1, "p", 1, 2, 2, 1, 0, 0, 0) > 0; }},
        {"UPDATE", "Cards", [&] { return db.Cards().UpdateCard(5, 100, 1); }},
        {"DELETE", "Cards", [&] { return db.Cards().DeleteCardBySerial(100); }},
        {"DELETE", "Profiles", [&] { return db.Profiles().DeleteProfile(1).Done(); }},
    };
    // Packs the state into one number so that a single comparison covers it. One card of profile 2
    // with number 4096 gives 1000000 + 2000 + 4096 = 1006096, and two profiles add 2000000000000.
    // coalesce is needed because sum over no rows is NULL.
    const auto snapshot = [&] {
        return Scalar(
                   "SELECT count(*) * 1000000 + coalesce(sum(PROF_ID), 0) * 1000 + "
                   "coalesce(sum(CARD_NUM), 0) FROM Cards") +
               Scalar("SELECT count(*) FROM Profiles") * 1000000000000;
    };
    const std::int64_t before = snapshot();
    // Runs the writes a refusal stops, all of them without a verb.
    const auto refused = [&](const char* verb, const char* table) {
        SCOPED_TRACE(std::string(verb) + " " + (table ? table : ""));
        for (const Write& write : writes) {
            if (table && (qstrcmp(write.verb, verb) != 0 || qstrcmp(write.table, table) != 0)) {
                continue;
            }
            EXPECT_FALSE(write.run());
        }
        EXPECT_FALSE(db.connection().InTransaction());
        EXPECT_EQ(snapshot(), before);
    };
    for (const Write& write : writes) {
        // The refusal lasts for one turn of the loop, so the next write meets only its own.
        WriteRefusal refusal(reg, db, write.verb, write.table);
        refused(write.verb, write.table);
    }
    {
        // A refused COMMIT comes after the statement has already run, so here the rollback must
        // undo a change really made.
        WriteRefusal refusal(reg, db, "COMMIT");
        refused("COMMIT", nullptr);
    }
    // With BEGIN refused, no write may run on outside a transaction, where SQLite would commit it
    // at once.
    if (OnSqlite()) {
        StatementRefusal refusal(db, SQLITE_TRANSACTION, "BEGIN");
        refused("BEGIN", nullptr);
    }
}

TEST_F(StoreFixture, LockedFileFailsWritesWithoutLoss) {
    Open();
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 100, 4096), 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Path()).constData(), &other), SQLITE_OK);
    // An exclusive lock stops the other connection from reading as well, which is why
    // NextCardNumber fails below along with the writes.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(db.Cards().InsertCard(2, 0, 200, 4097), -1);
    EXPECT_FALSE(db.Cards().DeleteCardBySerial(100));
    // This call has no return value set aside for failure, so it throws where InsertCard gives -1
    // and DeleteCardBySerial gives false.
    EXPECT_THROW(db.Cards().NextCardNumber(), StoreError);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Scalar("SELECT count(*) FROM Cards"), 1);
    // Card 4096 is still there and the refused 4097 left no trace, so 4097 is again the next
    // number.
    EXPECT_EQ(db.Cards().NextCardNumber(), 4097);
}

TEST_P(ProfileDatabaseTest, LoadKeepsProfilesBeforeABadKeyDataRow) {
    // Six items, the second not a number, scrambled with the installation's key.
    QByteArray hex =
        ScrambleText("1:NOTHEX:0:1:0:pw", testing::TestStoreSettings().keyDataScrambleKey);
    StoreStatement(AsOwner(), "UPDATE Profiles SET KEYDATA = ?1 WHERE ID_PROF = 2")
        .Bind(1, hex)
        .Execute();
    TSecProfileList list;
    // Profiles are read in id order, so profile 1 is already in the list when the key data of
    // profile 2 throw. A caller that catches the error keeps what was loaded before it.
    EXPECT_THROW(db.Profiles().LoadProfiles(list), ConversionError);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.ProfileAt(0)->Id(), 1);
}

TEST_P(ProfileDatabaseTest, EmptyProfilesTableLoadsNothing) {
    Exec("DELETE FROM Profiles");
    TSecProfileList list;
    // False means that there was nothing to load; an error would have been thrown.
    EXPECT_FALSE(db.Profiles().LoadProfiles(list));
    EXPECT_EQ(list.Count(), 0);
}

TEST_P(ProfileDatabaseTest, WorkerThreadAndUiThreadShareTheConnection) {
    std::atomic<bool> failed{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            // An exception that left the thread function would end the whole test program, so each
            // one is caught and turned into the flag. The flag is atomic because the two threads
            // share it.
            try {
                if (db.Cards().NextCardNumber() < 4096) {
                    failed = true;
                }
            } catch (...) {
                failed = true;
            }
        }
    });
    for (int i = 0; i < 50; ++i) {
        // Asking for the number and storing it are two separate calls. This holds here because the
        // worker only reads, so nothing can take the number in between.
        ASSERT_EQ(db.Cards().InsertCard(2, 0, i, db.Cards().NextCardNumber()), 0);
    }
    worker.join();
    EXPECT_FALSE(failed);
    // The 50 inserts took 4096 to 4145 without a gap or a repeat, which leaves 4146.
    EXPECT_EQ(db.Cards().NextCardNumber(), 4096 + 50);
}

// TEST_P bodies run only for the parameters their suite is instantiated with, so without this line
// the tests on ProfileDatabaseTest would not run.
VANTEL_ON_BOTH_BACKENDS(ProfileDatabaseTest);

}  // namespace
}  // namespace vantel
