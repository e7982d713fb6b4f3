// Operator stories that can leave the card in the operator's hand and the register telling
// different stories: each ends with the two agreeing.
#include "dialogs/card_texts.h"
#include "dialogs/change_profile_dialog.h"
#include "dialogs/master_card_dialog.h"
#include "dialogs/new_card_dialog.h"
#include "tests/support/programmed_cards.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace vantel {
namespace {

using testing::CardProfile;
using testing::CardRow;
using testing::FakeProgrammed;
using testing::HexOf;
using testing::kDoor;
using testing::kGate;
using testing::kZeroBlockHex;
using testing::MasterDataHex;
using testing::NumberBlockHex;
using testing::ReleaseSoon;

// Door (Id 3), Gate (Id 4), Hall (Id 5) with numbered cards; Serials (Id 6) known by serial.
const CardProfile kHall{9, "919293949596", "818283848586"};
const CardProfile kSerials{8, "A0A1A2A3A4A5", "B0B1B2B3B4B5"};

// Waits on the test thread without delivering events: the user-interface thread is busy.
bool WaitBusy(const std::function<bool()>& done) {
    return testing::WaitUntil(done, std::chrono::seconds(10), std::chrono::milliseconds(1));
}

class RegisterAgreement : public testing::CardStoryFixture {
protected:
    void SetUp() override { PrepareDatabase(testing::AddFourProfiles); }

    TfrmCard& NewCard() { return program->NewCardDialog(); }
    TfrmMasterCard& Master() { return program->MasterCardDialog(); }
    TfrmChangeProf& Change() { return program->ChangeProfileDialog(); }
    QComboBox* ChangeBox(int n) {
        return Change().findChild<QComboBox*>(QStringLiteral("cbProfiles%1").arg(n));
    }
    void ActivateInChange(int n, const QString& password) {
        AnswerPassword(password);
        QTest::mouseClick(Change().findChild<QPushButton*>(QStringLiteral("btnActivate%1").arg(n)),
                          Qt::LeftButton);
    }
    std::vector<TCardClaim> Claims() { return program->Database().Cards().CardClaims(); }
};

// While the master card's target is being changed no card is taken; a refused target leaves
// the target in use shown and armed, and a card presented meanwhile becomes its master card.
TEST_F(RegisterAgreement, MasterCardTakesNoCardWhileItsTargetChanges) {
    StartWithReader();
    SelectProfile("Door");
    const struct {
        const char* name;
        std::function<void(QWidget*)> refuse;
    } refusals[] = {
        {"wrong password",
         [](QWidget* password) {
             testing::TypeText(password->findChild<QWidget*>(QStringLiteral("edtPassword")),
                               QStringLiteral("nope"));
             QTest::keyClick(password, Qt::Key_Return);
         }},
        {"cancelled", [](QWidget* password) { QTest::keyClick(password, Qt::Key_Escape); }},
    };
    int cards = 0;
    OpenCardDialog("lblCreateProfileMaster", Master(), [&] {
        AnswerPassword(QStringLiteral("gate"));
        Choose(Master().cbProfiles(), QStringLiteral("Gate"));
        ASSERT_FALSE(program->Worker().Paused());
        WaitForWorkerPass();
        for (const auto& r : refusals) {
            SCOPED_TRACE(r.name);
            const QString card = QStringLiteral("blank%1").arg(++cards);
            WhenModal(QStringLiteral("TfrmPass"), [&](QWidget* password) {
                // The prompt is open: a card laid on the reader now waits.
                EXPECT_TRUE(program->Worker().Paused());
                PutBlank(card, {0x01, 0x02, 0x03, static_cast<std::uint8_t>(cards)});
                QTest::qWait(60);
                EXPECT_EQ(HexOf(Block(card, 21)), kZeroBlockHex);
                r.refuse(password);
            });
            Choose(Master().cbProfiles(), QStringLiteral("Hall"));
            EXPECT_EQ(Master().cbProfiles()->currentText(), QStringLiteral("Gate"));
            EXPECT_TRUE(testing::Child<QLabel>(&Master(), "lblPresentCard")->isVisible());
            EXPECT_FALSE(program->Worker().Paused());
            ASSERT_TRUE(WaitForMessage(Master()));
            EXPECT_EQ(HexOf(Block(card, 17)), MasterDataHex(kGate));
            EndMessageTime(Master());
            Take();
        }
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{3, 1, 0x01030201, 4096}, {3, 1, 0x02030201, 4097}}));
    EXPECT_TRUE(Claims().empty());
}

// A card the register refuses stays claimed with its number; the dialog says which card is
// missing and takes no further card, and no later card gets that number.
TEST_F(RegisterAgreement, CardTheRegisterRefusedKeepsItsNumberOffOtherCards) {
    for (const char* table : {"Cards", "CardClaims"}) {
        SCOPED_TRACE(table);
        program.reset();
        QFile::remove(DbPath());
        PrepareDatabase(testing::AddFourProfiles);
        StartWithReader();
        messages.boxes.clear();
        const QString first = QStringLiteral("first-%1").arg(QLatin1String(table));
        const QString second = QStringLiteral("second-%1").arg(QLatin1String(table));
        OpenCardDialog(
            "lblCreateCard", NewCard(), AfterWorkerPass([&] {
                {
                    testing::StatementRefusal refusal(program->Database(), SQLITE_INSERT, table);
                    PresentBlank(NewCard(), first, {0x01, 0x02, 0x03, 0x04});
                }
                EXPECT_EQ(messages.Texts(),
                          QStringList{QStringLiteral("Ошибка при записи в базу данных карт.")});
                EXPECT_EQ(Msg(NewCard())->text(), CardNotRegisteredText(0x04030201, 4096));
                EXPECT_EQ(Msg(NewCard())->text(),
                          QStringLiteral("Внимание! Карта записана, но не внесена в БД: серийный "
                                         "номер 0x00000004030201, номер карты 0x00000000001000. "
                                         "Работа с картами остановлена: закройте окно и "
                                         "проверьте базу данных."));
                EXPECT_TRUE(program->Worker().Paused());
                Take();
                PutBlank(second, {0x05, 0x06, 0x07, 0x08});
                QTest::qWait(60);
                EXPECT_EQ(HexOf(Block(second, 4)), kZeroBlockHex);
            }));
        EXPECT_TRUE(Rows().empty());
        ASSERT_EQ(Claims().size(), 1u);
        EXPECT_EQ(Claims()[0].CardNumber, 4096);
        EXPECT_EQ(Claims()[0].Serial, 0x04030201);

        // Opened again, the card lying there gets the next number.

        OpenCardDialog("lblCreateCard", NewCard(), [&] {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 1; }, 10000));
            Take();
        });
        EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x08070605, 4097}}));
        EXPECT_EQ(HexOf(Block(first, 4)), NumberBlockHex(4096));
        EXPECT_EQ(HexOf(Block(second, 4)), NumberBlockHex(4097));
    }
    // The next start tells the operator of the card the register is missing.
    program.reset();
    messages.boxes.clear();
    StartWithReader();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Незавершенная запись карт"));
    EXPECT_TRUE(
        messages.boxes[0].text.contains(QStringLiteral("0x00000000001000: карта 0x00000004030201")))
        << messages.boxes[0].text.toStdString();
}

// A card that answers every write as done and keeps nothing is caught in each card dialog: the
// operator is told, the register stays as it was, and the card is halted and not tried again
// while it lies there. Put down again as an honest card, it is done and registered.
TEST_F(RegisterAgreement, CardThatKeepsNoWriteIsToldOfAndNotRegistered) {
    StartWithReader();
    MakeProgrammed("to-erase", {0x11, 0x12, 0x13, 0x14}, kDoor, 0x1111);
    MakeProgrammed("to-move", {0x21, 0x22, 0x23, 0x24}, kDoor, 0x2222);
    EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, 0x14131211, 0x1111), 0);
    EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, 0x24232221, 0x2222), 0);
    SelectProfile("Door");
    const struct {
        const char* name;
        const char* link;
        QDialog& dialog;
        std::function<void()> prepare;
        QString card;
        std::vector<std::uint8_t> blankUid;  // empty: the card exists
        std::vector<CardRow> done;           // the rows once the honest card is done
    } cases[] = {
        {"new card",
         "lblCreateCard",
         NewCard(),
         [] {},
         QStringLiteral("new"),
         {0x31, 0x32, 0x33, 0x34},
         {{3, 0, 0x14131211, 0x1111}, {3, 0, 0x24232221, 0x2222}, {3, 0, 0x34333231, 0x2224}}},
        {"master card",
         "lblCreateProfileMaster",
         Master(),
         [&] {
             AnswerPassword(QStringLiteral("gate"));
             Choose(Master().cbProfiles(), QStringLiteral("Gate"));
         },
         QStringLiteral("master"),
         {0x41, 0x42, 0x43, 0x44},
         {{3, 0, 0x14131211, 0x1111},
          {3, 0, 0x24232221, 0x2222},
          {3, 0, 0x34333231, 0x2224},
          {3, 1, 0x44434241, 0x2226}}},
        {"erase",
         "lblClearCard",
         program->CardEraseDialog(),
         [] {},
         QStringLiteral("to-erase"),
         {},
         {{3, 0, 0x24232221, 0x2222}, {3, 0, 0x34333231, 0x2224}, {3, 1, 0x44434241, 0x2226}}},
        {"move",
         "lblChangeCardProfile",
         Change(),
         [&] {
             Choose(ChangeBox(2), QStringLiteral("Gate"));
             if (!Main().ProfileList.FindProfileById(4)->Activated) {
                 ActivateInChange(2, QStringLiteral("gate"));
             }
         },
         QStringLiteral("to-move"),
         {},
         {{4, 0, 0x24232221, 0x2222}, {3, 0, 0x34333231, 0x2224}, {3, 1, 0x44434241, 0x2226}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenCardDialog(c.link, c.dialog, [&] {
            c.prepare();
            WaitForWorkerPass();
            const std::vector<CardRow> before = Rows();
            const std::string trailerBefore =
                c.blankUid.empty() ? HexOf(Block(c.card, 4 * kDoor.sector + 3)) : std::string();
            ProgramReader().LieAboutWrites();
            if (c.blankUid.empty()) {
                Present(c.dialog, c.card);
            } else {
                PresentBlank(c.dialog, c.card, c.blankUid);
            }
            EXPECT_TRUE(Msg(c.dialog)->text().startsWith(
                QStringLiteral("Внимание! Запись на карту не подтвердилась: сектор ")))
                << Msg(c.dialog)->text().toStdString();
            EXPECT_TRUE(Msg(c.dialog)->text().endsWith(QStringLiteral(
                "Не выдавайте карту, пока она не проверена командой «Проверить карту».")));
            EXPECT_EQ(Rows(), before);
            if (!c.blankUid.empty()) {
                EXPECT_EQ(HexOf(Block(c.card, 4 * kDoor.sector + 3)),
                          testing::kTransportTrailerHex);
            } else {
                EXPECT_EQ(HexOf(Block(c.card, 4 * kDoor.sector + 3)), trailerBefore);
            }
            // Halted: an honest card now, it is still not tried while it lies there.
            EndMessageTime(c.dialog);
            ProgramReader().WriteHonestly();
            WaitForWorkerPass();
            WaitForWorkerPass();
            EXPECT_FALSE(Msg(c.dialog)->isVisible());
            EXPECT_EQ(Rows(), before);
            Take();
            Present(c.dialog, c.card);
            EXPECT_FALSE(Msg(c.dialog)->text().startsWith(QStringLiteral("Внимание!")))
                << Msg(c.dialog)->text().toStdString();
            EndMessageTime(c.dialog);
            Take();
        });
        EXPECT_EQ(Rows(), c.done);
    }
    // The number the lying card got is not handed out: it went back once that card, written
    // again, carried another.
    for (const TCardClaim& claim : Claims()) {
        ADD_FAILURE() << "claim " << claim.CardNumber << " for " << claim.Serial.value_or(-1)
                      << " sector " << claim.Sector.value_or(-1);
    }
}

// A pair changed while a card is being moved: the card is finished and registered under the
// profile it was moved to, before the new pair takes any card.
TEST_F(RegisterAgreement, CardUnderWayIsRegisteredForThePairItWasMovedFor) {
    StartWithFakeReader();
    EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, 0x04030201, 0x1234), 0);
    SelectProfile("Door");
    OpenCardDialog("lblChangeCardProfile", Change(), [&] {
        Choose(ChangeBox(2), QStringLiteral("Hall"));
        ActivateInChange(2, QStringLiteral("hall"));
        Choose(ChangeBox(2), QStringLiteral("Gate"));
        ActivateInChange(2, QStringLiteral("gate"));
        ASSERT_FALSE(program->Worker().Paused());
        WaitForWorkerPass();

        fake->HoldAt("Write", 1);
        fake->PutCard(FakeProgrammed({0x01, 0x02, 0x03, 0x04}, kDoor, 0x1234));
        ASSERT_TRUE(fake->WaitUntilHeld(10000));
        std::thread release = ReleaseSoon(*fake);
        // Two quick choices: a refused pair, then another valid one.
        Choose(ChangeBox(2), QStringLiteral("Door"));
        Choose(ChangeBox(2), QStringLiteral("Hall"));
        release.join();
        EXPECT_EQ(program->Worker().Job()->TargetProfile->Caption, QStringLiteral("Hall"));
        EXPECT_EQ(HexOf(fake->BlockAt(4 * kGate.sector + 3)), kGate.TrailerHex());
        EXPECT_EQ(Rows(), (std::vector<CardRow>{{4, 0, 0x04030201, 0x1234}}));
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{4, 0, 0x04030201, 0x1234}}));
}

// A card known by its serial and missing from the register, moved to a numbered profile, takes
// a number from the register: it gets a row with it, and no other card gets that number.
TEST_F(RegisterAgreement, MovedCardWithoutRowGetsOneWithItsNewNumber) {
    StartWithReader();
    MakeProgrammed("unlisted", {0x01, 0x02, 0x03, 0x04}, kSerials, 0, false);
    SelectProfile("Serials");
    OpenCardDialog("lblChangeCardProfile", Change(), [&] {
        Choose(ChangeBox(2), QStringLiteral("Gate"));
        ActivateInChange(2, QStringLiteral("gate"));
        WaitForWorkerPass();
        Present(Change(), "unlisted");
        EXPECT_EQ(Msg(Change())->text(), QStringLiteral("Карта успешно перепрограммирована."));
        Take();
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{4, 0, 0x04030201, 4096}}));
    EXPECT_EQ(HexOf(Block("unlisted", 24)), NumberBlockHex(4096));
    EXPECT_EQ(HexOf(Block("unlisted", 35)), testing::kTransportTrailerHex);

    SelectProfile("Gate");
    ProgramWithNewCardDialog({{QStringLiteral("next"), {0x05, 0x06, 0x07, 0x08}}});
    EXPECT_EQ(HexOf(Block("next", 24)), NumberBlockHex(4097));
    EXPECT_TRUE(Claims().empty());
}

// A card presented while the one before waits to be registered is written only once that one
// is registered, with the next number.
TEST_F(RegisterAgreement, SecondCardWaitsUntilTheFirstIsRegistered) {
    StartWithReader();
    OpenCardDialog("lblCreateCard", NewCard(), AfterWorkerPass([&] {
                       PutBlank("one", {0x01, 0x02, 0x03, 0x04});
                       ASSERT_TRUE(WaitBusy([&] { return program->Worker().Held(); }));
                       Take();
                       PutBlank("two", {0x05, 0x06, 0x07, 0x08});
                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                       EXPECT_EQ(HexOf(Block("two", 4)), kZeroBlockHex);
                       ASSERT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 2; }, 10000));
                   }));
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}, {2, 0, 0x08070605, 4097}}));
    EXPECT_EQ(HexOf(Block("one", 4)), NumberBlockHex(4096));
    EXPECT_EQ(HexOf(Block("two", 4)), NumberBlockHex(4097));
}

// A dialog closed while its card is being written registers the card before it is gone; the
// dialog opened next hears nothing of that card.
TEST_F(RegisterAgreement, ClosingFinishesTheCardUnderWayForItsOwnDialog) {
    StartWithFakeReader();
    OpenCardDialog("lblCreateCard", NewCard(), [&] {
        WaitForWorkerPass();
        fake->HoldAt("Write", 2);
        fake->PutCard(test::BlankCard({0x01, 0x02, 0x03, 0x04}));
        ASSERT_TRUE(fake->WaitUntilHeld(10000));
        std::thread release = ReleaseSoon(*fake);
        QTest::mouseClick(testing::Child<QPushButton>(&NewCard(), "btnClose"), Qt::LeftButton);
        release.join();
        EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}}));
        EXPECT_EQ(Msg(NewCard())->text(), CardInitialisedText());
    });
    EXPECT_EQ(WorkerOperation(), 0u);
    EXPECT_TRUE(Claims().empty());

    OpenCardDialog("lblClearCard", program->CardEraseDialog(), [&] {
        QTest::qWait(60);
        EXPECT_FALSE(Msg(program->CardEraseDialog())->isVisible());
        EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}}));
        // Presented again, the card is the erase's to handle.
        fake->Represent();
        ASSERT_TRUE(WaitForMessage(program->CardEraseDialog()));
    });
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(HexOf(fake->BlockAt(4)), kZeroBlockHex);
}

// What a crash leaves between a card written and registered: the number is claimed, so it is
// never handed out again, and every start tells of it.
TEST_F(RegisterAgreement, CrashBetweenWritingAndRegisteringFreesNoNumber) {
    StartWithReader();
    const QString crashed = dir.filePath(QStringLiteral("crashed.db3"));
    OpenCardDialog("lblCreateCard", NewCard(), AfterWorkerPass([&] {
                       PutBlank("one", {0x01, 0x02, 0x03, 0x04});
                       ASSERT_TRUE(WaitBusy([&] { return program->Worker().Held(); }));
                       // The file as a crash now would leave it: all that is committed.
                       ASSERT_TRUE(QFile::copy(DbPath(), crashed));
                       ASSERT_TRUE(WaitForMessage(NewCard()));
                       Take();
                   }));
    program.reset();
    ASSERT_TRUE(QFile::remove(DbPath()));
    ASSERT_TRUE(QFile::rename(crashed, DbPath()));
    messages.boxes.clear();
    StartWithReader();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_TRUE(
        messages.boxes[0].text.contains(QStringLiteral("0x00000000001000: карта неизвестна")))
        << messages.boxes[0].text.toStdString();
    EXPECT_TRUE(Rows().empty());
    ProgramWithNewCardDialog({{QStringLiteral("two"), {0x05, 0x06, 0x07, 0x08}}});
    EXPECT_EQ(HexOf(Block("two", 4)), NumberBlockHex(4097));
}

// A card whose write may have left its number on it, while the register refused to bind the
// claim to it: closing the window gives the number to no other card. The binding is made once
// the register takes writes again, and the next card gets the next number.
TEST_F(RegisterAgreement, NumberWhoseBindingWasRefusedIsNeverGivenBack) {
    StartWithReader();
    SelectProfile("Door");
    const struct {
        const char* name;
        const char* link;
        QDialog& dialog;
        std::function<void()> prepare;
    } cases[] = {
        {"new card", "lblCreateCard", NewCard(), [] {}},
        {"master card", "lblCreateProfileMaster", Master(),
         [&] {
             AnswerPassword(QStringLiteral("gate"));
             Choose(Master().cbProfiles(), QStringLiteral("Gate"));
         }},
    };
    std::uint8_t uid = 0x10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t serial = 0x01010100 + uid;
        const std::int64_t number = program->Database().Cards().NextCardNumber();
        OpenCardDialog(c.link, c.dialog, [&] {
            c.prepare();
            WaitForWorkerPass();
            testing::StatementRefusal refusal(program->Database(), SQLITE_UPDATE, "CardClaims");
            ProgramReader().LieAboutWrites();
            PresentBlank(c.dialog, QStringLiteral("first%1").arg(uid), {uid, 0x01, 0x01, 0x01});
            EXPECT_EQ(Msg(c.dialog)->text(), CardNotRegisteredText(serial, number));
            ProgramReader().WriteHonestly();
            EndMessageTime(c.dialog);
            Take();
        });
        const std::vector<TCardClaim> claims = Claims();
        const auto kept = std::find_if(claims.begin(), claims.end(), [&](const TCardClaim& claim) {
            return claim.CardNumber == number;
        });
        ASSERT_NE(kept, claims.end());
        EXPECT_EQ(kept->Serial, serial);
        EXPECT_EQ(kept->Sector, kDoor.sector);
        const QString next = QStringLiteral("next%1").arg(uid);
        ProgramWithNewCardDialog({{next, {uid, 0x02, 0x02, 0x02}}});
        EXPECT_EQ(HexOf(Block(next, 4 * kDoor.sector)), NumberBlockHex(number + 1));
        ++uid;
    }
}

// With the register refusing claims, no dialog writes a card with a number it has not claimed
// and none fails: it says the number was not given and waits until the operator asks again.
TEST_F(RegisterAgreement, DialogWithoutAClaimedNumberWritesNothingUntilRetried) {
    StartWithReader();
    QPushButton* retry = nullptr;
    const auto retryOffered = [&](QDialog& dialog) {
        retry = testing::Child<QPushButton>(&dialog, "btnRetry");
        EXPECT_TRUE(retry->isVisible());
        EXPECT_EQ(retry->accessibleName(), QStringLiteral("Повторить"));
        EXPECT_TRUE(Msg(dialog)->text().contains(
            QStringLiteral("Внимание! Номер для следующей карты не получен из БД.")))
            << Msg(dialog)->text().toStdString();
        EXPECT_TRUE(program->Worker().Paused());
    };

    // Opened while the register refuses: nothing is armed, and a retry arms with 4096.
    std::optional<testing::StatementRefusal> refusal;
    refusal.emplace(program->Database(), SQLITE_INSERT, "CardClaims");
    OpenCardDialog("lblCreateCard", NewCard(), [&] {
        retryOffered(NewCard());
        PutBlank("refused", {0x01, 0x02, 0x03, 0x04});
        QTest::qWait(60);
        EXPECT_EQ(HexOf(Block("refused", 4)), kZeroBlockHex);
        Take();
        refusal.reset();
        QTest::mouseClick(retry, Qt::LeftButton);
        EXPECT_FALSE(retry->isVisible());
        EXPECT_FALSE(Msg(NewCard())->isVisible());
        EXPECT_EQ(NewCard().findChild<QLineEdit*>(QStringLiteral("edtCardNum"))->displayText(),
                  QStringLiteral("00 00 10 00"));
        WaitForWorkerPass();
        Present(NewCard(), "refused");
        EXPECT_EQ(Msg(NewCard())->text(), CardInitialisedText());
        EndMessageTime(NewCard());
        Take();
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}}));

    // A write cut off after the number block: the number stays the card's, and the next one
    // is not handed to the worker until the register gives it.
    OpenCardDialog("lblCreateCard", NewCard(), AfterWorkerPass([&] {
                       {
                           testing::StatementRefusal refusal(program->Database(), SQLITE_INSERT,
                                                             "CardClaims");
                           ProgramReader().LieAboutWrites();
                           PresentBlank(NewCard(), "lying", {0x05, 0x06, 0x07, 0x08});
                           ProgramReader().WriteHonestly();
                           retryOffered(NewCard());
                           Take();
                       }
                       QTest::mouseClick(retry, Qt::LeftButton);
                       WaitForWorkerPass();
                       PresentBlank(NewCard(), "after", {0x09, 0x0A, 0x0B, 0x0C});
                       Take();
                   }));
    EXPECT_EQ(HexOf(Block("after", 4)), NumberBlockHex(4098));
    ASSERT_EQ(Claims().size(), 1u);
    EXPECT_EQ(Claims()[0].CardNumber, 4097);
    EXPECT_EQ(Claims()[0].Serial, 0x08070605);

    // A move of a card known by its serial claims a number as the pair is armed.
    MakeProgrammed("byserial", {0x11, 0x12, 0x13, 0x14}, kSerials, 0, false);
    SelectProfile("Serials");
    OpenCardDialog("lblChangeCardProfile", Change(), [&] {
        {
            testing::StatementRefusal refusal(program->Database(), SQLITE_INSERT, "CardClaims");
            Choose(ChangeBox(2), QStringLiteral("Gate"));
            ActivateInChange(2, QStringLiteral("gate"));
            retryOffered(Change());
        }
        QTest::mouseClick(retry, Qt::LeftButton);
        ASSERT_FALSE(program->Worker().Paused());
        WaitForWorkerPass();
        Present(Change(), "byserial");
        EXPECT_EQ(Msg(Change())->text(), QStringLiteral("Карта успешно перепрограммирована."));
        Take();
    });
    EXPECT_EQ(HexOf(Block("byserial", 24)), NumberBlockHex(4099));
}

}  // namespace
}  // namespace vantel
