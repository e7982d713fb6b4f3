#include "store/list_views.h"

#include "store/card_id_lists.h"
#include "store/card_search.h"
#include "store/date_text.h"
#include "store/key_data.h"
#include "store/store_error.h"
#include "tests/support/register_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace vantel {
namespace {

using testing::RegisterFixture;

class ListViewsFixture : public RegisterFixture {
protected:
    QStringList serialFailures;  // what the page tells of serials that do not convert
    void SetUp() override {
        RegisterFixture::SetUp();
        if (!IsSkipped()) {
            Open();
        }
    }

    void SetKeyData(std::int32_t id, const QByteArray& plain) {
        StoreStatement(AsOwner(), "UPDATE Profiles SET KEYDATA = ?1 WHERE ID_PROF = ?2")
            .Bind(1, ScrambleText(plain, testing::TestStoreSettings().keyDataScrambleKey))
            .Bind(2, std::int64_t{id})
            .Execute();
    }
    // A card row with the texts as an older program or another tool may have left them; on
    // PostgreSQL the texts must read as the columns' types.
    void InsertRawCard(std::int64_t profileId, const char* date, const char* serial,
                       const char* number, std::int64_t master = 0) {
        StoreStatement(db.connection(),
                       "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)")
            .Bind(1, profileId)
            .Bind(2, QByteArray(date))
            .Bind(3, QByteArray(serial))
            .Bind(4, QByteArray(number))
            .Bind(5, master)
            .Execute();
    }
};

// The cards page's lines, as the view reads them once the fill has listed the cards.
struct ListedCards {
    bool any = false;
    std::vector<CardLine> lines;
};

ListedCards FillAndRead(TProfileDatabase& db, QStringList& serialFailures) {
    CardIds ids;
    ListedCards listed;
    listed.any = FillCardsView(db, ids, serialFailures);
    listed.lines = ReadCardLines(db, ids);
    return listed;
}

bool IsAboutNow(double dayCount) {
    return std::abs(dayCount - NowDayCount()) < 1.0 / 24;
}

// Texts in the integer columns, which only SQLite's loosely typed file can hold.
class SqliteListViews : public ListViewsFixture {};

TEST_P(ListViewsFixture, ProfilesOfANewDatabase) {
    std::vector<ProfileRow> rows;
    ASSERT_TRUE(FillProfilesView(db, rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].caption, QStringLiteral("Пустой"));
    EXPECT_EQ(rows[0].prevCaption, QString());
    EXPECT_EQ(rows[1].caption, QStringLiteral("Транспортный"));
    EXPECT_EQ(rows[1].prevCaption, QStringLiteral("Пустой"));
    for (const ProfileRow& row : rows) {
        EXPECT_EQ(row.sector, 1);
        EXPECT_FALSE(row.useOrigCardId);
        EXPECT_TRUE(row.isProtected);
        EXPECT_TRUE(IsAboutNow(row.modifDate));
    }
}

TEST_P(ListViewsFixture, ProfileRowsFollowTheirStoredValues) {
    // Based on a profile that is later deleted: no base shows.
    ASSERT_EQ(db.Profiles().AddProfile("Gone", 7, "pw", 1, 2, 2, 1, 3, 1, 0), 3);
    ASSERT_EQ(db.Profiles().AddProfile("Orphan", 12, "pw", 1, 2, 3, 1, 3, 1, 0), 4);
    ASSERT_TRUE(db.Profiles().DeleteProfile(3));
    ASSERT_EQ(db.Profiles().AddProfile("Broken", 3, "pw", 1, 2, 2, 1, 3, 0, 1), 5);
    AsOwner().Execute("UPDATE Profiles SET MODIF_DATE = 'yesterday' WHERE ID_PROF = 1");
    // Key-data texts that do not parse keep the sector of the row before, 1 on the first row.
    AsOwner().Execute("UPDATE Profiles SET KEYDATA = 'ZZ' WHERE ID_PROF = 1");
    SetKeyData(2, "5:FFFFFFFFFFFF:FFFFFFFFFFFF:1:FFFFFFFFFFFF:pw");
    AsOwner().Execute("UPDATE Profiles SET KEYDATA = '' WHERE CAPTION = 'Broken'");

    std::vector<ProfileRow> rows;
    ASSERT_TRUE(FillProfilesView(db, rows));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(IsAboutNow(rows[0].modifDate));
    EXPECT_EQ(rows[0].sector, 1);
    EXPECT_EQ(rows[1].sector, 5);
    EXPECT_EQ(rows[2].caption, QStringLiteral("Orphan"));
    EXPECT_EQ(rows[2].prevCaption, QString());
    EXPECT_EQ(rows[2].sector, 12);
    EXPECT_TRUE(rows[2].useOrigCardId && !rows[2].isProtected);
    EXPECT_EQ(rows[3].caption, QStringLiteral("Broken"));
    EXPECT_EQ(rows[3].prevCaption, QStringLiteral("Транспортный"));
    EXPECT_EQ(rows[3].sector, 12);
    EXPECT_TRUE(!rows[3].useOrigCardId && rows[3].isProtected);
}

TEST_P(ListViewsFixture, BadKeyDataEndsTheProfileFillAfterTheRowsBefore) {
    SetKeyData(2, "1:NOTHEX:0:1:0:pw");
    std::vector<ProfileRow> rows;
    EXPECT_THROW(FillProfilesView(db, rows), ConversionError);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].caption, QStringLiteral("Пустой"));
    // The connection is free again afterwards.
    EXPECT_EQ(db.Cards().NextCardNumber(), 4096);
}

TEST_P(ListViewsFixture, EmptyTablesGiveNoRows) {
    std::vector<ProfileRow> profiles;
    CardIds cards;
    EXPECT_FALSE(FillCardsView(db, cards, serialFailures));
    EXPECT_TRUE(cards.empty());
    Exec("DELETE FROM Profiles");
    EXPECT_FALSE(FillProfilesView(db, profiles));
    EXPECT_TRUE(profiles.empty());
}

TEST_P(ListViewsFixture, CardsKeepTheirValuesAndSkipDeletedProfiles) {
    ASSERT_EQ(db.Profiles().AddProfile("Office", 4, "pw", 1, 2, 2, 1, 3, 0, 0), 3);
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 3283263748, 4096), 0);
    ASSERT_EQ(db.Cards().InsertCard(3, 1, 0x04112233445566, 0), 0);
    ASSERT_EQ(db.Cards().InsertCard(2, 0, -5, 0xFFFFFFFF), 0);
    ASSERT_TRUE(db.Profiles().DeleteProfile(3));
    ASSERT_EQ(db.Cards().InsertCard(1, 1, 77, 4097), 0);

    const auto [any, cards] = FillAndRead(db, serialFailures);
    ASSERT_TRUE(any);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].caption, QStringLiteral("Транспортный"));
    EXPECT_EQ(cards[0].serial, 3283263748);
    EXPECT_EQ(cards[0].number, 4096u);
    EXPECT_FALSE(cards[0].master);
    EXPECT_TRUE(IsAboutNow(cards[0].date));
    EXPECT_EQ(cards[1].serial, -5);
    EXPECT_EQ(cards[1].number, 0xFFFFFFFFu);
    EXPECT_EQ(cards[2].caption, QStringLiteral("Пустой"));
    EXPECT_TRUE(cards[2].master);
    for (const CardLine& card : cards) {
        EXPECT_FALSE(card.gone || card.profileGone);
    }
    EXPECT_TRUE(serialFailures.isEmpty());
}

// Ids an import or another tool chose, as far apart as the column allows.
TEST_P(ListViewsFixture, CardIdsAtTheEndsOfTheRangeAreListedInOrder) {
    const std::int64_t ids[] = {std::numeric_limits<std::int64_t>::max(), 7,
                                std::numeric_limits<std::int64_t>::min()};
    for (const std::int64_t id : ids) {
        StoreStatement(AsOwner(),
                       "INSERT INTO Cards(ID_CARD, PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                       "VALUES (?1, 1 + ?1 % 2, '46000,5', 1, 4096, 0)")
            .Bind(1, id)
            .Execute();
    }
    CardIds listed;
    EXPECT_TRUE(FillCardsView(db, listed, serialFailures));
    EXPECT_EQ(listed, (CardIds{ids[2], ids[1], ids[0]}));
}

// Read in parts of any size, the list is the one read at once, in ID_CARD order across the
// profiles: from the profile index and by walking the cards, up to a last id, with ids at the
// ends of the range. A card written while the list is read leaves the list in order.
TEST_P(ListViewsFixture, ListingInPartsGivesTheWholeListInOrder) {
    ASSERT_EQ(db.Profiles().AddProfile("Склад", 4, "pw", 1, 2, 2, 1, 3, 0, 0), 3);
    for (const std::int64_t id :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        StoreStatement(AsOwner(),
                       "INSERT INTO Cards(ID_CARD, PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                       "VALUES (?1, 3, '46000,5', 1, 4096, 0)")
            .Bind(1, id)
            .Execute();
    }
    {
        StoreTransaction together(db.connection());
        for (int i = 0; i < 700; ++i) {
            // A run of one profile, then the three in turn.
            InsertRawCard(i < 300 ? 3 : 1 + i % 3, "46000,5", "1",
                          QByteArray::number(4096 + i).constData());
        }
        together.Commit();
    }
    const std::vector<std::int64_t> profiles{1, 3};
    CardIds expected;
    StoreStatement all(db.connection(),
                       "SELECT ID_CARD FROM Cards WHERE PROF_ID IN (1, 3) ORDER BY ID_CARD");
    while (all.Step()) {
        expected.push_back(all.Int(0));
    }
    all.Reset();
    ASSERT_EQ(expected.size(), 2u + 300u + 267u);

    const auto inParts = [&](std::size_t part, std::int64_t last) {
        CardIdListing listing(profiles, last);
        CardIds ids;
        while (!listing.Done()) {
            const std::size_t before = ids.size();
            listing.ReadNext(db.connection(), part, ids);
            EXPECT_LE(ids.size() - before, part);
        }
        return ids;
    };
    const auto expectParts = [&] {
        for (const std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{256},
                                       std::numeric_limits<std::size_t>::max()}) {
            EXPECT_EQ(inParts(part, std::numeric_limits<std::int64_t>::max()), expected) << part;
        }
        EXPECT_EQ(inParts(30, expected[100]), CardIds(expected.begin(), expected.begin() + 101));
        EXPECT_EQ(CardsOfProfiles(db.connection(), profiles), expected);
    };
    expectParts();

    CardIdListing listing(profiles);
    CardIds ids;
    listing.ReadNext(db.connection(), 5, ids);
    InsertRawCard(1, "46000,5", "1", "1");
    while (!listing.Done()) {
        listing.ReadNext(db.connection(), 100, ids);
    }
    // Listed or not, it leaves the others as they were, each once and in order.
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end());
    EXPECT_TRUE(std::ranges::includes(ids, expected));
    StoreStatement(AsOwner(), "DELETE FROM Cards WHERE CARD_NUM = 1").Execute();

    AsOwner().Execute("DROP INDEX CardsProfile");
    expectParts();
}

TEST_P(ListViewsFixture, CardNumbersShowTheirLow32Bits) {
    struct Case {
        const char* stored;
        std::uint32_t shown;
    };
    const Case cases[] = {{"0", 0},
                          {"4096", 4096},
                          {"2147483647", 0x7FFFFFFF},
                          {"2147483648", 0x80000000},
                          {"4294967295", 0xFFFFFFFF},
                          {"-2147483648", 0x80000000},
                          {"-1", 0xFFFFFFFF},
                          {"+12", 12}};
    for (const Case& c : cases) {
        InsertRawCard(2, "45000", "1", c.stored);
    }
    const auto [any, cards] = FillAndRead(db, serialFailures);
    ASSERT_TRUE(any);
    ASSERT_EQ(cards.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cards[i].number, cases[i].shown) << cases[i].stored;
    }
}

TEST_P(SqliteListViews, BadSerialIsToldOnceAndTheFillGoesOn) {
    struct Case {
        const char* stored;
        std::int64_t value;
        bool told;
    };
    const Case cases[] = {{"12AB", 12, true},
                          {"-34x5", -34, true},
                          {"", 0, true},
                          {"x", 0, true},
                          {"9223372036854775807", INT64_MAX, false},
                          {"-9223372036854775808", INT64_MIN, false},
                          {"12345678901234567890x", 1234567890123456789, true},
                          {"56", 56, false}};
    for (const Case& c : cases) {
        InsertRawCard(2, "45000,5", c.stored, "4096");
    }
    const auto [any, cards] = FillAndRead(db, serialFailures);
    ASSERT_TRUE(any);
    ASSERT_EQ(cards.size(), std::size(cases));
    QStringList expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cards[i].serial, cases[i].value) << cases[i].stored;
        if (cases[i].told) {
            expected.append(QStringLiteral("Error card serial conversion (%1)")
                                .arg(QString::fromLatin1(cases[i].stored)));
        }
    }
    EXPECT_EQ(serialFailures.join('|').toStdString(), expected.join('|').toStdString());
}

// A file's dates read under the station's separator; a shared register's read either, since its
// stations may differ.
TEST_P(ListViewsFixture, CardDatesReadUnderTheRegionalSeparator) {
    struct Case {
        const char* stored;
        double date;  // 0: the current moment
    };
    const bool shared = GetParam() == StoreBackend::PostgreSql;
    const Case cases[] = {{"45000,5", 45000.5}, {"45000", 45000}, {" 45000,25 ", 45000.25},
                          {"-1,5", -1.5},       {"4,5E4", 45000}, {"45000.5", shared ? 45000.5 : 0},
                          {"45000,5,1", 0},     {"", 0},          {",", 0}};
    for (const Case& c : cases) {
        InsertRawCard(2, c.stored, "1", "1");
    }
    RegionalSettings russian;
    russian.decimalSeparator = QLatin1Char(',');
    db.SetRegionalSettings(russian);
    const auto [any, cards] = FillAndRead(db, serialFailures);
    ASSERT_TRUE(any);
    ASSERT_EQ(cards.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].date != 0) {
            EXPECT_EQ(cards[i].date, cases[i].date) << cases[i].stored;
        } else {
            EXPECT_TRUE(IsAboutNow(cards[i].date)) << cases[i].stored;
        }
    }
}

TEST_P(SqliteListViews, CardFillFailuresKeepTheRowsBefore) {
    InsertRawCard(2, "45000", "12AB", "1");
    InsertRawCard(2, "45000", "2", "4096");
    InsertRawCard(2, "45000", "3", "not a number");
    InsertRawCard(2, "45000", "4", "4098");
    CardIds ids;
    EXPECT_THROW(FillCardsView(db, ids, serialFailures), ConversionError);
    const std::vector<CardLine> cards = ReadCardLines(db, ids);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].serial, 2);
    // The message of the row before the failure is still told.
    EXPECT_EQ(serialFailures, QStringList{"Error card serial conversion (12AB)"});

    Exec("DROP TABLE Cards");
    CardIds none;
    EXPECT_THROW(FillCardsView(db, none, serialFailures), StoreError);
    EXPECT_TRUE(none.empty());
}

// A file that could not take the indexes (read-only, say) lists and finds the same cards, by
// reading the table itself; so does a server register made with the older profile index, on
// PROF_ID alone.
TEST_P(ListViewsFixture, ListAndSearchNeedNoIndexToBeRight) {
    ASSERT_EQ(db.Profiles().AddProfile("Склад", 4, "pw", 1, 2, 2, 1, 3, 0, 0), 3);
    ASSERT_EQ(db.Profiles().AddProfile("Gone", 5, "pw", 1, 2, 2, 1, 3, 0, 0), 4);
    for (int i = 0; i < 40; ++i) {
        const QByteArray date = QByteArray::number(46000 + i % 4) + ",5";
        const QByteArray serial =
            i == 6 && OnSqlite() ? QByteArray("12AB") : QByteArray::number(1000 + i);
        InsertRawCard(1 + i % 4, date.constData(), serial.constData(),
                      QByteArray::number(4096 + i).constData());
    }
    ASSERT_TRUE(db.Profiles().DeleteProfile(4));
    const CardSearch searches[] = {
        {"склад", {}, {}},
        {"0x1003", {}, {}},
        {"1010", {}, {}},
        {"", QDate(2025, 12, 10), QDate(2025, 12, 11)},
        {"", {}, QDate(2025, 12, 9)},
    };
    const auto listAndFind = [&] {
        std::vector<CardIds> found(1);
        EXPECT_TRUE(FillCardsView(db, found[0], serialFailures));
        for (const CardSearch& search : searches) {
            found.push_back(FindCards(db, search));
        }
        return found;
    };
    const std::vector<CardIds> indexed = listAndFind();
    EXPECT_EQ(indexed[0].size(), 30u);  // the deleted profile's cards are left out
    EXPECT_EQ(indexed[1].size(), 10u);  // Склад
    EXPECT_EQ(indexed[2].size(), 1u);   // number 0x1003
    EXPECT_EQ(indexed[3].size(), 2u);   // serial 1010, number 0x1010
    EXPECT_EQ(indexed[4].size(), 20u);  // two days, all profiles
    EXPECT_EQ(indexed[5].size(), 10u);
    if (!OnSqlite()) {
        AsOwner().Execute("DROP INDEX CardsProfile");
        AsOwner().Execute("CREATE INDEX CardsProfile ON Cards (PROF_ID)");
        EXPECT_EQ(listAndFind(), indexed);
    }
    AsOwner().Execute("DROP INDEX CardsProfile");
    AsOwner().Execute("DROP INDEX CardsDay");
    AsOwner().Execute("DROP INDEX IF EXISTS CardsOddValues");
    EXPECT_EQ(listAndFind(), indexed);
    EXPECT_EQ(serialFailures, QStringList(OnSqlite() ? 2 : 0,
                                          QStringLiteral("Error card serial conversion (12AB)")));
}

VANTEL_ON_BOTH_BACKENDS(ListViewsFixture);
INSTANTIATE_TEST_SUITE_P(File, SqliteListViews, ::testing::Values(StoreBackend::Sqlite),
                         testing::BackendName);

}  // namespace
}  // namespace vantel
