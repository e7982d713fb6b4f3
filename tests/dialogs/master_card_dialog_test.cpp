// The master card command and dialog through the real windows on the simulated reader.
#include "card/card_worker.h"
#include "tests/support/programmed_cards.h"

#include <QComboBox>

namespace vantel {
namespace {

using testing::CardProfile;
using testing::CardRow;
using testing::Child;
using testing::HexOf;

// Door (Id 3, sector 4) is current; Gate (Id 4, sector 6) and Hall (Id 5) are targets.
using testing::kDoor;
using testing::kGate;

class MasterCardDialog : public testing::CardDialogFixture {
protected:
    void SetUp() override {
        PrepareDatabase([](TProfileDatabase& db) {
            testing::AddDoorAndGate(db);
            ASSERT_EQ(db.Profiles().AddProfile("Hall", 7, "hall", 1, 2, 4, 1, 0, 0, 0), 5);
        });
    }
    TfrmMasterCard& Dialog() { return program->MasterCardDialog(); }
    QComboBox* Targets() { return Dialog().cbProfiles(); }
    QLabel* Instruction() { return Child<QLabel>(&Dialog(), "lblPresentCard"); }
    void OpenMasterCard(std::function<void()> steps) {
        OpenCardDialog("lblCreateProfileMaster", Dialog(), std::move(steps));
    }
};

TEST_F(MasterCardDialog, MakesMasterCardsForTheChosenTarget) {
    StartWithReader();
    SelectProfile("Door");
    OpenMasterCard([&] {
        // Opened on the current profile itself: not armed, and nothing said.
        EXPECT_EQ(Targets()->currentText(), QStringLiteral("Door"));
        EXPECT_TRUE(Targets()->isEnabled());
        EXPECT_EQ(Targets()->count(), 5);
        EXPECT_FALSE(Instruction()->isVisible());
        EXPECT_TRUE(program->Worker().Paused());

        AnswerPassword(QStringLiteral("gate"));
        Choose(Targets(), "Gate");
        EXPECT_TRUE(Instruction()->isVisible());
        EXPECT_FALSE(program->Worker().Paused());
        WaitForWorkerPass();

        PresentBlank(Dialog(), "m1", {0x01, 0x02, 0x03, 0x04});
        EXPECT_EQ(Msg(Dialog())->text(), QStringLiteral("Карта успешно инициализирована."));
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 2000);
        EndMessageTime(Dialog());
        Take();
        PresentBlank(Dialog(), "m2", {0x05, 0x06, 0x07, 0x08});
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{3, 1, 0x04030201, 4096}, {3, 1, 0x08070605, 4097}}));
    EXPECT_EQ(HexOf(Block("m1", 16)), testing::MasterNumberBlockHex(4096));
    EXPECT_EQ(HexOf(Block("m2", 16)), testing::MasterNumberBlockHex(4097));
    EXPECT_EQ(HexOf(Block("m1", 17)), testing::MasterDataHex(kGate));
    EXPECT_EQ(HexOf(Block("m1", 18)), testing::kZeroBlockHex);
    EXPECT_EQ(HexOf(Block("m1", 19)), kDoor.TrailerHex());
    EXPECT_TRUE(program->Worker().Paused());
    // The target's password was asked in the dialog; the status bar still names Door.
    EXPECT_TRUE(ProfileStatus().contains(QStringLiteral("Door")));
}

TEST_F(MasterCardDialog, UnusableOrRefusedTargetsDisarmOrChangeNothing) {
    StartWithReader();
    SelectProfile("Door");
    OpenMasterCard([&] {
        AnswerPassword(QStringLiteral("gate"));
        Choose(Targets(), "Gate");
        ASSERT_FALSE(program->Worker().Paused());

        // A wrong password for another target leaves the dialog armed for Gate.
        AnswerPassword(QStringLiteral("wrong"));
        Choose(Targets(), "Hall");
        EXPECT_FALSE(program->Worker().Paused());
        EXPECT_TRUE(Instruction()->isVisible());
        EXPECT_EQ(program->Worker().Job()->TargetProfile->Caption, QStringLiteral("Gate"));
        EXPECT_TRUE(messages.boxes.empty());

        // The source itself: disarmed without a word.
        Choose(Targets(), "Door");
        EXPECT_TRUE(program->Worker().Paused());
        EXPECT_FALSE(Instruction()->isVisible());
        EXPECT_TRUE(messages.boxes.empty());

        // The empty profile: disarmed, and told. Gate is activated by now: no password.
        Choose(Targets(), "Gate");
        EXPECT_FALSE(program->Worker().Paused());
        Choose(Targets(), QStringLiteral("Пустой"));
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
    EXPECT_EQ(HexOf(Block("left", 19)), testing::kTransportTrailerHex);
}

TEST_F(MasterCardDialog, RefusalsComeInTheirOrder) {
    ExpectRefusals(
        "lblCreateProfileMaster", &TVantelProgram::MasterCardDialog,
        {
            testing::NoReaderRefusal(1),
            testing::EmptyProfileRefusal(
                QStringLiteral("Для данного профиля создание мастер-карты невозможно.")),
            testing::UnknownProfileRefusal(99, testing::kNotActivatedText),
            {.name = "no such profile below Id 2: the built-in check comes first",
             .currentId = -5,
             .text = QStringLiteral("Для данного профиля создание мастер-карты невозможно."),
             .title = testing::kProfileErrorTitle},
            testing::SilentWrongPasswordRefusal(),
        });
}

}  // namespace
}  // namespace vantel
