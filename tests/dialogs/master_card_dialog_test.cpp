// The master card command and dialog through the real windows on the simulated reader.
#include "card/card_worker.h"
#include "tests/support/card_dialog_fixture.h"

#include <QAccessible>
#include <QComboBox>

namespace vantel {
namespace {

using testing::CardDialogFixture;
using testing::CardRow;

std::string Hex(const TReaderLibrary::Block& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()), 16)
        .toHex()
        .toUpper()
        .toStdString();
}

// Door (Id 3, sector 4) is current; Gate (Id 4, sector 6) and Hall (Id 5) are targets.
class MasterCardDialog : public CardDialogFixture {
protected:
    void SetUp() override {
        PrepareDatabase([](TProfileDatabase& db) {
            ASSERT_EQ(
                db.AddProfile("Door", 4, "door", 0xC1C2C3C4C5C6, 0xD1D2D3D4D5D6, 2, 1, 0, 0, 0), 3);
            ASSERT_EQ(
                db.AddProfile("Gate", 6, "gate", 0xE1E2E3E4E5E6, 0xF1F2F3F4F5F6, 3, 1, 0, 0, 0), 4);
            ASSERT_EQ(db.AddProfile("Hall", 7, "hall", 1, 2, 4, 1, 0, 0, 0), 5);
        });
    }
    TfrmMasterCard& Dialog() { return program->MasterCardDialog(); }
    QComboBox* Targets() { return Dialog().cbProfiles(); }
    QLabel* Instruction() { return Dialog().findChild<QLabel*>(QStringLiteral("lblPresentCard")); }
    void MakeCurrent(const QString& caption) {
        auto* combo = Find<QComboBox>("cbProfiles");
        combo->setCurrentIndex(combo->findText(caption));
        Main().cbProfilesChange();
    }
    // The operator picks a target in the dialog's selector.
    void Choose(const QString& caption) {
        const int index = Targets()->findText(caption);
        ASSERT_GE(index, 0) << caption.toStdString();
        Targets()->setCurrentIndex(index);
        Q_EMIT Targets()->activated(index);
    }
    void OpenMasterCard(std::function<void()> steps) {
        AnswerNextPassword(QStringLiteral("door"));
        WhileShown(Dialog(), std::move(steps));
        ClickLink("lblCreateProfileMaster");
    }
};

// What a master card for Door moving to Gate must hold, built here from the layout's rules.
TReaderLibrary::Block ExpectedMasterData() {
    TReaderLibrary::Block b{0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xF1, 0xF2,
                            0xF3, 0xF4, 0xF5, 0xF6, 0x06, 0x00, 0x00, 0x00};
    std::uint8_t check = 0xA5;
    for (int i = 0; i < 15; ++i) {
        check ^= b[static_cast<std::size_t>(i)];
    }
    b[15] = check;
    return b;
}

TEST_F(MasterCardDialog, MakesMasterCardsForTheChosenTarget) {
    StartWithReader();
    MakeCurrent("Door");
    OpenMasterCard([&] {
        // Opened on the current profile itself: not armed, and nothing said.
        EXPECT_EQ(Targets()->currentText(), QStringLiteral("Door"));
        EXPECT_TRUE(Targets()->isEnabled());
        EXPECT_EQ(Targets()->count(), 5);
        EXPECT_FALSE(Instruction()->isVisible());
        EXPECT_TRUE(program->Worker().Paused());

        AnswerNextPassword(QStringLiteral("gate"));
        Choose("Gate");
        EXPECT_TRUE(Instruction()->isVisible());
        EXPECT_FALSE(program->Worker().Paused());
        WaitForWorkerPass();

        PutBlank("m1", {0x01, 0x02, 0x03, 0x04});
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text(), QStringLiteral("Карта успешно инициализирована."));
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 2000);
        EndMessageTime(Dialog());
        Take();
        PutBlank("m2", {0x05, 0x06, 0x07, 0x08});
        ASSERT_TRUE(WaitForMessage(Dialog()));
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{3, 1, 0x04030201, 4096}, {3, 1, 0x08070605, 4097}}));
    // 4096 = 00 10 00 00, check 10, five zeros, then "MASTER".
    EXPECT_EQ(Hex(Block("m1", 16)),
              "00100000100000000000"
              "4D4153544552");
    EXPECT_EQ(Hex(Block("m2", 16)),
              "01100000110000000000"
              "4D4153544552");
    EXPECT_EQ(Block("m1", 17), ExpectedMasterData());
    EXPECT_EQ(Hex(Block("m1", 19)),
              "C1C2C3C4C5C6"
              "78778869"
              "D1D2D3D4D5D6");
    EXPECT_EQ(Hex(Block("m1", 18)), std::string(32, '0'));
    EXPECT_TRUE(program->Worker().Paused());
    // The target's password was asked in the dialog; the status bar still names Door.
    EXPECT_TRUE(ProfileStatus().contains(QStringLiteral("Door")));
}

TEST_F(MasterCardDialog, UnusableOrRefusedTargetsDisarmOrChangeNothing) {
    StartWithReader();
    MakeCurrent("Door");
    OpenMasterCard([&] {
        AnswerNextPassword(QStringLiteral("gate"));
        Choose("Gate");
        ASSERT_FALSE(program->Worker().Paused());

        // A wrong password for another target leaves the dialog armed for Gate.
        AnswerNextPassword(QStringLiteral("wrong"));
        Choose("Hall");
        EXPECT_FALSE(program->Worker().Paused());
        EXPECT_TRUE(Instruction()->isVisible());
        EXPECT_EQ(program->Worker().TargetProfile.load()->Caption, QStringLiteral("Gate"));
        EXPECT_TRUE(messages.boxes.empty());

        // The source itself: disarmed without a word.
        Choose("Door");
        EXPECT_TRUE(program->Worker().Paused());
        EXPECT_FALSE(Instruction()->isVisible());
        EXPECT_TRUE(messages.boxes.empty());

        // The empty profile: disarmed, and told. Gate is activated by now: no password.
        Choose("Gate");
        EXPECT_FALSE(program->Worker().Paused());
        Choose(QStringLiteral("Пустой"));
        EXPECT_TRUE(program->Worker().Paused());
        EXPECT_FALSE(Instruction()->isVisible());
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_EQ(messages.boxes[0].text,
                  QStringLiteral("Нельзя переходить на данный профиль. Выберите другой"));
        EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Нет профиля"));

        // A card presented now is left alone.
        PutBlank("left", {0x01, 0x02, 0x03, 0x04});
        QTest::qWait(50);
    });
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Hex(Block("left", 19)),
              "FFFFFFFFFFFF"
              "FF078069"
              "FFFFFFFFFFFF");
}

TEST_F(MasterCardDialog, RefusalsComeInTheirOrder) {
    struct Case {
        const char* name;
        QString backend;
        int profileId;
        QString text;
        QString title;
    };
    const std::vector<Case> cases{
        {"no reader", "none", 1, QStringLiteral("Нет доступного или подключенного считывателя"),
         QStringLiteral("Нет считывателя")},
        {"empty profile", "simulated", 1,
         QStringLiteral("Для данного профиля создание мастер-карты невозможно."),
         QStringLiteral("Ошибка профиля")},
        {"no such profile", "simulated", 99, QStringLiteral("Не активирован профиль безопасности."),
         QStringLiteral("Нет профиля")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program.reset();
        messages.boxes.clear();
        Start(c.backend);
        Main().CurrentProfileId = c.profileId;
        ClickLink("lblCreateProfileMaster");
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_EQ(messages.boxes[0].text, c.text);
        EXPECT_EQ(messages.boxes[0].title, c.title);
        EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(Dialog().isVisible());
    }
}

TEST_F(MasterCardDialog, EveryControlHasAnAccessibleName) {
    StartWithReader();
    for (QWidget* w : {static_cast<QWidget*>(Targets()),
                       Dialog().findChild<QWidget*>(QStringLiteral("btnClose"))}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    }
}

}  // namespace
}  // namespace vantel
