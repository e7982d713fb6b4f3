/*
 * Tests how FillProfilesPage() and FillCardsPage() put the register's profiles and cards into a
 * table view. A test writes rows through the store or by plain SQL, fills the view and reads
 * texts, widths and messages back. The first fill gives the view its model and later fills reuse
 * it, so a model tester is attached after a fill. TCardsModel reads card lines when they are asked
 * for and lists a big register from the event loop, so what a test sees depends on whether events
 * ran in between.
 */
#include "app/list_models.h"

#include "app/cards_export.h"
#include "store/card_search.h"
#include "store/key_data.h"
#include "store/store_error.h"
#include "tests/support/store_fixture.h"
#include "ui/message_service.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace vantel {
namespace {

// Keeps what would have been shown and answers OK at once, because a real modal box would wait for
// a click that never comes. Tests check the list both for what was said and for having stayed
// empty.
class BoxRecorder final : public MessageService {
public:
    QMessageBox::StandardButton Show(const Box& box) override {
        boxes.append(box);
        return QMessageBox::Ok;
    }
    QList<Box> boxes;
};

// Gives a test an open store, a view that has no model yet and an empty recorder. The regional
// settings are fixed so that the expected texts do not depend on the machine: the decimal comma is
// the one in the stored '45000,5', and the two formats turn that value into 15.03.2023 and
// 12:00:00.
class ListPagesFixture : public testing::StoreFixture {
protected:
    void SetUp() override {
        Open();
        RegionalSettings regional;
        regional.decimalSeparator = QLatin1Char(',');
        regional.shortDateFormat = QStringLiteral("dd.MM.yyyy");
        regional.longTimeFormat = QStringLiteral("HH:mm:ss");
        db.SetRegionalSettings(regional);
    }

    // Writes the row by SQL with serial and number bound as byte strings, so a test can store a
    // serial such as 12AB, which an integer parameter could not carry. The date is day 45000 and a
    // half counted from 30.12.1899, which is noon on 15.03.2023.
    void InsertRawCard(std::int64_t profileId, const char* serial, const char* number,
                       std::int64_t master = 0) {
        StoreStatement(db.connection(),
                       "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                       "VALUES (?1, '45000,5', ?2, ?3, ?4)")
            .Bind(1, profileId)
            .Bind(2, QByteArray(serial))
            .Bind(3, QByteArray(number))
            .Bind(4, master)
            .Execute();
    }

    static QStringList Headers(const QAbstractItemModel& model) {
        QStringList texts;
        for (int c = 0; c < model.columnCount(); ++c) {
            texts.append(model.headerData(c, Qt::Horizontal).toString());
        }
        return texts;
    }
    // Reads the display texts column by column. An invalid QVariant turns into an empty string
    // here, so a cell without data compares equal to "".
    static QStringList RowTexts(const QAbstractItemModel& model, int row) {
        QStringList texts;
        for (int c = 0; c < model.columnCount(); ++c) {
            texts.append(model.index(row, c).data().toString());
        }
        return texts;
    }
    static QList<int> Widths(const QTableView& view) {
        QList<int> widths;
        for (int c = 0; c < view.model()->columnCount(); ++c) {
            widths.append(view.columnWidth(c));
        }
        return widths;
    }

    QTableView view;
    BoxRecorder boxes;
};

// Checks the looks both pages share: a read-only grid, one whole row selected at a time, no
// sorting by a click on the header, rows lower than two lines of text. The model must have at
// least one row, since row 0 is asked for its resize mode and its second cell for its flags.
void ExpectListLooks(const QTableView& view) {
    EXPECT_TRUE(view.showGrid());
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(view.isSortingEnabled());
    EXPECT_FALSE(view.horizontalHeader()->sectionsClickable());
    EXPECT_TRUE(view.verticalHeader()->isHidden());
    EXPECT_EQ(view.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_LT(view.verticalHeader()->defaultSectionSize(), 2 * view.fontMetrics().height());
    const QModelIndex cell = view.model()->index(0, 1);
    EXPECT_FALSE(view.model()->flags(cell).testFlag(Qt::ItemIsEditable));
}

// A new database holds two profiles, the second based on the first. The tester needs a model, so
// it comes after the first fill; the second fill then runs under it, and the row count of 2 shows
// that the rows were replaced and not added to.
TEST_F(ListPagesFixture, ProfilesPageOfANewDatabase) {
    ASSERT_TRUE(FillProfilesPage(&view, db));
    QAbstractItemModel& model = *view.model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(FillProfilesPage(&view, db));

    EXPECT_EQ(Headers(model), (QStringList{"No.", "Название", "Основан на профиле", "Дата", "Время",
                                           "Сектор", "Ориг. ID", "R/O"}));
    ASSERT_EQ(model.rowCount(), 2);
    const QStringList first = RowTexts(model, 0);
    const QStringList second = RowTexts(model, 1);
    const QRegularExpression date(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$"));
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    // Only the form of date and time is checked, since the test does not fix the moment these rows
    // carry.
    for (const QStringList& row : {first, second}) {
        EXPECT_TRUE(date.match(row[3]).hasMatch()) << row[3].toStdString();
        EXPECT_TRUE(time.match(row[4]).hasMatch()) << row[4].toStdString();
    }
    // The rows are compared around the date and time in columns 3 and 4: mid(0, 3) is the part
    // before them, mid(5) the part after.
    EXPECT_EQ(first.mid(0, 3), (QStringList{"1", "Пустой", "----"}));
    EXPECT_EQ(first.mid(5), (QStringList{"1", "нет", "ДА"}));
    EXPECT_EQ(second.mid(0, 3), (QStringList{"2", "Транспортный", "Пустой"}));
    EXPECT_EQ(second.mid(5), (QStringList{"1", "нет", "ДА"}));

    ExpectListLooks(view);
    EXPECT_EQ(Widths(view), (QList<int>{30, 140, 140, 80, 80, 50, 65, 50}));
    // Reachable with the mouse, not with Tab.
    EXPECT_EQ(view.focusPolicy(), Qt::ClickFocus);
}

// Shows how stored integers become the texts of a card line, for ordinary values and for the ends
// of their ranges. The profile added first must get ID 3, after the two of a new database, because
// the rows below refer to it by that number.
TEST_F(ListPagesFixture, CardsPageTexts) {
    ASSERT_EQ(db.Profiles().AddProfile("Office", 4, "pw", 1, 2, 2, 1, 3, 0, 0), 3);
    struct Case {
        const char* serial;
        const char* number;
        const char* serialText;
        const char* numberText;
    };
    // Both texts are hexadecimal, padded to fourteen digits, and a longer value is not cut: serial
    // -1 shows all sixteen digits of its 64 bits. Card numbers show as 32 bits without a sign, so
    // -2147483648 and 2147483648 both end in 80000000.
    const Case cases[] = {
        {"3283263748", "4096", "0x000000C3B2A104", "0x00000000001000"},     // UID 04 A1 B2 C3
        {"1164449161717862", "0", "0x04230F72A4A866", "0x00000000000000"},  // a 7-byte UID
        {"-1", "4294967295", "0xFFFFFFFFFFFFFFFF", "0x000000FFFFFFFF"},
        {"1", "-2147483648", "0x00000000000001", "0x00000080000000"},
        {"0", "2147483648", "0x00000000000000", "0x00000080000000"},
    };
    for (const Case& c : cases) {
        InsertRawCard(3, c.serial, c.number, 1);
    }
    // A sixth card, of another profile and without the master mark, makes the name and the last
    // column differ from the rows above.
    InsertRawCard(2, "5", "4097", 0);

    ASSERT_TRUE(FillCardsPage(&view, db, boxes));
    QAbstractItemModel& model = *view.model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(FillCardsPage(&view, db, boxes));

    EXPECT_EQ(Headers(model), (QStringList{"No.", "Профиль", "Дата", "Время", "Серийный номер",
                                           "Номер карты", "Мастер"}));
    ASSERT_EQ(model.rowCount(), static_cast<int>(std::size(cases)) + 1);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(RowTexts(model, i), (QStringList{QString::number(i + 1), "Office", "15.03.2023",
                                                   "12:00:00", c.serialText, c.numberText, "ДА"}))
            << c.serial << " " << c.number;
    }
    EXPECT_EQ(RowTexts(model, 5), (QStringList{"6", "Транспортный", "15.03.2023", "12:00:00",
                                               "0x00000000000005", "0x00000000001001", "нет"}));
    EXPECT_TRUE(boxes.boxes.isEmpty());

    ExpectListLooks(view);
    EXPECT_EQ(Widths(view), (QList<int>{30, 150, 70, 60, 140, 140, 50}));
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
    // Drawing the view into a pixmap runs the painting of cells and headers, which the checks on
    // the model alone do not reach.
    view.resize(700, 300);
    EXPECT_FALSE(view.grab().isNull());
}

// A day number outside the calendar leaves date and time blank, and the fill goes on to the next
// card without a message.
TEST_F(ListPagesFixture, DatesOutsideTheCalendarShowEmpty) {
    // 2958465 is 31.12.9999, so 2958466 is the first day past the end, and -693594 is the day
    // before 01.01.0001. The two huge values would not fit an integer day count at all. The last
    // text is the counterpart: the latest day that still shows, at noon.
    const char* const texts[] = {"1e300", "-1e300", "2958466", "-693594", "2958465,5"};
    for (const char* text : texts) {
        StoreStatement(db.connection(),
                       "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                       "VALUES (2, ?1, 1, 4096, 0)")
            .Bind(1, QByteArray(text))
            .Execute();
    }
    ASSERT_TRUE(FillCardsPage(&view, db, boxes));
    ASSERT_EQ(view.model()->rowCount(), 5);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(RowTexts(*view.model(), row).mid(2, 2), (QStringList{"", ""})) << texts[row];
    }
    EXPECT_EQ(RowTexts(*view.model(), 4).mid(2, 2), (QStringList{"31.12.9999", "12:00:00"}));
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

// A serial that is not a whole number costs one message but not the row. The digits ahead of the
// first letter are used, so 12AB shows as 12, which is 0C in hexadecimal, and the line keeps its
// number 2 so that the next one is still 3.
TEST_F(ListPagesFixture, BadSerialShowsOnePlainBoxAndNumbersRunOn) {
    InsertRawCard(2, "1", "4096");
    InsertRawCard(2, "12AB", "4097");
    InsertRawCard(2, "3", "4098");
    ASSERT_TRUE(FillCardsPage(&view, db, boxes));

    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Error card serial conversion (12AB)"));
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::Ok);
    ASSERT_EQ(view.model()->rowCount(), 3);
    EXPECT_EQ(RowTexts(*view.model(), 1).mid(0, 1), QStringList{"2"});
    EXPECT_EQ(RowTexts(*view.model(), 1)[4], QStringLiteral("0x0000000000000C"));
    EXPECT_EQ(RowTexts(*view.model(), 2).mid(0, 1), QStringList{"3"});
}

// Follows one model through a fill that throws and one that finds nothing. The first leaves the
// rows read before the bad one, here profile 1; the second returns false and empties the list. The
// model object and the operator's column width outlive both.
TEST_F(ListPagesFixture, FillsReplaceTheRowsAndKeepThemOnFailure) {
    ASSERT_TRUE(FillProfilesPage(&view, db));
    const QAbstractItemModel* model = view.model();
    view.setColumnWidth(1, 200);  // the operator widened a column

    // Scrambled with the store's own key, the text unscrambles properly and fails only at its
    // second field, NOTHEX, which is no number.
    StoreStatement(db.connection(), "UPDATE Profiles SET KEYDATA = ?1 WHERE ID_PROF = 2")
        .Bind(1, ScrambleText("1:NOTHEX:0:1:0:pw", testing::TestStoreSettings().keyDataScrambleKey))
        .Execute();
    EXPECT_THROW(FillProfilesPage(&view, db), ConversionError);
    EXPECT_EQ(view.model(), model);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("Пустой"));

    Exec("DELETE FROM Profiles");
    EXPECT_FALSE(FillProfilesPage(&view, db));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(view.columnWidth(1), 200);

    // A view that had no model before gets an empty one even though its first fill throws, so its
    // row count can be asked for afterwards.
    QTableView cards;
    Exec("DROP TABLE Cards");
    EXPECT_THROW(FillCardsPage(&cards, db, boxes), StoreError);
    EXPECT_EQ(cards.model()->rowCount(), 0);
    Exec(
        "CREATE TABLE Cards ([ID_CARD] INTEGER PRIMARY KEY, [CARD_DATE] VARCHAR (32), "
        "[PROF_ID] INTEGER, [SERIAL] INT64, [CARD_NUM] INT64, [MASTER] INTEGER);");
    // An empty table is no failure: the fill returns false where the missing table made it throw.
    EXPECT_FALSE(FillCardsPage(&cards, db, boxes));
    EXPECT_EQ(cards.model()->rowCount(), 0);
}

TEST_F(ListPagesFixture, CardLinesAreReadAsShownAndAFailedReadIsToldOnce) {
    {
        // One transaction holds the 600 inserts, as each would otherwise be committed on its own.
        // Row i carries number 4096 + i, so row 599 shows 4695, which is 0x1257.
        StoreTransaction together(db.connection());
        for (int i = 0; i < 600; ++i) {
            InsertRawCard(2, "1", QByteArray::number(4096 + i).constData());
        }
        together.Commit();
    }
    ASSERT_TRUE(FillCardsPage(&view, db, boxes));
    auto* model = qobject_cast<TCardsModel*>(view.model());
    ASSERT_NE(model, nullptr);
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Lines far apart, read as the view would ask for them.
    EXPECT_EQ(model->index(599, 5).data().toString(), QStringLiteral("0x00000000001257"));
    EXPECT_EQ(model->index(0, 5).data().toString(), QStringLiteral("0x00000000001000"));
    EXPECT_EQ(model->SerialAt(300), 1);
    EXPECT_EQ(model->SerialAt(600), std::nullopt);

    // A card that left the register since keeps its running number and shows nothing else.
    Exec("DELETE FROM Cards WHERE CARD_NUM = 4396");
    model->ShowAll();  // forgets the lines read
    // Number 4396 is 4096 + 300, so the deleted card was on row 300 and its running number is 301.
    // The row stays in the list, which keeps the numbers of the lines after it unchanged.
    EXPECT_EQ(RowTexts(*model, 300), (QStringList{"301", "", "", "", "", "", ""}));
    EXPECT_EQ(model->SerialAt(300), std::nullopt);

    // A register that cannot be read leaves the lines blank and says why, once, after the paint.
    Exec("DROP TABLE Cards");
    model->ShowAll();
    // Both reads fail, yet no box is recorded so far. A view asks for cells while it paints, and a
    // modal box opened there would run an event loop inside the paint. The message therefore waits
    // for processEvents(), and the two failures make one box.
    EXPECT_EQ(model->index(0, 1).data(), QVariant());
    EXPECT_EQ(model->index(599, 1).data(), QVariant());
    EXPECT_TRUE(boxes.boxes.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("no such table: Cards")));
}

// A big register: the page shows its first cards at once and lists the rest while the window is
// idle, one list in ID_CARD order; a search meanwhile shows what it found, an export right after
// the fill writes every card, and a part that cannot be read ends the list and says why, once.
TEST_F(ListPagesFixture, ABigPageListsTheRestWhileIdle) {
    ASSERT_EQ(db.Profiles().AddProfile("Gone", 4, "pw", 1, 2, 2, 1, 3, 0, 0), 3);
    constexpr int kCards = 40000;
    {
        StoreTransaction together(db.connection());
        // Prepared once for all the rows; Reset() makes the statement ready to be bound and run
        // again.
        StoreStatement insert(db.connection(),
                              "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                              "VALUES (?1, '45000,5', ?2, ?3, 0)");
        for (int i = 0; i < kCards; ++i) {
            insert.Bind(1, std::int64_t{1 + i % 3})
                .Bind(2, std::int64_t{0x04000000000000} + i)
                .Bind(3, 4096 + i);
            insert.Execute();
            insert.Reset();
        }
        together.Commit();
    }
    ASSERT_TRUE(db.Profiles().DeleteProfile(3));  // every third card is left out
    // The cards take profiles 1, 2 and 3 in turn, and those of the deleted profile are not listed.
    // That is 40000 / 3 = 13333 cards, which leaves 26667 lines.
    const int listed = kCards - kCards / 3;
    // Two cards of every three are listed, so a row maps to its number by groups of three: row 5
    // gives 4096 + 5 / 2 * 3 + 5 % 2 = 4096 + 6 + 1 = 4103.
    const auto numberAt = [](int row) {
        return QStringLiteral("0x%1").arg(4096 + row / 2 * 3 + row % 2, 14, 16, QLatin1Char('0'));
    };

    ASSERT_TRUE(FillCardsPage(&view, db, boxes));
    auto* model = qobject_cast<TCardsModel*>(view.model());
    ASSERT_NE(model, nullptr);
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // No events have been processed since the fill, so this is the part read at once.
    const int first = model->rowCount();
    EXPECT_TRUE(model->StillListing());
    EXPECT_GT(first, 0);
    EXPECT_LT(first, listed);
    EXPECT_EQ(model->index(first - 1, 5).data().toString().toUpper(),
              numberAt(first - 1).toUpper());

    // 0x1003 is number 4099, a card of profile 1. The listing goes on behind the search result:
    // when it has ended there is still one row, and ShowAll() brings up the complete list without
    // another fill.
    model->ShowFound(FindCards(db, {QStringLiteral("0x1003"), {}, {}}));
    ASSERT_TRUE(QTest::qWaitFor([model] { return !model->StillListing(); }));
    EXPECT_EQ(model->rowCount(), 1);
    model->ShowAll();
    ASSERT_EQ(model->rowCount(), listed);
    // The rows around first are where the part read at once meets the part listed later, the place
    // where a line could be missing or doubled.
    for (const int row : {0, first - 1, first, first + 1, listed / 2, listed - 1}) {
        EXPECT_EQ(model->index(row, 0).data().toString(), QString::number(row + 1));
        EXPECT_EQ(model->index(row, 5).data().toString().toUpper(), numberAt(row).toUpper()) << row;
    }

    // This fill starts the listing over. The export runs before the event loop gets a turn, so it
    // must have the list completed itself, and StillListing() is false afterwards.
    ASSERT_TRUE(FillCardsPage(&view, db, boxes));
    ASSERT_TRUE(model->StillListing());
    const QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("cards.csv"));
    EXPECT_EQ(ExportCards(*model, db, fileName, [](int) { return true; }).end, ExportEnd::Written);
    EXPECT_FALSE(model->StillListing());
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("\r\n"), listed + 1);  // and the headers

    // The table goes away once the first part is read. The listing then ends and keeps the lines
    // it has, so the row count lies between the first part and the full list.
    ASSERT_TRUE(FillCardsPage(&view, db, boxes));
    Exec("DROP TABLE Cards");
    ASSERT_TRUE(QTest::qWaitFor([model] { return !model->StillListing(); }));
    EXPECT_GE(model->rowCount(), first);  // and what was read ahead of it
    EXPECT_LT(model->rowCount(), listed);
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("no such table: Cards")));
}

}  // namespace
}  // namespace vantel
