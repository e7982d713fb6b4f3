// The change of profile command and dialog through the real windows on the simulated reader:
// the card leaves the old profile's sector in the transport state, carries its number into
// the new profile's sector, and its register entries follow it.
#include "card/card_worker.h"
#include "dialogs/card_texts.h"
#include "tests/support/programmed_cards.h"
#include "tests/support/store_fixture.h"

#include <QComboBox>
#include <QPushButton>

namespace vantel {
namespace {

using testing::CardProfile;
using testing::CardRow;
using testing::Child;
using testing::HexOf;
using testing::kTransportTrailerHex;
using testing::kZeroBlockHex;
using testing::NumberBlockHex;

// Door (Id 3) is the cards' old profile; Gate (Id 4) and Serials (Id 5, cards known by
// their serial) are new ones.
using testing::kDoor;
using testing::kGate;
const CardProfile kSerials{8, "A0A1A2A3A4A5", "B0B1B2B3B4B5"};
const QString kMoved = QStringLiteral("Карта успешно перепрограммирована.");
const QString kNotActivated =
    QStringLiteral("Для перепрограммирования карты оба профиля должны бфть активированы.");
const QString kSame =
    QStringLiteral("Исходный и целевой профили безопасности должны быть разными.");

void AddProfiles(TProfileDatabase& db) {
    testing::AddDoorAndGate(db);
    ASSERT_EQ(db.Profiles().AddProfile("Serials", 8, "ser", 0xA0A1A2A3A4A5, 0xB0B1B2B3B4B5, 4, 1, 0,
                                       1, 0),
              5);
}

class ChangeProfileDialog : public testing::CardStoryFixture {
protected:
    void SetUp() override { PrepareDatabase(AddProfiles); }
    TfrmChangeProf& Dialog() { return program->ChangeProfileDialog(); }
    QComboBox* Box(int n) {
        return Dialog().findChild<QComboBox*>(QStringLiteral("cbProfiles%1").arg(n));
    }
    QPushButton* ActivateButton(int n) {
        return Dialog().findChild<QPushButton*>(QStringLiteral("btnActivate%1").arg(n));
    }
    QLabel* Reason() { return Child<QLabel>(&Dialog(), "lblErrorProfile"); }
    QLabel* Instruction() { return Child<QLabel>(&Dialog(), "lblPesentCard"); }
    bool Armed() {
        const bool armed = !program->Worker().Paused();
        EXPECT_EQ(Instruction()->isVisible(), armed);
        EXPECT_EQ(Reason()->isVisible(), !armed);
        return armed;
    }
    void Activate(int n, const QString& password) {
        AnswerPassword(password);
        QTest::mouseClick(ActivateButton(n), Qt::LeftButton);
    }
    void OpenChange(std::function<void()> steps) {
        OpenCardDialog("lblChangeCardProfile", Dialog(), std::move(steps));
    }
    // Takes the card away and, once no report about it can still come, ends the message.
    void TakeAndSettle() {
        Take();
        WaitForWorkerPass();
        EndMessageTime(Dialog());
    }
};

TEST_F(ChangeProfileDialog, MovesCardsToTheChosenProfileWithTheirRegisterEntries) {
    StartWithReader();
    MakeProgrammed("one", {0x01, 0x02, 0x03, 0x04}, kDoor, 0x1234);
    MakeProgrammed("two", {0x05, 0x06, 0x07, 0x08}, kDoor, 0x5678);
    // "one" was registered twice; a card nobody moves keeps its entry.
    for (const auto& [serial, number] : {std::pair<std::int64_t, std::int64_t>{0x04030201, 0x1234},
                                         {0x04030201, 0x1234},
                                         {0x08070605, 0x5678},
                                         {0x0A0B0C0D, 0x9999}}) {
        EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, serial, number), 0);
    }
    SelectProfile("Door");
    OpenChange([&] {
        EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Смена профиля карты"));
        EXPECT_TRUE(Dialog().windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
        // Both selectors on the current profile: not armed, and why.
        EXPECT_EQ(Box(1)->currentText(), QStringLiteral("Door"));
        EXPECT_EQ(Box(2)->currentText(), QStringLiteral("Door"));
        EXPECT_EQ(Box(1)->count(), 5);
        EXPECT_FALSE(Armed());
        EXPECT_EQ(Reason()->text(), kSame);
        EXPECT_FALSE(ActivateButton(1)->isEnabled());

        // A new profile without its password: the button asks for it, a wrong one changes
        // nothing and says nothing.
        Choose(Box(2), "Gate");
        EXPECT_EQ(Reason()->text(), kNotActivated);
        EXPECT_TRUE(ActivateButton(2)->isEnabled());
        Activate(2, QStringLiteral("wrong"));
        EXPECT_FALSE(Armed());
        EXPECT_TRUE(ActivateButton(2)->isEnabled());
        Activate(2, QStringLiteral("gate"));
        EXPECT_FALSE(ActivateButton(2)->isEnabled());
        EXPECT_TRUE(Armed());
        EXPECT_EQ(Reason()->text(), QStringLiteral("ERROR"));
        WaitForWorkerPass();

        Present(Dialog(), "one");
        EXPECT_EQ(Msg(Dialog())->text(), kMoved);
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 2000);
        EndMessageTime(Dialog());
        EXPECT_TRUE(Armed());

        // A new profile that knows cards by their serial registers number 0.
        Choose(Box(2), "Serials");
        Activate(2, QStringLiteral("ser"));
        ASSERT_TRUE(Armed());
        Take();
        Present(Dialog(), "two");
        EXPECT_EQ(Msg(Dialog())->text(), kMoved);
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{4, 0, 0x04030201, 0x1234},
                                            {4, 0, 0x04030201, 0x1234},
                                            {5, 0, 0x08070605, 0},
                                            {3, 0, 0x0A0B0C0D, 0x9999}}));
    for (const char* card : {"one", "two"}) {
        SCOPED_TRACE(card);
        EXPECT_EQ(HexOf(Block(card, 16)), kZeroBlockHex);
        EXPECT_EQ(HexOf(Block(card, 17)), kZeroBlockHex);
        EXPECT_EQ(HexOf(Block(card, 19)), kTransportTrailerHex);
    }
    EXPECT_EQ(HexOf(Block("one", 24)), NumberBlockHex(0x1234));
    EXPECT_EQ(HexOf(Block("one", 27)), kGate.TrailerHex());
    // The number goes onto the card also for a profile that registers 0.
    EXPECT_EQ(HexOf(Block("two", 32)), NumberBlockHex(0x5678));
    EXPECT_EQ(HexOf(Block("two", 35)), kSerials.TrailerHex());
    EXPECT_TRUE(program->Worker().Paused());
    // The new profiles' passwords were asked in the dialog; the status bar still names Door.
    EXPECT_TRUE(ProfileStatus().contains(QStringLiteral("Door")));
}

// Neither built-in profile below Id 2 is taken on either side, also not when the command
// opens on it; a refused choice puts back the profile the dialog goes on using, and the
// button beside it activates that one.
TEST_F(ChangeProfileDialog, BuiltInProfilesNeverBecomeSourceOrTarget) {
    StartWithReader();
    SelectProfile(QStringLiteral("Пустой"));
    OpenChange([&] {
        EXPECT_EQ(Box(1)->currentText(), QStringLiteral("Пустой"));
        EXPECT_EQ(Box(2)->currentText(), QStringLiteral("Пустой"));
        EXPECT_EQ(Dialog().SourceProfile, nullptr);
        EXPECT_EQ(Dialog().TargetProfile, nullptr);
        EXPECT_FALSE(Armed());
        EXPECT_EQ(
            Reason()->text(),
            QStringLiteral("Не назначен как минимум один профиль для перепрограммирования карты."));
        EXPECT_FALSE(ActivateButton(1)->isEnabled());
        EXPECT_FALSE(ActivateButton(2)->isEnabled());

        Choose(Box(1), "Door");
        Choose(Box(2), "Gate");
        EXPECT_EQ(Reason()->text(), kNotActivated);
        messages.boxes.clear();

        Choose(Box(2), QStringLiteral("Пустой"));
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_EQ(messages.boxes[0].text, QStringLiteral("Профиль Пустой не может быть целевым."));
        EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Нет профиля"));
        EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(Box(2)->currentText(), QStringLiteral("Gate"));
        EXPECT_EQ(Dialog().TargetProfile->Caption, QStringLiteral("Gate"));

        Choose(Box(1), QStringLiteral("Пустой"));
        ASSERT_EQ(messages.boxes.size(), 2);
        EXPECT_EQ(messages.boxes[1].text, QStringLiteral("Профиль Пустой не может быть исходным."));
        EXPECT_EQ(Box(1)->currentText(), QStringLiteral("Door"));

        // The buttons act on Door and Gate, which the boxes show again. The target alone
        // activated moves nothing: the source's password is still owed.
        Activate(2, QStringLiteral("gate"));
        EXPECT_FALSE(Armed());
        EXPECT_EQ(Reason()->text(), kNotActivated);
        Activate(1, QStringLiteral("door"));
        EXPECT_TRUE(Armed());
        EXPECT_EQ(program->Worker().Job()->SourceProfile->Caption, QStringLiteral("Door"));
        EXPECT_EQ(program->Worker().Job()->TargetProfile->Caption, QStringLiteral("Gate"));

        // Back to the same profile on both sides: disarmed, and a card is left alone.
        Choose(Box(2), "Door");
        EXPECT_FALSE(Armed());
        EXPECT_EQ(Reason()->text(), kSame);
    });
    EXPECT_EQ(messages.boxes.size(), 2);
}

// Cards that were not moved, or not wholly, keep their rows under the old profile; a card
// moved but not registered stops the dialog.
TEST_F(ChangeProfileDialog, FailuresLeaveTheRegisterAsItWas) {
    StartWithReader(TearingMode::KeepOld);
    MakeProgrammed("foreign", {0x01, 0x02, 0x03, 0x04}, kGate, 0x1111);
    MakeProgrammed("unlisted", {0x05, 0x06, 0x07, 0x08}, kDoor, 0x2222);
    MakeProgrammed("pulled", {0x09, 0x0A, 0x0B, 0x0C}, kDoor, 0x3333);
    MakeProgrammed("both", {0x0D, 0x0E, 0x0F, 0x10}, kDoor, 0x4444);
    EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, 0x04030201, 0x1111), 0);
    EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, 0x08070605, 0x2222), 0);
    EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, 0x0C0B0A09, 0x3333), 0);
    EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, 0x100F0E0D, 0x4444), 0);
    const std::vector<CardRow> before = Rows();
    SelectProfile("Door");
    const auto armDoorToGate = [&] {
        Choose(Box(2), "Gate");
        if (!Main().ProfileList.FindProfileById(4)->Activated) {
            Activate(2, QStringLiteral("gate"));
        }
        ASSERT_TRUE(Armed());
        WaitForWorkerPass();
    };
    OpenChange([&] {
        armDoorToGate();
        // Not programmed for Door: the write error.
        Present(Dialog(), "foreign");
        EXPECT_EQ(Msg(Dialog())->text(), CardWriteErrorText());
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 5000);
        TakeAndSettle();

        // Pulled while the new number block is written (activate, authenticate, read, prove
        // the old Key B, open the target): the card keeps its old profile alone.
        PresentAndPullAfter("pulled", 5);
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text(), CardWriteErrorText());
        TakeAndSettle();

        // Pulled once the new trailer is written: both profiles open it, and the operator is
        // told the move is not finished.
        PresentAndPullAfter("both", 7);
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text(),
                  QStringLiteral("Внимание! Смена профиля карты не завершена: новый профиль "
                                 "записан, а старый, возможно, не удален. В БД карта осталась "
                                 "под старым профилем; проверьте карту."));
        TakeAndSettle();

        // Moved, but the register refuses the update: told so, and no more cards are taken.
        {
            testing::StatementRefusal refusal(program->Database(), SQLITE_UPDATE, "Cards");
            Present(Dialog(), "unlisted");
        }
        EXPECT_EQ(Msg(Dialog())->text(),
                  QStringLiteral("Внимание! Карта перепрограммирована, но ее запись в БД не "
                                 "обновлена. Работа с картами остановлена: закройте окно и "
                                 "проверьте базу данных."));
        EXPECT_TRUE(program->Worker().Paused());
    });
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(HexOf(Block("foreign", 27)), kGate.TrailerHex());
    EXPECT_EQ(HexOf(Block("unlisted", 27)), kGate.TrailerHex());
    EXPECT_EQ(HexOf(Block("pulled", 19)), kDoor.TrailerHex());
    EXPECT_EQ(HexOf(Block("pulled", 24)), kZeroBlockHex);
    EXPECT_EQ(HexOf(Block("pulled", 27)), kTransportTrailerHex);
    EXPECT_EQ(HexOf(Block("both", 16)), NumberBlockHex(0x4444));
    EXPECT_EQ(HexOf(Block("both", 19)), kDoor.TrailerHex());
    EXPECT_EQ(HexOf(Block("both", 24)), NumberBlockHex(0x4444));
    EXPECT_EQ(HexOf(Block("both", 27)), kGate.TrailerHex());
}

// Run through the menu command; the other tests open the dialog through its link.
TEST_F(ChangeProfileDialog, RefusalsComeInTheirOrder) {
    using enum testing::ProfilesAtStart;
    ExpectRefusals(
        "actChangeProfile", &TVantelProgram::ChangeProfileDialog,
        {
            testing::NoReaderRefusal(2, BuiltInOnly),
            testing::NoProfilesRefusal(
                QStringLiteral("Нет профилей безопасности для перепрограммирования карты"),
                BuiltInOnly),
            testing::JustEnoughProfilesRefusal(BuiltInAndOne, testing::kNotActivatedText),
            testing::UnknownProfileRefusal(99, testing::kNotActivatedText),
            testing::SilentWrongPasswordRefusal(),
        },
        AddProfiles);
}

}  // namespace
}  // namespace vantel
