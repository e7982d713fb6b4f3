// "Экспорт журнала...": the whole journal as a CSV table that a spreadsheet, or any RFC 4180
// reader, reads back as written.
#include "store/csv_table.h"
#include "tests/support/csv_reader.h"
#include "tests/support/program_fixture.h"

#include <QFileDialog>
#include <QMenu>
#include <QPushButton>

namespace vantel::testing {
namespace {

// Adds one helper to the program fixture, so that the test can run the same export by either route
// and compare the files.
class JournalExport : public ProgramFixture {
protected:
    // Runs the command, from the "Карты" menu or the history panel's button, and names the file
    // in the file dialog.
    void Export(const QString& fileName, bool fromButton) {
        // The handler is set before the command is given, because the modal dialog keeps control
        // until it is closed. A failed ASSERT in it leaves just the lambda, not the test.
        WhenModal(QStringLiteral("dlgJournalExportFile"), [fileName](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            files->selectFile(fileName);
            QTest::keyClick(files, Qt::Key_Return);
        });
        if (fromButton) {
            QTest::mouseClick(Find<QPushButton>("btnJournalExport"), Qt::LeftButton);
        } else {
            QAction* action = Action("actJournalExport");
            // Checks that the menu holds this very action before triggering it directly, so the
            // menu itself need not be opened.
            ASSERT_TRUE(Find<QMenu>("miCards")->actions().contains(action));
            action->trigger();
        }
    }
};

TEST_F(JournalExport, WritesEveryRowOldestFirstAndReadsBackAsWritten) {
    Start();
    TProfileDatabase& db = program->Database();
    // Holds what a CSV field must quote: double quotes, a semicolon, a comma and a CR LF line
    // break. Either usual list separator is thus covered.
    const QString tricky = QStringLiteral("Дверь \"север\"; юг, \r\nвход");
    ASSERT_TRUE(db.Journal().JournalCardOutcome(
        {.Operation = TJournalOperation::NewCard,
         .Source = TJournalProfile{3, tricky},
         .Serial = 0xC3B2A104,
         .CardNumber = 4096,
         .Result = QStringLiteral("Карта успешно инициализирована.")}));
    ASSERT_TRUE(
        db.Journal().JournalCardOutcome({.Operation = TJournalOperation::Move,
                                         .Source = TJournalProfile{3, tricky},
                                         .Target = TJournalProfile{4, QStringLiteral("Ворота")},
                                         .Serial = 0xC3B2A104,
                                         .CardNumber = 4096,
                                         .Result = QStringLiteral("«ok»")}));
    ASSERT_TRUE(db.Journal().JournalCardOutcome(
        {.Operation = TJournalOperation::ReaderActivate,
         .Source = TJournalProfile{2, QStringLiteral("Транспортный")},
         .Result = QStringLiteral("Считыватель запрограммирован")}));
    // The export separates fields with the regional list separator, so the reader must be given
    // the same one.
    const QChar separator = RegionalListSeparator(db.Regional());

    // Both rounds expect four rows, the header and three entries, so an export must not add an
    // entry to the journal itself.
    for (const bool fromButton : {false, true}) {
        SCOPED_TRACE(fromButton ? "button" : "menu");
        const QString file = dir.filePath(fromButton ? QStringLiteral("журнал кнопка.csv")
                                                     : QStringLiteral("журнал.csv"));
        Export(file, fromButton);
        const QList<QStringList> rows = ReadCsvFile(file, separator);
        ASSERT_EQ(rows.size(), 4);
        EXPECT_EQ(rows[0],
                  (QStringList{"Дата", "Время", "Пользователь", "Компьютер", "Операция",
                               "Код профиля", "Профиль", "Код нового профиля", "Новый профиль",
                               "Серийный номер", "Номер карты", "Результат", "Момент (ISO 8601)"}));
        // The last column is the moment of the entry, which differs in every run. Comparing it
        // with itself still fixes the number of columns. Numbers are padded to 14 hex digits: 4096
        // is 0x1000 and becomes 0x00000000001000.
        EXPECT_EQ(rows[1].mid(4), (QStringList{"Новая карта", "3", tricky, "", "",
                                               "0x000000C3B2A104", "0x00000000001000",
                                               "Карта успешно инициализирована.", rows[1].last()}));
        // Takes columns 4 to 11, from the operation to the result, and so leaves out the moment.
        EXPECT_EQ(rows[2].mid(4, 8), (QStringList{"Смена профиля карты", "3", tricky, "4", "Ворота",
                                                  "0x000000C3B2A104", "0x00000000001000", "«ok»"}));
        // This entry has no serial or card number, and both columns must be empty rather than show
        // a padded zero.
        EXPECT_EQ(rows[3].mid(4, 8), (QStringList{"Активация считывателя", "2", "Транспортный", "",
                                                  "", "", "", "Считыватель запрограммирован"}));
        // User and date depend on the machine and the day, so they are just required to be filled.
        EXPECT_FALSE(rows[1][2].isEmpty());
        EXPECT_FALSE(rows[1][0].isEmpty());
    }
    // A successful export shows no message by either route.
    EXPECT_TRUE(messages.boxes.isEmpty());
}

}  // namespace
}  // namespace vantel::testing
