/*
 * Drives the test card generation dialog through the main window and checks the rows it leaves in
 * the card register. WithDialog is the common path: it arranges what happens to the next modal
 * window, clicks the hidden button and lets the test act on the open dialog. The tests then
 * compare the status panels with the rows read back from the database and with those TestRows
 * predicts. Since the expected numbers start at 4096, the tests rely on a register that is empty
 * when the program starts.
 */
#include "store/sqlite_connection.h"
#include "tests/support/database_reads.h"
#include "tests/support/program_fixture.h"
#include "tests/support/store_fixture.h"

#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <tuple>
#include <vector>

namespace vantel::testing {
namespace {

constexpr std::int64_t kSerialBase = 0x11000000;

// Both ends are included, so TestRows(4096, 4100) gives five rows. The serial follows from the
// number: 4096 gives 0x11000000 + 4096 = 285216768.
std::vector<CardRow> TestRows(std::int64_t first, std::int64_t last) {
    std::vector<CardRow> rows;
    for (std::int64_t n = first; n <= last; ++n) {
        rows.push_back({2, 0, n + kSerialBase, n});
    }
    return rows;
}

class TestCardGenerationTest : public ProgramFixture {
protected:
    void SetUp() override { Start(); }

    // Opens the dialog through the hidden main-window button and runs fn while it is up. With
    // closeAfter the test closes it; otherwise it must close by itself.
    void WithDialog(const std::function<void(QDialog*)>& fn, bool closeAfter = true) {
        // Declared outside the handler because it has to go on counting after the handler returns,
        // while the dialog is still open.
        QTimer stuck;
        stuck.setSingleShot(true);
        // Set before the click below, since that click is what brings the dialog up.
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            fn(dialog);
            if (closeAfter) {
                Child<QPushButton>(dialog, "btnClose")->click();
            } else {
                // A dialog that stays open would hang the test, so after five seconds this records
                // a failure and ends the dialog by force.
                QObject::connect(&stuck, &QTimer::timeout, dialog, [dialog] {
                    ADD_FAILURE() << "the dialog did not close";
                    dialog->done(QDialog::Rejected);
                });
                stuck.start(5000);
            }
        });
        Find<QPushButton>("btnTest")->click();
        stuck.stop();
        EXPECT_FALSE(program->TestCardGeneration().isVisible());
    }

    // A missing label gives a text that no expectation matches, so the test fails with a readable
    // message instead of dereferencing null.
    static QString Panel(QDialog* dialog, int index) {
        const auto* panel =
            dialog->findChild<QLabel*>(QStringLiteral("sbrStatusPanel%1").arg(index));
        return panel ? panel->text() : QStringLiteral("<no panel>");
    }
    static void SetCount(QDialog* dialog, const QString& count) {
        auto* spin = Child<QSpinBox>(dialog, "sedNumCards");
        // Typed digits replace the selected value; without the selection they would be added to
        // the digits already there.
        spin->selectAll();
        QTest::keyClicks(spin, count);
    }

    std::vector<CardRow> Cards() {
        std::vector<CardRow> rows;
        program->Database().WithConnection([&](StoreConnection& c) { rows = CardRows(c); });
        return rows;
    }
};

TEST_F(TestCardGenerationTest, GeneratesFiveEntriesIntoAnEmptyRegister) {
    WithDialog([this](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Test Cards Generation"));
        // Allows a small difference, since centres of windows with odd and even sizes round
        // differently.
        EXPECT_LE((dialog->geometry().center() - Main().geometry().center()).manhattanLength(), 2);
        EXPECT_FALSE(dialog->windowFlags() &
                     (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                      Qt::WindowContextHelpButtonHint));
        const auto* spin = Child<QSpinBox>(dialog, "sedNumCards");
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(std::tuple(spin->minimum(), spin->maximum(), spin->value()),
                  std::tuple(1, 10000, 5));
        for (const QWidget* control :
             {static_cast<const QWidget*>(spin),
              static_cast<const QWidget*>(Child<QPushButton>(dialog, "btnGenerate")),
              static_cast<const QWidget*>(Child<QPushButton>(dialog, "btnClose"))}) {
            EXPECT_FALSE(control->accessibleName().isEmpty())
                << control->objectName().toStdString();
        }
        // 0x1000 is 4096, the first number in an empty register. Five entries take 4096 to 4100,
        // which leaves 0x1005 as the next.
        EXPECT_EQ(Panel(dialog, 0), QStringLiteral("Next number: 0x00001000"));

        QTest::mouseClick(Child<QPushButton>(dialog, "btnGenerate"), Qt::LeftButton);
        EXPECT_EQ(Panel(dialog, 0), QStringLiteral("Next number: 0x00001005"));
        EXPECT_EQ(Panel(dialog, 1), QStringLiteral("Count = 5"));
        // Painted at a pace during the run only.
        EXPECT_TRUE(Child<QStatusBar>(dialog, "sbrStatus")->updatesEnabled());
    });
    EXPECT_EQ(Cards(), TestRows(4096, 4100));
    // Pins one row to literal values, so that the arithmetic in TestRows is itself checked.
    EXPECT_EQ(TestRows(4096, 4100).front(), (CardRow{2, 0, 285216768, 4096}));
    EXPECT_TRUE(messages.boxes.isEmpty());
}

// Numbers given to real cards between showings are not given again.
TEST_F(TestCardGenerationTest, ContinuesFromTheRegistersLargestNumber) {
    WithDialog([](QDialog* dialog) {
        SetCount(dialog, QStringLiteral("2"));
        QTest::mouseClick(Child<QPushButton>(dialog, "btnGenerate"), Qt::LeftButton);
    });
    // 5000 is 0x1388, so the next number shown is 0x1389. The gap from 4098 to 4999 stays
    // unfilled, and two more entries move the panel on to 0x138B.
    ASSERT_EQ(program->Database().Cards().InsertCard(2, 0, 0x04A1B2C3, 5000), 0);
    WithDialog([](QDialog* dialog) {
        EXPECT_EQ(Panel(dialog, 0), QStringLiteral("Next number: 0x00001389"));
        QTest::mouseClick(Child<QPushButton>(dialog, "btnGenerate"),
                          Qt::LeftButton);  // the count stays 2
        EXPECT_EQ(Panel(dialog, 0), QStringLiteral("Next number: 0x0000138B"));
    });
    std::vector<CardRow> expected = TestRows(4096, 4097);
    expected.push_back({2, 0, 0x04A1B2C3, 5000});
    for (const CardRow& row : TestRows(5001, 5002)) {
        expected.push_back(row);
    }
    EXPECT_EQ(Cards(), expected);
}

// The window handles events during a run; Close, Esc and a second Generate then neither cut
// the run short nor start another one, and the dialog closes once the run is over.
TEST_F(TestCardGenerationTest, ClosingDuringARunClosesAfterIt) {
    bool acted = false;
    WithDialog(
        [&](QDialog* dialog) {
            // With a zero interval the watcher fires whenever events are handled, which lets it
            // act in the middle of the run.
            QTimer watcher;
            QObject::connect(&watcher, &QTimer::timeout, dialog, [&] {
                if (acted || Panel(dialog, 1) != QStringLiteral("Count = 2")) {
                    return;
                }
                // Set before the clicks, so that a further timeout cannot repeat them.
                acted = true;
                Child<QPushButton>(dialog, "btnClose")->click();
                QTest::keyClick(dialog, Qt::Key_Escape);
                dialog->close();
                Child<QPushButton>(dialog, "btnGenerate")->click();
                EXPECT_TRUE(dialog->isVisible());
            });
            watcher.start(0);
            QTest::mouseClick(Child<QPushButton>(dialog, "btnGenerate"), Qt::LeftButton);
            watcher.stop();
            // The close asked for during the run has not happened yet when the click returns;
            // WithDialog then waits for it under its time limit.
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(Panel(dialog, 1), QStringLiteral("Count = 5"));
        },
        false);
    // Fails the test if the watcher never caught the run at two entries, as nothing would then
    // have been interrupted.
    EXPECT_TRUE(acted);
    EXPECT_EQ(Cards(), TestRows(4096, 4100));
}

TEST_F(TestCardGenerationTest, FailedEntryIsReportedAndTheRunGoesOn) {
    // One of the five entries fails. The count still reaches 5, but the failed entry uses up no
    // number: the four stored rows run from 4096 to 4099 without a gap, and the next is 0x1004, or
    // 4100.
    StatementRefusal refusal(program->Database(), SQLITE_INSERT, "Cards", 3);
    WithDialog([](QDialog* dialog) {
        QTest::mouseClick(Child<QPushButton>(dialog, "btnGenerate"), Qt::LeftButton);
        EXPECT_EQ(Panel(dialog, 0), QStringLiteral("Next number: 0x00001004"));
        EXPECT_EQ(Panel(dialog, 1), QStringLiteral("Count = 5"));
    });
    EXPECT_EQ(messages.Texts(),
              QStringList{QStringLiteral("Ошибка при записи в базу данных карт.")});
    // The failed insert must not leave a transaction open behind it.
    EXPECT_FALSE(program->Database().connection().InTransaction());
    EXPECT_EQ(Cards(), TestRows(4096, 4099));
}

}  // namespace
}  // namespace vantel::testing
