// The test read command and dialog, end to end on the simulated reader: cards programmed by
// the new card dialog, the reader activated by the activation dialog, and the protected number
// read back through the key the reader holds.
#include "card/card_worker.h"
#include "tests/support/programmed_cards.h"

#include <QAccessible>
#include <QPushButton>

namespace vantel {
namespace {

using testing::Child;

const QString kReadError = QStringLiteral("Ошибка чтения тестовой карты.");

QString ReadText(const char* number, const char* id) {
    return QStringLiteral("Карта прочитана:\r\nЗащищенный  номер    = 0x") + QLatin1String(number) +
           QStringLiteral("\r\nСобственный ID карты = 0x") + QLatin1String(id);
}

class CardReadDialog : public testing::CardStoryFixture {
protected:
    TfrmCardRead& Dialog() { return program->CardReadDialog(); }

    // The transport profile and a second one with its own keys in sector 3.
    void StartWithTwoProfiles() {
        PrepareDatabase([](TProfileDatabase& db) {
            ASSERT_GE(db.Profiles().AddProfile("Second", 3, "pw", 0xC1C2C3C4C5C6, 0xD1D2D3D4D5D6, 2,
                                               1, 0, 0, 0),
                      0);
        });
        StartWithReader();
    }
    // Stores the current profile in the reader with the activation dialog.
    void ActivateReader() {
        TfrmReaderActivate& activate = program->ReaderActivateDialog();
        OpenCardDialog("Label8", activate, [&] {
            ASSERT_TRUE(WaitForMessage(activate));
            EndMessageTime(activate);
            EXPECT_FALSE(activate.isVisible());
        });
    }
    // No password is asked: any profile may read.
    void OpenCardRead(std::function<void()> steps) {
        WhileShown(Dialog(), AfterWorkerPass(std::move(steps)));
        ClickLink("lblCheckReaderAndCard");
    }
    // Presents a card and waits for its outcome; the message is ended afterwards.
    QString Read(const QString& card) {
        Present(Dialog(), card);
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
    ProgramWithNewCardDialog({{"first", {0x01, 0x02, 0x03, 0x04}},
                              {"known", {0x04, 0xA1, 0xB2, 0xC3}},
                              {"long", {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}}});
    ActivateReader();
    OpenCardRead([&] {
        EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Контрольное чтение карты"));
        EXPECT_EQ(Child<QLabel>(&Dialog(), "lblHeading")->text(),
                  QStringLiteral("Поднесите карту с профилем, записанным в считыватель для "
                                 "проверки считывателя и (или) карты"));
        EXPECT_TRUE(StaysQuiet());  // an activated reader with no card reports nothing

        Present(Dialog(), "known");
        EXPECT_EQ(Msg(Dialog())->text(), ReadText("00001001", "C3B2A104"));
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 3000);
        EXPECT_TRUE(Child<QLabel>(&Dialog(), "imgOk")->isVisible());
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
    ProgramWithNewCardDialog({{"transport", {0x04, 0xA1, 0xB2, 0xC3}}});
    SelectProfile(QStringLiteral("Second"));
    ActivateReader();
    OpenCardRead([&] {
        Present(Dialog(), "transport");
        EXPECT_EQ(Msg(Dialog())->text(), kReadError);
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 2000);
        EXPECT_TRUE(Child<QLabel>(&Dialog(), "imgAttention")->isVisible());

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

        QPushButton* close = Child<QPushButton>(&Dialog(), "btnClose");
        EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_FALSE(Dialog().isVisible());
    });
    EXPECT_TRUE(program->Worker().Paused());
}

TEST_F(CardReadDialog, RefusalsComeInTheirOrderAndAnyProfileMayRead) {
    ExpectRefusals("lblCheckReaderAndCard", &TVantelProgram::CardReadDialog,
                   {
                       testing::NoReaderRefusal(2),
                       testing::NoProfilesRefusal(
                           QStringLiteral("Нет профиля безопасности для работы с картой")),
                       testing::UnknownProfileRefusal(),
                       testing::JustEnoughProfilesRefusal(
                           testing::ProfilesAtStart::ListOfOne,
                           QStringLiteral("Не выбран профиль безопасности или произошла "
                                          "внутренняя ошибка.")),
                   });

    // The empty profile opens it, and no password is asked.
    program.reset();
    messages.boxes.clear();
    StartWithReader();
    Main().CurrentProfileId = 1;
    bool opened = false;
    WhileShown(Dialog(), [&] {
        opened = true;
        EXPECT_EQ(WorkerOperation(), opReadProtected);
        EXPECT_FALSE(program->Worker().Paused());
    });
    ClickLink("lblCheckReaderAndCard");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_FALSE(Main().ProfileList.FindProfileById(1)->Activated);
}

}  // namespace
}  // namespace vantel
