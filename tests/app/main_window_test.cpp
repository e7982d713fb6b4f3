/*
 * Drives the whole program the way an operator would and checks its main window: what a start
 * leaves on the screen, the current profile, the change of pages and the messages. A test may
 * first prepare the database or the reader's folder, then calls Start(), then clicks links or
 * triggers actions. Preparation comes before Start(), because the reader is opened and the
 * profiles are loaded during it. The fixture records boxes in messages, so their number, text and
 * icon can be checked; the one test with the real message service has to close its box itself.
 */
#include "card/card_worker.h"
#include "store/key_data.h"
#include "store/profile_database.h"
#include "tests/support/program_fixture.h"
#include "tests/support/simulator_options.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>

namespace vantel {
namespace {

using testing::Child;
using testing::ProgramFixture;
using testing::WriteSimulatorOptionsFor;

// The state after a first start without a reader: the database file has been created, profile 2 is
// current although it is second in the list, and no message was needed. A reader serial of 0
// stands for no reader.
TEST_F(ProgramFixture, StartsWithTransportProfileCurrent) {
    Start();
    EXPECT_TRUE(QFile::exists(DbPath()));
    EXPECT_EQ(Main().windowTitle(), "Vantel (version 3)");
    EXPECT_EQ(ProfileStatus(), QStringLiteral("Текущий профиль:  Транспортный  (не активен)"));
    EXPECT_EQ(ReaderStatus(), QStringLiteral("Нет считывателя"));
    EXPECT_EQ(Main().ReaderSerial, 0u);
    EXPECT_EQ(Main().CurrentProfileId, 2);
    auto* combo = Find<QComboBox>("cbProfiles");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Пустой"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Транспортный"));
    EXPECT_TRUE(Action("actProfActivate")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("btnBack")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("btnTest")->isVisible());
    EXPECT_EQ(Find<QStackedWidget>("pcPages")->currentWidget()->objectName(), "tsMain");
    EXPECT_TRUE(messages.boxes.isEmpty());
}

// A screen reader announces a control by its accessible name, so the caption that is visible
// beside a field or list has to be set on the control as well. The password dialog is checked
// without being opened.
TEST_F(ProgramFixture, InputControlsCarryTheirLabelsAsAccessibleNames) {
    Start();
    const struct {
        QWidget* window;
        const char* control;
        const char* name;
    } cases[] = {
        {&Main(), "cbProfiles", "Текущий профиль:"},
        {&Main(), "lvProfilesDetail", "Список всех профилей системы:"},
        {&Main(), "lvCardsDetail", "Список всех карт системы:"},
        {&program->PasswordDialog(), "edtProf", "Профиль"},
        {&program->PasswordDialog(), "edtPassword", "Пароль:"},
    };
    for (const auto& c : cases) {
        QWidget* control = Child<QWidget>(c.window, c.control);
        ASSERT_NE(control, nullptr) << c.control;
        EXPECT_EQ(control->accessibleName(), QString::fromUtf8(c.name)) << c.control;
    }
}

TEST_F(ProgramFixture, PickingAProfileShowsIt) {
    Start();
    auto* combo = Find<QComboBox>("cbProfiles");
    combo->setFocus();
    // The second entry is current after the start, so Up picks the first. A key press makes the
    // combo box report a choice by the user through activated(), which setCurrentIndex() would not
    // emit.
    QTest::keyClick(combo, Qt::Key_Up);  // a drop-down list moves with the arrow keys
    EXPECT_EQ(Main().CurrentProfileId, 1);
    EXPECT_EQ(ProfileStatus(), QStringLiteral("Текущий профиль:  Пустой  (не активен)"));
}

// Profile 2 is the one a start makes current. When it is missing, the first in the list takes its
// place, so the window still has a current profile.
TEST_F(ProgramFixture, WithoutTransportProfileTheFirstIsCurrent) {
    PrepareDatabase([](TProfileDatabase& db) { EXPECT_TRUE(db.Profiles().DeleteProfile(2)); });
    Start();
    EXPECT_EQ(Main().CurrentProfileId, 1);
    EXPECT_EQ(ProfileStatus(), QStringLiteral("Текущий профиль:  Пустой  (не активен)"));
}

// The file exists but is no database: 4096 bytes of x do not begin with the SQLite header. The
// program has to say so in one box and run on with an empty profile list. The file must stay byte
// for byte as it was, because writing a new database over it would destroy whatever could still be
// recovered.
TEST_F(ProgramFixture, BrokenDatabaseReportsAndWindowStillShows) {
    QFile file(DbPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    Start();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(messages.boxes[0].text.contains("file is not a database"))
        << messages.boxes[0].text.toStdString();
    EXPECT_TRUE(Main().isVisible());
    EXPECT_EQ(ReaderStatus(), QStringLiteral("Нет считывателя"));  // opened before the database
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->count(), 0);
    // Null is the regular answer when no profile is loaded, so code that uses CurrentProfile() has
    // to allow for it.
    EXPECT_EQ(Main().CurrentProfile(), nullptr);
    EXPECT_FALSE(Action("actProfActivate")->isEnabled());
    QFile again(DbPath());
    again.open(QIODevice::ReadOnly);
    EXPECT_EQ(again.readAll(), QByteArray(4096, 'x'));  // never overwritten

    // With no current profile the commands see it as absent.
    messages.boxes.clear();
    Action("actProfileDelete")->trigger();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Нет профиля"));
}

// The options must be in the folder before Start(), since the simulated reader is opened during
// it. With a reader present CheckReader() answers true and shows nothing.
TEST_F(ProgramFixture, SimulatedReaderIsOpenedAtStart) {
    WriteSimulatorOptionsFor(dir.path());
    Start(QStringLiteral("simulated"));
    ASSERT_NE(Main().ReaderSerial, 0u);
    EXPECT_EQ(ReaderStatus(),
              QStringLiteral("Считыватель серийный No. %1").arg(Main().ReaderSerial));
    EXPECT_TRUE(Main().CheckReader());
    EXPECT_TRUE(messages.boxes.isEmpty());
    EXPECT_TRUE(program->Worker().Paused());  // nothing runs until a dialog arms it
}

// The start goes on without a reader (or with it), and the operator learns the file and fault.
TEST_F(ProgramFixture, SimulatedReaderTroubleAtStartIsShownOnce) {
    // Two faults are laid out at once, a damaged reader file and a bad option line, and a single
    // box has to name both.
    const QString readerDir = dir.filePath("VirtualReader");
    ASSERT_TRUE(QDir().mkpath(readerDir));
    QFile damaged(readerDir + "/reader.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // This is well-formed JSON whose memory is just one byte long, so the complaint is about the
    // size and not about the syntax.
    damaged.write("{ \"serial\": 7, \"format\": 2, \"memory\": \"00\" }");
    damaged.close();
    QFile options(readerDir + "/simulator.ini");
    ASSERT_TRUE(options.open(QIODevice::WriteOnly));
    // The word sometimes is not an accepted value for Tearing, and the box quotes the line as it
    // was written, so the operator can find it in the file.
    options.write("Timing=instant\nTearing=sometimes\n");
    options.close();

    Start(QStringLiteral("simulated"));
    EXPECT_EQ(Main().ReaderSerial, 0u);
    EXPECT_EQ(ReaderStatus(), QStringLiteral("Нет считывателя"));
    ASSERT_EQ(messages.boxes.size(), 1);
    const auto& box = messages.boxes[0];
    EXPECT_EQ(box.title, QStringLiteral("Ошибка считывателя"));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_TRUE(box.text.contains(readerDir + "/reader.json")) << box.text.toStdString();
    EXPECT_TRUE(
        box.text.contains(QStringLiteral("повреждён: память считывателя имеет неверный размер")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("Tearing=sometimes"))) << box.text.toStdString();
    // The rest of the first show ran: the transport profile is current.
    EXPECT_EQ(ProfileStatus(), QStringLiteral("Текущий профиль:  Транспортный  (не активен)"));
    // Comes last because a refusing CheckReader() shows a box of its own, which would upset the
    // count of one above.
    EXPECT_FALSE(Main().CheckReader());
}

// CheckReader() does more than answer false: it tells the operator why, in a box owned by the main
// window. A caller that added its own message would make the operator read two.
TEST_F(ProgramFixture, WithoutReaderCheckReaderRefuses) {
    Start();
    EXPECT_FALSE(Main().CheckReader());
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].text,
              QStringLiteral("Нет доступного или подключенного считывателя"));
    EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Нет считывателя"));
    EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages.boxes[0].owner, &Main());
}

// Profile 1 loads, then the row of profile 2 throws, and the choice of a current profile is not
// reached. The operator sees one box with the text of the conversion error, and the window stays
// without a current profile although its list has one entry.
TEST_F(ProgramFixture, ProfileRowThatDoesNotParseEndsTheFirstShow) {
    PrepareDatabase([](TProfileDatabase& db) {
        db.WithConnection([](StoreConnection& c) {
            // The key given here has to be the one the program under test uses. With another key
            // the row would not unscramble to this text, and the error would not name NOTHEX.
            StoreStatement(c, "UPDATE Profiles SET KEYDATA = ?1 WHERE ID_PROF = 2")
                .Bind(1, ScrambleText("1:NOTHEX:0:1:0:pw", "AbCdEfGhIjKlMnOpQrSt"))
                .Execute();
        });
    });
    Start();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].text, QStringLiteral("'NOTHEX' is not a valid integer value"));
    EXPECT_EQ(Main().ProfileList.Count(), 1);  // what was loaded before the bad row stays
    EXPECT_EQ(Main().CurrentProfile(), nullptr);
    EXPECT_FALSE(Find<QPushButton>("btnBack")->isEnabled());
}

// The events are sent straight to the labels, so the result does not depend on where the mouse
// pointer is. The weight is compared with what it was before, because hovering may change the
// underline and the cursor but not the boldness of a label.
TEST_F(ProgramFixture, LinkLabelsUnderlineUnderTheMouse) {
    Start();
    for (const char* name : {"lblGoToProfilesPage", "lbProfilelDelete", "lblCurrentProfile"}) {
        QLabel* label = Find<QLabel>(name);
        const bool bold = label->font().bold();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(label, &enter);
        EXPECT_TRUE(label->font().underline()) << name;
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor) << name;
        EXPECT_EQ(label->font().bold(), bold) << name;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(label, &leave);
        EXPECT_FALSE(label->font().underline()) << name;
        EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor) << name;
    }
}

TEST_F(ProgramFixture, ExitClosesTheMainWindow) {
    Start();
    // trigger() runs the connected code before it returns, so the window is already hidden at the
    // check.
    Action("actExit")->trigger();
    EXPECT_FALSE(Main().isVisible());
}

// A list page is filled when its link opens it, and Back leads to the operations page, where the
// button is disabled again as there is nothing to go back to.
TEST_F(ProgramFixture, ListPagesOpenFilledAndBackReturns) {
    Start();
    auto* pages = Find<QStackedWidget>("pcPages");
    auto* back = Find<QPushButton>("btnBack");
    auto* profiles = Find<QTableView>("lvProfilesDetail");
    auto* cards = Find<QTableView>("lvCardsDetail");

    ClickLink("lblGoToProfilesPage");
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsProfiles");
    EXPECT_TRUE(back->isEnabled());
    // The view has its model from the fill, so a null model here would mean that the page opened
    // without being filled.
    ASSERT_NE(profiles->model(), nullptr);
    EXPECT_EQ(profiles->model()->rowCount(), 2);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsMain");
    EXPECT_FALSE(back->isEnabled());

    // InsertCard() returns 0 when the card was entered. The call goes straight to the store, past
    // the window, so the page can learn of the card only by reading the register when it is
    // opened.
    ASSERT_EQ(program->Database().Cards().InsertCard(2, 0, 0xC3B2A104, 4096), 0);
    ClickLink("lblGoToCardsPage");
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsCards");
    ASSERT_EQ(cards->model()->rowCount(), 1);
    // A page left open does not refresh itself; opening it again does.
    ASSERT_EQ(program->Database().Cards().InsertCard(2, 1, 0x11, 4097), 0);
    EXPECT_EQ(cards->model()->rowCount(), 1);
    QTest::mouseClick(back, Qt::LeftButton);
    ClickLink("lblGoToCardsPage");
    EXPECT_EQ(cards->model()->rowCount(), 2);
    EXPECT_TRUE(messages.boxes.isEmpty());
}

// The table is dropped after Start(), so the start itself succeeds and only the fill fails. The
// page may change only when the fill has worked; otherwise the operator would be left on an empty
// list that looks like an empty register.
TEST_F(ProgramFixture, FailedFillStaysOnTheOperationsPage) {
    Start();
    program->Database().WithConnection([](StoreConnection& c) { c.Execute("DROP TABLE Cards"); });
    ClickLink("lblGoToCardsPage");
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(messages.boxes[0].text.contains("no such table: Cards"));
    EXPECT_EQ(Find<QStackedWidget>("pcPages")->currentWidget()->objectName(), "tsMain");
    EXPECT_FALSE(Find<QPushButton>("btnBack")->isEnabled());
}

// Numbers claimed for cards whose writing a crash cut off are named at every start; those of no
// known card the operator retires once, and they stay taken.
TEST_F(ProgramFixture, LeftClaimsOfNoCardAreRetiredFromTheStartReportOnce) {
    // Number 4096 is claimed without a card, while 4097 is claimed and then bound to card
    // 04A1B2C3. The report shows them in hexadecimal, as 1000 and 1001.
    PrepareDatabase([](TProfileDatabase& db) {
        db.Cards()
            .ClaimCardNumber()
            .Value();  // 4096: the dialog was open when the program was killed
        db.Cards().ClaimCardNumber().Value();  // 4097: written to a card, not registered
        EXPECT_TRUE(db.Cards().BindCardClaim(4097, 0x04A1B2C3, 1));
    });
    const QString retire = QStringLiteral("Больше не напоминать");
    // The answer has to be in place before Start(), because the report comes up during it. Ignore
    // is the button that carries the retire text.
    messages.answers = {QMessageBox::Ignore};
    Start();
    ASSERT_EQ(messages.boxes.size(), 1);
    const MessageService::Box first = messages.boxes[0];
    EXPECT_TRUE(first.text.contains(QStringLiteral("0x00000000001000: карта неизвестна")))
        << first.text.toStdString();
    EXPECT_TRUE(first.buttons.testFlag(QMessageBox::Ignore));
    EXPECT_EQ(first.buttonTexts.value(QMessageBox::Ignore), retire);

    // Ending the first program lets the next Start() be a second run on the same database. The
    // boxes are cleared after that, so the count below covers the second run alone.
    program.reset();
    messages.boxes.clear();
    Start();
    ASSERT_EQ(messages.boxes.size(), 1);
    const MessageService::Box next = messages.boxes[0];
    EXPECT_FALSE(next.text.contains(QStringLiteral("0x00000000001000"))) << next.text.toStdString();
    EXPECT_TRUE(next.text.contains(QStringLiteral("0x00000000001001: карта 0x00000004A1B2C3")));
    EXPECT_FALSE(next.buttons.testFlag(QMessageBox::Ignore));  // a card may carry that one
    // A count of 2 means that retiring removed no row: the claim on 4096 is still stored beside
    // the one on 4097. The journal has a single entry for it although the program started twice.
    EXPECT_EQ(Scalar("SELECT count(*) FROM CardClaims"), 2);
    EXPECT_EQ(Scalar("SELECT count(*) FROM CardJournal WHERE OPERATION = 'claim_retired' AND "
                     "CARD_NUM = 4096"),
              1);
}

// The real box shows a renamed button by its text, to the eye and to a screen reader.
TEST(MessageBoxes, ARenamedButtonSaysWhatItDoes) {
    // Show() returns only when its box is closed, so the click has to come from inside the event
    // loop it runs. The timer is started beforehand and looks every 10 ms until a modal window is
    // up.
    QtMessageService boxes;
    QString name;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            return;
        }
        // Stopped before the click, so that no later tick acts on a box that is already closing.
        poll.stop();
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
            if (b->text() == QStringLiteral("Больше не напоминать")) {
                // Read before the click, because the button may be gone together with the box
                // afterwards.
                name = b->accessibleName();
                b->click();
                return;
            }
        }
        // If no button has the text, the box is closed all the same. Otherwise Show() would not
        // return, and the test would hang instead of failing.
        box->close();
    });
    poll.start(10);
    MessageService::Box box{nullptr, QStringLiteral("text"), QStringLiteral("title"),
                            QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Ignore};
    box.buttonTexts[QMessageBox::Ignore] = QStringLiteral("Больше не напоминать");
    // A new text does not change what the button stands for: Show() still returns Ignore, so
    // callers compare with the standard button and not with the text.
    EXPECT_EQ(boxes.Show(box), QMessageBox::Ignore);
    EXPECT_EQ(name, QStringLiteral("Больше не напоминать"));
}

TEST_F(ProgramFixture, HelpMenuShowsTheAboutBox) {
    Start();
    QString title;
    // The handler has to be registered before the action is triggered, since trigger() does not
    // return until the modal box has closed. The title is copied ahead of the click that closes
    // the dialog.
    OnNextModal([&](QWidget* dialog) {
        title = dialog->windowTitle();
        QTest::mouseClick(Child<QPushButton>(dialog, "OKButton"), Qt::LeftButton);
    });
    Action("miHelpAbout")->trigger();
    EXPECT_EQ(title, "About");
}

}  // namespace
}  // namespace vantel
