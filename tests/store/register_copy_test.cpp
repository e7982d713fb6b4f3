// A register file copied into an empty shared register: ids, values and keys as they were, the
// copy checked, and every refusal leaving the target as it was.
#include "store/register_copy.h"
#include "store/register_rows.h"
#include "store/sealed_key_data.h"
#include "store/sqlite_connection.h"
#include "tests/support/profile_key_data.h"
#include "tests/support/register_fixture.h"

#include <QFile>

namespace vantel::testing {
namespace {

constexpr int kManyCards = 100000;

// Every row of a table as text, with the key data in their opened plain form.
std::vector<QByteArrayList> TableRows(StoreConnection& c, const RegisterTable& table) {
    std::vector<QByteArrayList> rows;
    // The two lists are later compared place by place, so this query has to return the rows of a
    // file and of a server in the same order.
    const QByteArray select = SelectRowsText(table);
    StoreStatement q(c, select.constData());
    while (q.Step()) {
        QByteArrayList row;
        for (int i = 0; i < static_cast<int>(table.columns.size()); ++i) {
            // NULL is spelled out so that a NULL that arrived as empty text counts as a
            // difference.
            QByteArray value = q.IsNull(i) ? QByteArray("NULL") : q.Text(i);
            // The same keys are stored as different text in a file and on the server. The column
            // therefore gets one fixed word on both sides, and the keys themselves are compared
            // through TargetKeys and sourceKeys.
            if (table.columns[i].kind == RegisterTable::Kind::KeyData) {
                value = "present";  // compared as the profiles read them
            }
            row.append(value);
        }
        rows.push_back(row);
    }
    return rows;
}

// Adds up all four tables: 0 means that each one is empty, and 1 that a single planted row is all
// there is.
std::int64_t RowsIn(StoreConnection& c) {
    std::int64_t rows = 0;
    for (const char* table : {"Profiles", "Cards", "CardClaims", "CardJournal"}) {
        rows += Scalar(c, (QByteArray("SELECT count(*) FROM ") + table).constData());
    }
    return rows;
}

// Gives each test a source file and an empty shared register. Tests fill the source with
// MakeSource, alter it past the store with ExecSource, then run Copy and look at the target
// through owner or as a station would.
class RegisterCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!target.Available()) {
            GTEST_SKIP() << "no private PostgreSQL cluster (VANTEL_TEST_POSTGRES)";
        }
        owner = target.Owner();
    }
    // A register file with the built-in profiles and one more, in the given key-data form.
    void MakeSource(KeyDataForm form = KeyDataForm::Scrambled) {
        StoreSettings settings = TestStoreSettings();
        settings.keyDataForm = form;
        TProfileDatabase file(settings);
        file.OpenProfileDatabase(source.Path());
        // The two built-in profiles hold ids 1 and 2, so the added one must get 3; later cases
        // address it by that id.
        ASSERT_EQ(
            file.Profiles().AddProfile(QStringLiteral("Склад"), 7, QStringLiteral("пароль"),
                                       0x0123456789AB, 0xBA9876543210, 2, 1, 0xB1B2B3B4B5B6, 0, 0),
            3);
        sourceKeys = KeyDataOfProfiles(file);
    }
    void ExecSource(const char* sql) { SqliteConnection(source.Path(), false).Execute(sql); }
    // Copies through the owner's connection unless another is passed, as the test of the operator
    // role does.
    std::vector<CopiedTable> Copy(PgConnection* into = nullptr) {
        return CopyRegister(source.Path(), into ? *into : *owner,
                            TestStoreSettings().keyDataScrambleKey);
    }
    // What a station of the shared register reads as its profiles' keys.
    std::map<std::int32_t, QByteArray> TargetKeys() {
        TProfileDatabase station(target.Settings());
        station.OpenProfileDatabase({});
        return KeyDataOfProfiles(station);
    }
    void ExpectTargetEmpty() {
        EXPECT_EQ(RowsIn(*owner), 0);
        // PostgreSQL does not take back a sequence change on rollback, so empty tables alone would
        // not prove that the target is untouched. A new sequence shows 1 here.
        EXPECT_EQ(Scalar(*owner, "SELECT last_value FROM cards_id_card_seq"), 1);
    }

    TestRegister source{StoreBackend::Sqlite};
    TestRegister target{StoreBackend::PostgreSql};
    // Declared after target and so destroyed before it: the connection closes while its register
    // still exists.
    std::unique_ptr<PgConnection> owner;
    std::map<std::int32_t, QByteArray> sourceKeys;
};

TEST_F(RegisterCopyTest, AHundredThousandCardsArriveAsStoredAndTheIdsContinue) {
    MakeSource();
    {
        SqliteConnection file(source.Path(), false);
        // One transaction holds all the inserts. Without it SQLite would commit each of the 100000
        // rows separately, which is very slow.
        StoreTransaction transaction(file);
        StoreStatement card(file,
                            "INSERT INTO Cards (ID_CARD, CARD_DATE, PROF_ID, SERIAL, CARD_NUM, "
                            "MASTER) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        for (std::int64_t i = 1; i <= kManyCards; ++i) {
            // Gaps in the ids, negative 32-bit numbers, NULLs, dates in both separators.
            card.Bind(1, i * 3).Bind(3, 1 + i % 3).Bind(4, 0x10000000 + i);
            // For example, i = 10 stores the date 46000.25, the number 4106 and MASTER 1, while i
            // = 11 stores 46000,5 and -11. When i is a multiple of 7, these three columns are not
            // bound.
            if (i % 7 != 0) {
                card.Bind(2, i % 2 ? QByteArray("46000,5") : QByteArray("46000.25"));
                card.Bind(5, i % 11 ? 4096 + i : -i).Bind(6, std::int64_t{i % 5 == 0});
            }
            card.Execute();
            card.Reset();
        }
        // Serial 268435457 is 0x10000001, the first card's. The other values try what a copy could
        // easily alter: NULLs, a negative sector, Cyrillic text and a line break inside a text.
        file.Execute(
            "INSERT INTO CardClaims (CARD_NUM, SERIAL, SECTOR, CLAIM_DATE, STATION) VALUES "
            "(5000, NULL, -1, '46000,1', 'host/user'), (5001, 268435457, 2, NULL, 'кто-то')");
        file.Execute(
            "INSERT INTO CardJournal VALUES (7, '46000,1', 'user', 'host', 'write', 1, 'Пустой', "
            "NULL, NULL, 268435457, 4097, 'ok'), (9, NULL, NULL, NULL, 'read', NULL, NULL, 3, "
            "'Склад', NULL, NULL, 'многострочный\nтекст')");
        transaction.Commit();
    }
    const auto tables = Copy();
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[1].table, QStringLiteral("Cards"));
    EXPECT_EQ(tables[1].rows, kManyCards);

    SqliteConnection file(source.Path(), false, true);
    for (const RegisterTable& table : RegisterTables()) {
        const auto copied = TableRows(*owner, table);
        const auto stored = TableRows(file, table);
        // The sizes come first so that a failure states both counts. The rows go through
        // EXPECT_TRUE, which does not print the lists themselves.
        EXPECT_EQ(copied.size(), stored.size()) << table.name;
        EXPECT_TRUE(copied == stored) << table.name;
    }
    EXPECT_EQ(Scalar(*owner, "SELECT count(*) FROM Profiles WHERE KEYDATA NOT LIKE 'S1:%'"), 0);
    EXPECT_EQ(TargetKeys(), sourceKeys);

    // A station's next rows follow the copied ids rather than colliding with them.
    PgConnection station(target.Connection());
    // No id is given, so the server's sequence supplies it. Serial 30583 lies below those of the
    // copied cards, so the query that follows finds this row alone.
    station.Execute("INSERT INTO Cards (SERIAL, CARD_NUM) VALUES (30583, 4096)");
    station.Execute("INSERT INTO CardJournal (OPERATION) VALUES ('read')");
    // The copied ids are multiples of 3 up to 300000, so the next is 300001. The journal's highest
    // copied id was 9, so its next is 10.
    EXPECT_EQ(Scalar(*owner, "SELECT ID_CARD FROM Cards WHERE SERIAL = 30583"), 3 * kManyCards + 1);
    EXPECT_EQ(Scalar(*owner, "SELECT max(ID_ENTRY) FROM CardJournal"), 10);
}

TEST_F(RegisterCopyTest, ScrambledAndSealedKeyDataBothArriveSealedWithTheSameKeys) {
    for (const KeyDataForm form : {KeyDataForm::Scrambled, KeyDataForm::Sealed}) {
        // Each form gets its own file and server register, because a copy is accepted only into an
        // empty target.
        TestRegister file(StoreBackend::Sqlite);
        TestRegister into(StoreBackend::PostgreSql);
        StoreSettings settings = TestStoreSettings();
        settings.keyDataForm = form;
        TProfileDatabase db(settings);
        db.OpenProfileDatabase(file.Path());
        ASSERT_EQ(
            db.Profiles().AddProfile(QStringLiteral("Склад"), 7, QStringLiteral("пароль"),
                                     0x0123456789AB, 0xBA9876543210, 2, 1, 0xB1B2B3B4B5B6, 0, 0),
            3);
        const auto keys = KeyDataOfProfiles(db);
        // Confirms that the source really is in the form under test: all three profiles carry the
        // S1: mark when sealed, none when scrambled.
        EXPECT_EQ(
            Scalar(db.connection(), "SELECT count(*) FROM Profiles WHERE KEYDATA LIKE 'S1:%'"),
            form == KeyDataForm::Sealed ? 3 : 0);
        db.CloseProfileDatabase();

        const auto intoOwner = into.Owner();
        CopyRegister(file.Path(), *intoOwner, settings.keyDataScrambleKey);
        StoreStatement q(*intoOwner, "SELECT KEYDATA FROM Profiles");
        int rows = 0;
        while (q.Step()) {
            EXPECT_TRUE(IsSealedKeyData(q.Text(0)));
            ++rows;
        }
        EXPECT_EQ(rows, 3);
        TProfileDatabase station(into.Settings());
        station.OpenProfileDatabase({});
        EXPECT_EQ(KeyDataOfProfiles(station), keys);
    }
}

TEST_F(RegisterCopyTest, ATargetNotEmptyIsRefusedAndKeepsItsRow) {
    MakeSource();
    // Each table gets a row in turn while the other three are empty, so the refusal must look at
    // all four.
    for (const char* row : {"INSERT INTO Profiles (ID_PROF, CAPTION) VALUES (40, 'there')",
                            "INSERT INTO Cards (PROF_ID, SERIAL) VALUES (40, 1)",
                            "INSERT INTO CardClaims (CARD_NUM) VALUES (5000)",
                            "INSERT INTO CardJournal (OPERATION) VALUES ('read')"}) {
        owner->Execute(row);
        try {
            Copy();
            ADD_FAILURE() << row;
        } catch (const StoreError& e) {
            EXPECT_TRUE(QByteArray(e.what()).contains("not empty")) << e.what();
        }
        // One row in all means that the planted one is still there and that nothing from the file
        // was added.
        EXPECT_EQ(RowsIn(*owner), 1) << row;
        for (const char* table : {"Profiles", "Cards", "CardClaims", "CardJournal"}) {
            owner->Execute((QByteArray("DELETE FROM ") + table).constData());
        }
    }
}

TEST_F(RegisterCopyTest, WhatCannotGoAsStoredStopsTheCopyAndLeavesTheTargetEmpty) {
    struct Case {
        const char* damage;  // done to the source file
        const char* named;   // in the message
    };
    // SQLite keeps '12ab' and 4.5 in integer columns as they are, and 4294967296 is one more than
    // 32 bits can hold. Putting S1: before scrambled key data claims a form that the rest of the
    // text does not have. Each message must name the place or the reason, so that the operator can
    // find the row.
    const Case cases[] = {
        {"UPDATE Cards SET SERIAL = '12ab' WHERE ID_CARD = 2", "Cards row ID_CARD 2"},
        {"UPDATE Cards SET CARD_NUM = 4.5 WHERE ID_CARD = 1", "CARD_NUM"},
        {"INSERT INTO CardJournal (ID_ENTRY, SOURCE_PROF_ID) VALUES (3, 4294967296)",
         "CardJournal row ID_ENTRY 3"},
        {"UPDATE Profiles SET KEYDATA = '00FF00' WHERE ID_PROF = 3", "profile 3 \"Склад\""},
        {"UPDATE Profiles SET KEYDATA = 'S1:' || KEYDATA WHERE ID_PROF = 2", "profile 2"},
        {"DROP TABLE Cards", "not a readable Vantel register"},
    };
    for (const Case& c : cases) {
        // The last case left the file damaged, and MakeSource expects a new one, where the added
        // profile gets id 3.
        QFile::remove(source.Path());
        MakeSource();
        // These rows go in before the damage, which refers to ids 1 and 2. When only row 2 is
        // spoiled, row 1 is good and must still not remain in the target.
        ExecSource(
            "INSERT INTO Cards (ID_CARD, PROF_ID, SERIAL, CARD_NUM) VALUES (1, 1, 7, 4096), "
            "(2, 1, 8, 4097)");
        ExecSource(c.damage);
        try {
            Copy();
            ADD_FAILURE() << c.damage;
        } catch (const StoreError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.named)))
                << e.what();
        }
        ExpectTargetEmpty();
    }
}

TEST_F(RegisterCopyTest, ACopyThatDoesNotReadBackAsTheFileIsRolledBack) {
    MakeSource();
    ExecSource("INSERT INTO Cards (ID_CARD, CARD_DATE, PROF_ID) VALUES (1, '46000,5', 1)");
    // The server stores something else than it was given.
    owner->Execute(
        "CREATE FUNCTION vantel_change() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN NEW.CARD_DATE := '46001,5'; RETURN NEW; END$$");
    // A BEFORE INSERT trigger alters the row without any error, so the insert seems to succeed.
    // Only reading it back shows 46001,5 where the file has 46000,5.
    owner->Execute(
        "CREATE TRIGGER vantel_change BEFORE INSERT ON Cards FOR EACH ROW EXECUTE FUNCTION "
        "vantel_change()");
    try {
        Copy();
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_TRUE(QByteArray(e.what()).contains("table Cards")) << e.what();
    }
    ExpectTargetEmpty();
}

TEST_F(RegisterCopyTest, TheOperatorRoleMayNotSetTheSequencesAndIsToldToCopyAsTheOwner) {
    MakeSource();
    // This is the role stations work under: it may insert rows but not set the sequences. The copy
    // must fail as a whole, as rows without advanced sequences would make later inserts collide
    // with the copied ids.
    PgConnection operatorRole(target.Connection());
    try {
        Copy(&operatorRole);
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_TRUE(QByteArray(e.what()).contains("owner")) << e.what();
    }
    ExpectTargetEmpty();
}

}  // namespace
}  // namespace vantel::testing
