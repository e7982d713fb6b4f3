// The cards page's search and export, driven as the operator does through the main window.

#include "app/list_models.h"
#include "store/csv_table.h"
#include "store/date_text.h"
#include "tests/support/program_fixture.h"

#include <sys/stat.h>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

namespace vantel::testing {
namespace {

// Caption with the characters a CSV field must quote, whichever the separator.
const QString kStoreCaption = QStringLiteral("Склад \"Север\"; корпус 1, ряд 2");

class CardsPageFixture : public ProgramFixture {
protected:
    // Cards of three profiles (one deleted), on three days, opened on the cards page.
    void SetUp() override {
        PrepareDatabase([](TProfileDatabase& db) {
            ASSERT_EQ(db.Profiles().AddProfile(kStoreCaption, 4, "pw", 1, 2, 2, 1, 3, 0, 0), 3);
            ASSERT_EQ(db.Profiles().AddProfile("Временный", 5, "pw", 1, 2, 2, 1, 3, 0, 0), 4);
            StoreStatement insert(db.connection(),
                                  "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, "
                                  "MASTER) VALUES (?1, ?2, ?3, ?4, ?5)");
            const struct {
                std::int64_t profile;
                const char* date;
                std::int64_t serial;
                std::int64_t number;
            } cards[] = {
                {2, "46000,25", 0xC3B2A104, 0x1000},      // 2025-12-09
                {3, "46001,5", 1000, 0x2000},             // 2025-12-10
                {3, "46002,75", 0x04112233445566, 1000},  // 2025-12-11
                {2, "46002", 0x77, -2147483648},
                {4, "46001", 0x0E, 0x3000},
            };
            for (const auto& c : cards) {
                insert.Bind(1, c.profile)
                    .Bind(2, QByteArray(c.date))
                    .Bind(3, c.serial)
                    .Bind(4, c.number)
                    .Bind(5, std::int64_t{0});
                insert.Execute();
                insert.Reset();
            }
            ASSERT_TRUE(db.Profiles().DeleteProfile(4));
        });
        Start();
        RegionalSettings russian;
        russian.decimalSeparator = QLatin1Char(',');
        program->Database().SetRegionalSettings(russian);
        ClickLink("lblGoToCardsPage");
        ASSERT_EQ(Find<QStackedWidget>("pcPages")->currentWidget()->objectName(), "tsCards");
        cards = Find<QTableView>("lvCardsDetail");
        search = Find<QLineEdit>("edtCardSearch");
        from = Find<QDateEdit>("dtpSearchFrom");
        to = Find<QDateEdit>("dtpSearchTo");
    }

    // Waits until the search has run on what was typed or picked.
    void Searched() {
        const auto* pause = Main().findChild<QTimer*>(QStringLiteral("tmrCardSearch"));
        ASSERT_NE(pause, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([pause] { return !pause->isActive(); }));
    }
    // Types the text in place of the search's and presses Enter, which searches at once.
    void Type(const QString& text) {
        search->selectAll();
        QTest::keyClick(search, Qt::Key_Backspace);
        TypeText(search, text);
        QTest::keyClick(search, Qt::Key_Return);
    }
    // The column's texts, top to bottom.
    QStringList Column(int column) const {
        QStringList texts;
        for (int row = 0; row < cards->model()->rowCount(); ++row) {
            texts.append(cards->model()->index(row, column).data().toString());
        }
        return texts;
    }
    QStringList Serials() const { return Column(4); }

    QTableView* cards = nullptr;
    QLineEdit* search = nullptr;
    QDateEdit* from = nullptr;
    QDateEdit* to = nullptr;
};

// A table as text, one line a row, for readable failures.
std::string TableText(const QList<QStringList>& rows) {
    QStringList lines;
    for (const QStringList& row : rows) {
        lines.append(row.join(QLatin1Char('|')));
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

const QString kA = QStringLiteral("0x000000C3B2A104");
const QString kB = QStringLiteral("0x000000000003E8");
const QString kC = QStringLiteral("0x04112233445566");
const QString kD = QStringLiteral("0x00000000000077");
const QString kE = QStringLiteral("0x0000000000000E");

TEST_F(CardsPageFixture, SearchFindsCardsByNumberSerialCaptionAndDays) {
    // The plain page hides the card of the deleted profile.
    EXPECT_EQ(Serials(), (QStringList{kA, kB, kC, kD}));
    struct Case {
        QString text;
        QDate from;
        QDate to;
        QStringList found;
    };
    const QDate none;
    const Case cases[] = {
        {"0x1000", none, none, {kA}},              // number as shown, short
        {"0x00000000001000", none, none, {kA}},    // number exactly as shown
        {"4096", none, none, {kA}},                // number in decimal (0x4096 is none)
        {"1000", none, none, {kA, kB, kC}},        // hex number, decimal serial and number
        {"000003e8", none, none, {kB, kC}},        // hex, lower case, leading zeros
        {"c3b2a104", none, none, {kA}},            // serial in hex without 0x
        {"3283263748", none, none, {kA}},          // serial in decimal
        {" 0X000000C3B2A104 ", none, none, {kA}},  // as shown, spaces around
        {"80000000", none, none, {kD}},            // a number stored negative
        {"2147483648", none, none, {kD}},
        {"СКЛАД \"сев", none, none, {kB, kC}},  // a caption part in another case
        {"0x0E", none, none, {kE}},             // the deleted profile's card
        {"", QDate(2025, 12, 10), QDate(2025, 12, 10), {kB, kE}},
        {"", QDate(2025, 12, 11), none, {kC, kD}},
        {"", none, QDate(2025, 12, 9), {kA}},
        {"склад", none, QDate(2025, 12, 10), {kB}},  // text and days both hold
        {"0x1000", QDate(2025, 12, 10), none, {}},
        {"нет такой", none, none, {}},
        {"-1", none, none, {}},
    };
    for (const Case& c : cases) {
        from->setDate(c.from.isValid() ? c.from : from->minimumDate());
        to->setDate(c.to.isValid() ? c.to : to->minimumDate());
        Type(c.text);
        EXPECT_EQ(Serials().join(' ').toStdString(), c.found.join(' ').toStdString())
            << c.text.toStdString();
        QStringList numbers;
        for (int i = 1; i <= c.found.size(); ++i) {
            numbers.append(QString::number(i));
        }
        EXPECT_EQ(Column(0), numbers) << c.text.toStdString();  // numbered from 1
    }
    Type("0x0E");
    EXPECT_EQ(Column(1), QStringList{"(профиль удален)"});
    EXPECT_TRUE(messages.boxes.isEmpty());
}

TEST_F(CardsPageFixture, EscEmptiesTheSearchAndShowsThePageAgain) {
    for (QWidget* field : std::initializer_list<QWidget*>{search, to}) {
        // As typed, without Enter: the search runs once typing pauses.
        to->setDate(QDate(2025, 12, 10));
        search->selectAll();
        TypeText(search, QStringLiteral("склад"));
        Searched();
        ASSERT_EQ(Serials(), QStringList{kB});
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_TRUE(search->text().isEmpty());
        EXPECT_EQ(from->text(), QStringLiteral("не задана"));
        EXPECT_EQ(to->text(), QStringLiteral("не задана"));
        EXPECT_EQ(Serials(), (QStringList{kA, kB, kC, kD}));
    }
    // Opening the page again starts it without a search.
    Type("склад");
    QTest::mouseClick(Find<QPushButton>("btnBack"), Qt::LeftButton);
    ClickLink("lblGoToCardsPage");
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(Serials(), (QStringList{kA, kB, kC, kD}));
}

class CardsExportFixture : public CardsPageFixture {
protected:
    // Clicks "Экспорт..." and names the file in the file dialog; then, when asked, cancels
    // the export as soon as it is under way.
    void Export(const QString& fileName, bool cancel = false) {
        WhenModal(QStringLiteral("dlgExportFile"), [this, fileName, cancel](QWidget* dialog) {
            if (cancel) {
                QTimer::singleShot(0, &Main(), [this] {
                    auto* bar = Main().findChild<QProgressDialog*>("dlgExportProgress");
                    ASSERT_NE(bar, nullptr);
                    bar->cancel();
                });
            }
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            files->selectFile(fileName);
            QTest::keyClick(files, Qt::Key_Return);
        });
        QTest::mouseClick(Find<QPushButton>("btnExport"), Qt::LeftButton);
    }

    // The table as an independent reader of RFC 4180 reads it: Python's csv module.
    QList<QStringList> ReadCsv(const QString& fileName) {
        const QString separator(RegionalListSeparator(program->Database().Regional()));
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv, json, sys\n"
                                     "with open(sys.argv[1], encoding='utf-8-sig', newline='') "
                                     "as f:\n"
                                     "    print(json.dumps(list(csv.reader(f, "
                                     "delimiter=sys.argv[2], strict=True))))"),
                      fileName, separator});
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        QList<QStringList> rows;
        for (const QJsonValue& row :
             QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
            QStringList fields;
            for (const QJsonValue& field : row.toArray()) {
                fields.append(field.toString());
            }
            rows.append(fields);
        }
        return rows;
    }

    // The page's texts, then the number and the serial in decimal.
    QList<QStringList> Shown(const QStringList& decimals) const {
        QList<QStringList> rows{{"No.", "Профиль", "Дата", "Время", "Серийный номер", "Номер карты",
                                 "Мастер", "Номер карты (десятичный)",
                                 "Серийный номер (десятичный)"}};
        for (int row = 0; row < cards->model()->rowCount(); ++row) {
            QStringList texts;
            for (int column = 0; column < cards->model()->columnCount(); ++column) {
                texts.append(cards->model()->index(row, column).data().toString());
            }
            rows.append(texts + decimals.mid(2 * row, 2));
        }
        return rows;
    }
};

TEST_F(CardsExportFixture, ExportWritesTheRowsShownAsCsv) {
    const QString all = dir.filePath(QStringLiteral("все карты.csv"));
    Export(all);
    EXPECT_EQ(TableText(ReadCsv(all)),
              TableText(Shown({"4096", "3283263748", "8192", "1000", "1000", "1144738493519206",
                               "2147483648", "119"})));

    // The search result only, with the caption that needs quoting.
    Type("склад");
    const QString found = dir.filePath(QStringLiteral("склад.csv"));
    Export(found);
    const QList<QStringList> rows = ReadCsv(found);
    EXPECT_EQ(TableText(rows), TableText(Shown({"8192", "1000", "1000", "1144738493519206"})));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1][1], kStoreCaption);

    QFile file(found);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes.count("\r\n"), 3);
    EXPECT_EQ(bytes.count('\n'), 3);
    // An ordinary document: the permissions any new file of the user gets.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat(QFile::encodeName(found).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    EXPECT_TRUE(messages.boxes.isEmpty());
}

// A register bigger than the page lists at once: the page lists the rest while the window is
// idle, an export writes every card, and Ctrl+End reaches the last.
TEST_F(CardsExportFixture, ABigRegisterIsListedWhileIdleAndExportedWhole) {
    constexpr int kMore = 50000;
    {
        TProfileDatabase& db = program->Database();
        StoreTransaction together(db.connection());
        StoreStatement insert(db.connection(),
                              "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                              "VALUES (2, '46003,5', ?1, ?2, 0)");
        for (int i = 0; i < kMore; ++i) {
            insert.Bind(1, std::int64_t{0x05000000000000} + i).Bind(2, std::int64_t{0x10000} + i);
            insert.Execute();
            insert.Reset();
        }
        together.Commit();
    }
    QTest::mouseClick(Find<QPushButton>("btnBack"), Qt::LeftButton);
    ClickLink("lblGoToCardsPage");
    const int listed = 4 + kMore;

    const QString all = dir.filePath(QStringLiteral("все карты.csv"));
    Export(all);
    const QList<QStringList> rows = ReadCsv(all);
    ASSERT_EQ(rows.size(), listed + 1);
    EXPECT_EQ(rows.back()[5], QStringLiteral("0x0000000001C34F"));

    const auto* model = qobject_cast<const TCardsModel*>(cards->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->StillListing());
    ASSERT_EQ(model->rowCount(), listed);
    cards->setFocus();
    QTest::keyClick(cards, Qt::Key_Home);  // a view without a current line takes the first
    QTest::keyClick(cards, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(cards->currentIndex().row(), listed - 1);
    EXPECT_EQ(cards->currentIndex().siblingAtColumn(5).data().toString(),
              QStringLiteral("0x0000000001C34F"));
    EXPECT_TRUE(messages.boxes.isEmpty());
}

TEST_F(CardsExportFixture, CancelledExportLeavesNoFile) {
    const QString fileName = dir.filePath(QStringLiteral("отменен.csv"));
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    Export(fileName, true);
    EXPECT_FALSE(QFile::exists(fileName));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
    EXPECT_TRUE(messages.boxes.isEmpty());
}

}  // namespace
}  // namespace vantel::testing
