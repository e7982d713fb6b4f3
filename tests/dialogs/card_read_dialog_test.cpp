// The test read command and dialog, end to end on the simulated reader: cards programmed by
// the new card dialog, the reader activated by the activation dialog, and the protected number
// read back through the key the reader holds.
#include "card/card_worker.h"
#include "tests/support/card_dialog_fixture.h"
#include "tests/support/simulator_options.h"

#include <QAccessible>
#include <QPushButton>

namespace vantel {
namespace {

using testing::CardDialogFixture;

const QString kReadError = QStringLiteral("Ошибка чтения тестовой карты.");

QString ReadText(const char* number, const char* id) {
    return QStringLiteral("Карта прочитана:\r\nЗащищенный  номер    = 0x") + QLatin1String(number) +
           QStringLiteral("\r\nСобственный ID карты = 0x") + QLatin1String(id);
}

class CardReadDialog : public CardDialogFixture {
protected:
    TfrmCardRead& Dialog() { return program->CardReadDialog(); }

    // The transport profile and a second one with its own keys in sector 3.
    void StartWithTwoProfiles() {
        PrepareDatabase([](TProfileDatabase& db) {
            ASSERT_GE(
                db.AddProfile("Second", 3, "pw", 0xC1C2C3C4C5C6, 0xD1D2D3D4D5D6, 2, 1, 0, 0, 0), 0);
        });
        testing::WriteSimulatorOptionsFor(dir.path());
        StartWithReader();
    }
    void MakeCurrent(const QString& caption) {
        auto* combo = Find<QComboBox>("cbProfiles");
        combo->setCurrentIndex(combo->findText(caption));
        Main().cbProfilesChange();
    }
    void AnswerPasswordIfNeeded() {
        const TSecProfile* current = Main().CurrentProfile();
        if (!current->Activated) {
            AnswerNextPassword(current->Password);
        }
    }
    // Programs blank cards with the new card dialog for the current profile.
    void ProgramCards(const std::vector<std::pair<QString, std::vector<std::uint8_t>>>& cards) {
        AnswerPasswordIfNeeded();
        TfrmCard& newCard = program->NewCardDialog();
        WhileShown(newCard, [&] {
            WaitForWorkerPass();
            for (const auto& [name, uid] : cards) {
                PutBlank(name, uid);
                ASSERT_TRUE(WaitForMessage(newCard));
                EndMessageTime(newCard);
                Take();
            }
        });
        ClickLink("lblCreateCard");
    }
    // Stores the current profile in the reader with the activation dialog.
    void ActivateReader() {
        AnswerPasswordIfNeeded();
        TfrmReaderActivate& activate = program->ReaderActivateDialog();
        WhileShown(activate, [&] {
            ASSERT_TRUE(WaitForMessage(activate));
            EndMessageTime(activate);
            EXPECT_FALSE(activate.isVisible());
        });
        ClickLink("Label8");
    }
    void OpenCardRead(std::function<void()> steps) {
        WhileShown(Dialog(), [this, steps = std::move(steps)] {
            WaitForWorkerPass();
            steps();
        });
        ClickLink("lblCheckReaderAndCard");
    }
    // Presents a card and waits for its outcome; the message is ended afterwards.
    QString Read(const QString& card) {
        Put(card);
        if (!WaitForMessage(Dialog())) {
            ADD_FAILURE() << "no outcome for " << card.toStdString();
            return {};
        }
        const QString text = Msg(Dialog())->text();
        EndMessageTime(Dialog());
        return text;
    }
    // True when no outcome is shown while the worker makes a few more passes.
    bool StaysQuiet() {
        WaitForWorkerPass();
        WaitForWorkerPass();
        QCoreApplication::sendPostedEvents(&Dialog());
        return !Msg(Dialog())->isVisible();
    }
};

TEST_F(CardReadDialog, ReadsBackTheNumberAndIdOfCardsOfTheActivatedProfile) {
    StartWithTwoProfiles();
    ProgramCards({{"first", {0x01, 0x02, 0x03, 0x04}},
                  {"known", {0x04, 0xA1, 0xB2, 0xC3}},
                  {"long", {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}}});
    ActivateReader();
    OpenCardRead([&] {
        EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Контрольное чтение карты"));
        EXPECT_EQ(Dialog().findChild<QLabel*>(QStringLiteral("lblHeading"))->text(),
                  QStringLiteral("Поднесите карту с профилем, записанным в считыватель для "
                                 "проверки считывателя и (или) карты"));
        EXPECT_TRUE(StaysQuiet());  // an activated reader with no card reports nothing

        Put("known");
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text(), ReadText("00001001", "C3B2A104"));
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 3000);
        EXPECT_TRUE(Dialog().findChild<QLabel*>(QStringLiteral("imgOk"))->isVisible());
        QAccessibleInterface* area = QAccessible::queryAccessibleInterface(Msg(Dialog()));
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->text(QAccessible::Name), Msg(Dialog())->text());

        // The end of the time leaves the dialog open and reading; a card that stays is read
        // only once.
        EndMessageTime(Dialog());
        EXPECT_TRUE(Dialog().isVisible());
        EXPECT_TRUE(StaysQuiet());
        Take();

        EXPECT_EQ(Read("long"), ReadText("00001002", "66554433221104"));
        Take();
        EXPECT_EQ(Read("known"), ReadText("00001001", "C3B2A104"));  // presented again
        Take();

        // Esc closes it.
        QTest::keyClick(&Dialog(), Qt::Key_Escape);
        EXPECT_FALSE(Dialog().isVisible());
    });
    EXPECT_TRUE(program->Worker().Paused());
    // Nothing was written: the register holds the three cards as programmed.
    EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(CardReadDialog, CardOfAnotherProfileGivesTheReadErrorForAsLongAsItStays) {
    StartWithTwoProfiles();
    ProgramCards({{"transport", {0x04, 0xA1, 0xB2, 0xC3}}});
    MakeCurrent(QStringLiteral("Second"));
    ActivateReader();
    OpenCardRead([&] {
        Put("transport");
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text(), kReadError);
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 2000);
        EXPECT_TRUE(Dialog().findChild<QLabel*>(QStringLiteral("imgAttention"))->isVisible());

        // The refused card answers again on every pass: each error starts the time again
        // (stopped here so that the restart shows).
        MsgTimer(Dialog())->stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return MsgTimer(Dialog())->isActive(); }));
        EndMessageTime(Dialog());
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text(), kReadError);

        // Taken away, the errors stop.
        Take();
        WaitForWorkerPass();
        QCoreApplication::sendPostedEvents(&Dialog());
        EndMessageTime(Dialog());
        EXPECT_TRUE(StaysQuiet());
    });
}

TEST_F(CardReadDialog, ReaderHoldingNoProfileGivesTheReadErrorWithoutACard) {
    StartWithTwoProfiles();
    OpenCardRead([&] {
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text(), kReadError);
        EndMessageTime(Dialog());
        EXPECT_TRUE(Dialog().isVisible());
        ASSERT_TRUE(WaitForMessage(Dialog()));  // and again, while the dialog is open
        EXPECT_EQ(Msg(Dialog())->text(), kReadError);

        QPushButton* close = Dialog().findChild<QPushButton*>(QStringLiteral("btnClose"));
        EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_FALSE(Dialog().isVisible());
    });
    EXPECT_TRUE(program->Worker().Paused());
}

TEST_F(CardReadDialog, RefusalsComeInTheirOrderAndAnyProfileMayRead) {
    struct Case {
        const char* name;
        QString backend;
        int profileId;
        bool emptyList;
        QString text;
        QString title;
    };
    const std::vector<Case> cases{
        {"no reader", "none", 2, false,
         QStringLiteral("Нет доступного или подключенного считывателя"),
         QStringLiteral("Нет считывателя")},
        {"no profiles at all", "simulated", 2, true,
         QStringLiteral("Нет профиля безопасности для работы с картой"),
         QStringLiteral("Нет профиля")},
        {"no such profile", "simulated", 99, false,
         QStringLiteral("Не выбран профиль безопасности или произошла внутренняя ошибка."),
         QStringLiteral("Нет профиля")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program.reset();
        messages.boxes.clear();
        Start(c.backend);
        Main().CurrentProfileId = c.profileId;
        if (c.emptyList) {
            Main().ProfileList.Clear();
        }
        ClickLink("lblCheckReaderAndCard");
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_EQ(messages.boxes[0].text, c.text);
        EXPECT_EQ(messages.boxes[0].title, c.title);
        EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(Dialog().isVisible());
    }

    // The empty profile opens it, and no password is asked.
    program.reset();
    messages.boxes.clear();
    testing::WriteSimulatorOptionsFor(dir.path());
    StartWithReader();
    Main().CurrentProfileId = 1;
    bool opened = false;
    WhileShown(Dialog(), [&] {
        opened = true;
        EXPECT_EQ(program->Worker().Operation.load(), opReadProtected);
        EXPECT_FALSE(program->Worker().Paused());
    });
    ClickLink("lblCheckReaderAndCard");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_FALSE(Main().ProfileList.FindProfileById(1)->Activated);
}

}  // namespace
}  // namespace vantel
