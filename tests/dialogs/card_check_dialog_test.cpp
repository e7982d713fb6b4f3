// "Проверить карту" through the real windows on the simulated reader: cards left in the states
// interrupted work leaves are explained, and where the repair is clear it makes card and
// register agree. The expected rows and card bytes are written out here, not taken from the
// code under test.
#include "dialogs/card_check_dialog.h"
#include "dialogs/change_profile_dialog.h"
#include "tests/support/programmed_cards.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <thread>

namespace vantel {
namespace {

using testing::CardProfile;
using testing::CardRow;
using testing::kDoor;
using testing::kGate;

// The test card's UID 01 02 03 04 read with its first byte lowest. The check shows the same value
// as 0x00000004030201.
constexpr std::uint32_t kSerial = 0x04030201;
constexpr std::uint32_t kOtherSerial = 0x0A0B0C0D;

// Drives the check dialog as an operator would. A test leaves a card and the register in some
// state, hands its steps to WhileShown and then clicks the link that opens the dialog; the steps
// present cards, read the findings and click repairs while it is shown.
class CardCheckDialog : public testing::CardStoryFixture {
protected:
    // Prepares the database alone. The tests start the program themselves, since some need the
    // simulated cards and others the fake reader whose calls can be held.
    void SetUp() override { PrepareDatabase(testing::AddDoorAndGate); }

    TfrmCardCheck& Dialog() { return program->CardCheckDialog(); }
    QString Findings() {
        return Dialog().findChild<QPlainTextEdit*>(QStringLiteral("txtFindings"))->toPlainText();
    }
    // The repair buttons share one object name and differ in their text, so the texts stand for
    // the repairs on offer, in the order the buttons are found.
    QStringList RepairTexts() {
        QStringList texts;
        for (const QPushButton* b : Dialog().findChildren<QPushButton*>()) {
            if (b->objectName() == QStringLiteral("btnRepair")) {
                texts << b->text();
            }
        }
        return texts;
    }
    void ClickRepair(const QString& text) {
        for (QPushButton* b : Dialog().findChildren<QPushButton*>()) {
            if (b->text() == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                // Returns straight after the click: a repair changes which buttons are offered, so
                // the rest of the collected pointers must not be used.
                return;
            }
        }
        // Records the failure but does not stop the test; the checks after it still run.
        ADD_FAILURE() << "no repair " << text.toStdString();
    }
    QString card_;  // the card of the case under way
    // A case of its own: a new register with Door and Gate, the program started, a blank card.
    void StartAnew(const QString& card) {
        // The program goes before its database file is deleted, so nothing is still using the
        // file. Dialog() asks the program each time and therefore finds the new dialog afterwards.
        program.reset();
        QFile::remove(DbPath());
        PrepareDatabase(testing::AddDoorAndGate);
        StartWithReader();
        card_ = card;
        // The UID matches kSerial. A failed ASSERT leaves just this helper, so callers look at
        // HasFatalFailure before they go on.
        ASSERT_TRUE(cards->CreateBlankCard(card_, CardSize::Classic1K,
                                           std::vector<std::uint8_t>{1, 2, 3, 4}));
    }
    // A card with a profile's trailer over a number block, in the profile's sector.
    void Carry(const QString& name, const CardProfile& profile, std::uint32_t number) {
        auto image = cards->Cards().LoadCard(name);
        ASSERT_TRUE(image.has_value());
        image->WriteBlock(4 * profile.sector,
                          testing::BlockOfHex(testing::NumberBlockHex(number).c_str()));
        image->WriteBlock(4 * profile.sector + 3,
                          testing::BlockOfHex(profile.TrailerHex().c_str()));
        ASSERT_TRUE(cards->Cards().SaveCard(name, *image));
    }
    // Opens the check through its link (no password asked) and checks the card.
    void CheckCard(const QString& name, const std::function<void()>& steps) {
        // The steps are given before the click that opens the dialog. The card stays on the reader
        // while they run, so repairs of the register are made and checked with it present, and it
        // is taken away afterwards.
        WhileShown(Dialog(), [&] {
            // Waits for the worker to be running its passes before the card is put down.
            WaitForWorkerPass();
            Present(Dialog(), name);
            steps();
            Take();
        });
        ClickLink("lblCheckCard");
    }
};

// Each state: how the card is left, what the register says, what the check says of it, the
// repair offered and the rows once it is made.
TEST_F(CardCheckDialog, ExplainsEachStateAndRepairsWhatIsClear) {
    struct Case {
        const char* name;
        std::function<void()> make;  // the card card_ and the register as work left them
        QStringList findings;        // lines the check shows
        QString repair;              // empty: none offered
        std::vector<CardRow> after;  // the rows after the repair
        QString password;            // of the profile the repair names; empty: none asked
        bool onlyRepair = false;     // no other repair may be offered
    };
    // The lambdas capture by reference and run after StartAnew, so card_ and program are those of
    // the case under way, not those present when the table was built.
    const Case cases[] = {
        {"programming cut off after the number block: nothing to repair",
         [&] {
             auto image = cards->Cards().LoadCard(card_);
             // Just the number block is written and the trailer keeps its transport keys, so the
             // sector counts as blank. 4096 is the 0x1000 the finding shows as left behind.
             image->WriteBlock(4 * kDoor.sector,
                               testing::BlockOfHex(testing::NumberBlockHex(4096).c_str()));
             cards->Cards().SaveCard(card_, *image);
         },
         {QStringLiteral("Сектор 4: транспортное состояние (в блоке номера остался номер "
                         "0x00000000001000)"),
          QStringLiteral("В БД записей этой карты нет"), QStringLiteral("Карта и БД согласуются.")},
         {},
         {},
         {}},
        {"written, not registered",
         [&] { Carry(card_, kDoor, 0x1234); },
         {QStringLiteral("Сектор 4: профиль «Door», номер карты 0x00000000001234"),
          QStringLiteral("– Карта несет учетную запись профиля «Door» с номером "
                         "0x00000000001234, а в БД ее записи под ним нет.")},
         QStringLiteral("Внести карту в БД под профилем «Door»"),
         {{3, 0, kSerial, 0x1234}},
         QStringLiteral("door")},
        {"written, not registered, its number claimed for it: registered, never given back",
         [&] {
             Carry(card_, kDoor, 0x1234);
             // The claim ties the number to this card's serial and sector. As the card really
             // carries the number, releasing it would let it be given out again; hence registering
             // must be the one repair offered.
             EXPECT_TRUE(program->Database().Cards().ClaimForCard(0x1234, kSerial, kDoor.sector));
         },
         {QStringLiteral("– Номер 0x00000000001234 удерживается для этой карты (сектор 4): он "
                         "записан на карте, но карта с ним не внесена в БД.")},
         QStringLiteral("Внести карту в БД под профилем «Door»"),
         {{3, 0, kSerial, 0x1234}},
         QStringLiteral("door"),
         true},
        {"erased, row left",
         [&] { EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kSerial, 0x1234), 0); },
         {QStringLiteral("Сектор 4: транспортное состояние"),
          QStringLiteral("В БД: профиль «Door», номер карты 0x00000000001234"),
          QStringLiteral("– В БД карта записана под профилем «Door» с номером 0x00000000001234, "
                         "а сектор 4 карты в транспортном состоянии.")},
         QStringLiteral("Удалить из БД запись карты под профилем «Door»"),
         {},
         QStringLiteral("door")},
        {"moved, the register not told",
         [&] {
             // The card is already on Gate while the row still names Door, as when the program
             // stopped between writing the card and the register. The repair changes the row's
             // profile id from 3 to 4 and keeps the number.
             Carry(card_, kGate, 0x1234);
             EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kSerial, 0x1234), 0);
             // The target's password was given before; the source's is asked.
             Main().ProfileList.FindProfileById(4)->Activated = true;
         },
         {QStringLiteral("Сектор 6: профиль «Gate», номер карты 0x00000000001234"),
          QStringLiteral("– Карта несет профиль «Gate», а в БД записана под профилем «Door», "
                         "сектор которого на карте в транспортном состоянии: смена профиля не "
                         "внесена в БД.")},
         QStringLiteral("Перенести запись карты в БД с профиля «Door» на профиль «Gate»"),
         {{4, 0, kSerial, 0x1234}},
         QStringLiteral("door")},
        {"two profiles, both registered",
         [&] {
             // Door and Gate use sectors 4 and 6, so one card can carry both at once, and two rows
             // for one serial are then correct.
             Carry(card_, kDoor, 0x1234);
             Carry(card_, kGate, 0x5678);
             EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kSerial, 0x1234), 0);
             EXPECT_EQ(program->Database().Cards().InsertCard(4, 0, kSerial, 0x5678), 0);
         },
         {QStringLiteral("Сектор 4: профиль «Door», номер карты 0x00000000001234"),
          QStringLiteral("Сектор 6: профиль «Gate», номер карты 0x00000000005678"),
          QStringLiteral("Карта и БД согласуются.")},
         {},
         {},
         {}},
        {"a number claimed for the card that it does not carry",
         [&] { EXPECT_TRUE(program->Database().Cards().ClaimForCard(0x1068, kSerial, 4)); },
         {QStringLiteral("– Номер 0x00000000001068 удерживается для этой карты (сектор 4), а на "
                         "карте его нет.")},
         QStringLiteral("Освободить номер 0x00000000001068"),
         {},
         {}},
        {"a number another card's row holds: not registered twice",
         [&] {
             Carry(card_, kDoor, 0x1234);
             // The row belongs to the other serial, so the number is taken. Registering this card
             // would give two cards the same number, and no repair is offered.
             EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kOtherSerial, 0x1234), 0);
         },
         {QStringLiteral("– Карта несет учетную запись профиля «Door» с номером "
                         "0x00000000001234, но в БД этот номер записан за другой картой "
                         "(серийный номер 0x0000000A0B0C0D): внести карту в БД с ним нельзя.")},
         {},
         {},
         {}},
        {"registered, and its number registered for another card too",
         [&] {
             Carry(card_, kDoor, 0x1234);
             EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kSerial, 0x1234), 0);
             // Both cards have a row with the same number. The check cannot tell which one is
             // right, so it reports the clash and offers nothing.
             EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kOtherSerial, 0x1234), 0);
         },
         {QStringLiteral("– Номер 0x00000000001234 в БД записан и за другой картой (серийный "
                         "номер 0x0000000A0B0C0D).")},
         {},
         {},
         {}},
        {"a master card whose data block was lost: not registered",
         [&] {
             Carry(card_, kDoor, 0x1234);
             // Loaded after Carry has saved, so the image holds the Door trailer; loading it
             // earlier and saving it now would undo that.
             auto image = cards->Cards().LoadCard(card_);
             // Turns the number block into a master card's while the block after it stays as it
             // was, which leaves the master card naming no known profile.
             image->WriteBlock(4 * kDoor.sector,
                               testing::BlockOfHex(testing::MasterNumberBlockHex(0x1234).c_str()));
             cards->Cards().SaveCard(card_, *image);
         },
         {QStringLiteral("Сектор 4: мастер-карта профиля «Door» с номером 0x00000000001234, "
                         "переводит считыватели на неизвестный профиль"),
          QStringLiteral("– Карта несет мастер-карту профиля «Door», но та переводит считыватели "
                         "на неизвестный профиль: в БД ее внести нельзя, карту нужно очистить.")},
         {},
         {},
         {}},
        {"a move cut off after the target's number block: its claim goes back",
         [&] {
             // Door is complete and registered. Gate gets its number block but no trailer, and the
             // number is claimed for sector 6, as a move cut off between those two writes leaves
             // things. The repair frees the claim and leaves the Door row alone.
             Carry(card_, kDoor, 0x1234);
             auto image = cards->Cards().LoadCard(card_);
             image->WriteBlock(4 * kGate.sector,
                               testing::BlockOfHex(testing::NumberBlockHex(0x1234).c_str()));
             cards->Cards().SaveCard(card_, *image);
             EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kSerial, 0x1234), 0);
             ASSERT_TRUE(program->Database().Cards().ClaimForCard(0x1234, kSerial, kGate.sector));
         },
         {QStringLiteral("Сектор 6: транспортное состояние (в блоке номера остался номер "
                         "0x00000000001234)"),
          QStringLiteral("– Номер 0x00000000001234 удерживается для этой карты (сектор 6): он "
                         "остался в блоке номера сектора в транспортном состоянии, карта с ним "
                         "не записана.")},
         QStringLiteral("Освободить номер 0x00000000001234"),
         {{3, 0, kSerial, 0x1234}},
         {}},
        {"foreign keys",
         [&] {
             // A profile made up for this case, with keys that belong neither to Door nor to Gate,
             // so sector 4 cannot be opened. The check says so, and still finds nothing in the
             // register to disagree with.
             Carry(card_, {4, "112233445566", "665544332211"}, 0x1234);
         },
         {QStringLiteral("Сектор 4: не открывается ни одним известным ключом"),
          QStringLiteral("Карта и БД согласуются.")},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the table is the case's index, so the cards are named
        // card0, card1 and so on.
        StartAnew(QStringLiteral("card%1").arg(&c - cases));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        c.make();
        // Taken once the case has set up its rows, to compare with after the refused password.
        const std::vector<CardRow> before = Rows();
        CheckCard(card_, [&] {
            EXPECT_TRUE(Findings().startsWith(QStringLiteral(
                "Карта MIFARE Classic 1K, UID 01 02 03 04, серийный номер 0x00000004030201")))
                << Findings().toStdString();
            for (const QString& line : c.findings) {
                // Looks for each expected line anywhere in the text, so the dialog may say more
                // than the table lists.
                EXPECT_TRUE(Findings().contains(line)) << line.toStdString() << "\nin\n"
                                                       << Findings().toStdString();
            }
            if (c.repair.isEmpty()) {
                EXPECT_TRUE(RepairTexts().isEmpty()) << RepairTexts().join('|').toStdString();
            } else if (c.onlyRepair) {
                EXPECT_EQ(RepairTexts(), QStringList{c.repair})
                    << RepairTexts().join('|').toStdString();
            } else {
                // Other repairs may stand beside this one; cases that forbid them set onlyRepair.
                EXPECT_TRUE(RepairTexts().contains(c.repair))
                    << RepairTexts().join('|').toStdString();
            }
            if (c.repair.isEmpty()) {
                // Leaves the steps, not the test: CheckCard then takes the card away. The rows of
                // such cases are therefore not compared with after.
                return;
            }
            // A refused password repairs nothing.
            if (!c.password.isEmpty()) {
                // The answer is arranged before the click, since the click is what brings up the
                // password prompt.
                AnswerPassword(QStringLiteral("wrong"));
                ClickRepair(c.repair);
                EXPECT_EQ(Rows(), before);
                AnswerPassword(c.password);
            }
            ClickRepair(c.repair);
            EXPECT_EQ(Rows(), c.after);
            // The dialog must show agreement by itself after the repair, with the card neither
            // taken away nor presented again.
            EXPECT_TRUE(Findings().contains(QStringLiteral("Карта и БД согласуются.")))
                << Findings().toStdString();
            EXPECT_TRUE(RepairTexts().isEmpty());
        });
        // Looking changes nothing on the card.
        EXPECT_FALSE(Dialog().isVisible());
    }
}

// A card written anew whose row still tells of what it carried before (a restore brought the
// row back, the register refused the new one): that row goes, and the card is registered with
// what it carries, unless another card's row holds that number (an operator's own number given
// twice). A row that agrees stays.
TEST_F(CardCheckDialog, RowOfWhatTheCardNoLongerCarriesGoesAlone) {
    // This text names the number, since Door can have two rows for the same card here and just the
    // one with 0x5555 may go.
    const QString remove =
        QStringLiteral("Удалить из БД запись карты под профилем «Door» с номером 0x00000000005555");
    const QString add = QStringLiteral("Внести карту в БД под профилем «Door»");
    struct Case {
        const char* name;
        bool numberHeldElsewhere;
        bool registered;  // the card's credential has its row already
        std::vector<CardRow> after;
    };
    const Case cases[] = {
        {"its number free", false, false, {{3, 0, kSerial, 0x1234}}},
        {"its number another card's", true, false, {{3, 0, kOtherSerial, 0x1234}}},
        {"registered beside the old row", false, true, {{3, 0, kSerial, 0x1234}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAnew(QStringLiteral("rewritten%1").arg(&c - cases));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        Carry(card_, kDoor, 0x1234);
        if (c.numberHeldElsewhere) {
            ASSERT_EQ(program->Database().Cards().InsertCard(3, 0, kOtherSerial, 0x1234), 0);
        }
        // The old row: same card and profile as what Carry wrote, but a number the card does not
        // hold.
        ASSERT_EQ(program->Database().Cards().InsertCard(3, 1, kSerial, 0x5555), 0);
        if (c.registered) {
            ASSERT_EQ(program->Database().Cards().InsertCard(3, 0, kSerial, 0x1234), 0);
        }
        CheckCard(card_, [&] {
            // The card can be registered when its number is free and it has no row for it yet.
            // Then both repairs are offered, with registering first.
            const bool addable = !c.numberHeldElsewhere && !c.registered;
            const QStringList offered = addable ? QStringList{add, remove} : QStringList{remove};
            EXPECT_EQ(RepairTexts(), offered) << Findings().toStdString();
            // One answer serves both repairs: the password opens Door at the first click, and the
            // second repair is under the same profile.
            AnswerPassword(QStringLiteral("door"));
            ClickRepair(remove);
            if (addable) {
                EXPECT_EQ(RepairTexts(), QStringList{add});
                ClickRepair(add);
            }
            // Agreement comes in all cases but the one where another card holds the number. There
            // the old row is gone, yet the card still carries a credential that cannot be
            // registered.
            EXPECT_EQ(Findings().contains(QStringLiteral("Карта и БД согласуются.")),
                      !c.numberHeldElsewhere)
                << Findings().toStdString();
            EXPECT_EQ(Rows(), c.after);
            EXPECT_TRUE(RepairTexts().isEmpty()) << RepairTexts().join('|').toStdString();
        });
    }
}

// The repairs written on the card wait for that same card: another card presented meanwhile
// is left alone; the card presented again gets the repair, proven by its read-back, and the
// register follows.
TEST_F(CardCheckDialog, WritesTheRepairOnTheSameCardPresentedAgain) {
    // Unlike the repairs above, these end with the card itself changed, so each case also names a
    // sector and the trailer expected in it.
    struct Case {
        const char* name;
        std::function<void()> make;
        QString repair;
        std::vector<CardRow> after;
        int sector;           // the sector the repair writes
        std::string trailer;  // what that sector's trailer reads afterwards
    };
    const Case cases[] = {
        {"written again with its registered number",
         [&] { EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kSerial, 0x1234), 0); },
         QStringLiteral("Записать карту заново под профилем «Door» с номером 0x00000000001234"),
         {{3, 0, kSerial, 0x1234}},
         kDoor.sector,
         kDoor.TrailerHex()},
        {"a cut-off move finished",
         [&] {
             // Both sectors are complete with the same number and the row still names Door: the
             // move stopped before Door's sector was cleared. Finishing it empties sector 4 and
             // moves the row to Gate.
             Carry(card_, kDoor, 0x1234);
             Carry(card_, kGate, 0x1234);
             EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kSerial, 0x1234), 0);
             Main().ProfileList.FindProfileById(4)->Activated = true;
         },
         QStringLiteral("Завершить смену профиля: очистить на карте сектор профиля «Door» и "
                        "перенести запись в БД на профиль «Gate»"),
         {{4, 0, kSerial, 0x1234}},
         kDoor.sector,
         testing::kTransportTrailerHex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program.reset();
        QFile::remove(DbPath());
        PrepareDatabase(testing::AddDoorAndGate);
        StartWithReader();
        card_ = QStringLiteral("writing%1").arg(&c - cases);
        ASSERT_TRUE(cards->CreateBlankCard(card_, CardSize::Classic1K,
                                           std::vector<std::uint8_t>{1, 2, 3, 4}));
        // A card with another UID, put down later to show that the pending repair is bound to the
        // card that was checked.
        ASSERT_TRUE(cards->CreateBlankCard(card_ + "-other", CardSize::Classic1K,
                                           std::vector<std::uint8_t>{9, 8, 7, 6}));
        c.make();
        WhileShown(Dialog(), [&] {
            WaitForWorkerPass();
            Present(Dialog(), card_);
            // Taken away before the repair is chosen, so the write has to wait until the card is
            // presented again.
            Take();
            AnswerPassword(QStringLiteral("door"));
            ClickRepair(c.repair);
            // Another card is not touched.
            Put(card_ + "-other");
            WaitForWorkerPass();
            // A pass may already have been under way when the card was put down; the second wait
            // leaves room for one that begins with the card there.
            WaitForWorkerPass();
            EXPECT_EQ(testing::HexOf(Block(card_ + "-other", 4 * kDoor.sector + 3)),
                      testing::kTransportTrailerHex);
            Take();
            // Ends the message still on show, so that the one looked at next comes from the card
            // presented now.
            EndMessageTime(Dialog());
            Present(Dialog(), card_);
            EXPECT_TRUE(Msg(Dialog())->text().startsWith(QStringLiteral("Исправлено: ")))
                << Msg(Dialog())->text().toStdString();
            // In the first case the sector now has Door's keys; in the second it is back to the
            // transport trailer, because finishing the move clears the old profile.
            EXPECT_EQ(testing::HexOf(Block(card_, 4 * c.sector + 3)), c.trailer);
            EXPECT_EQ(Rows(), c.after);
            Take();
            // Checked again, card and register agree.
            EndMessageTime(Dialog());
            Present(Dialog(), card_);
            EXPECT_TRUE(Findings().contains(QStringLiteral("Карта и БД согласуются.")))
                << Findings().toStdString();
            Take();
        });
        ClickLink("lblCheckCard");
    }
}

// A move pulled away after each reader command it makes: whatever the card is left holding,
// the check explains it and its repairs (the card presented again for those that write) end
// with card and register agreeing, and the card carrying its number in one profile.
TEST_F(CardCheckDialog, RepairsAMoveCutOffAtEveryStep) {
    // One program and one register serve the whole loop, so rows of earlier rounds stay. That is
    // why each round needs a UID and a number of its own.
    StartWithReader();
    SelectProfile("Door");
    TfrmChangeProf& change = program->ChangeProfileDialog();
    // Twenty cut points, from a card pulled after the first command to one pulled after the
    // twentieth.
    constexpr int kMoveCommands = 20;
    for (int n = 1; n <= kMoveCommands; ++n) {
        SCOPED_TRACE("pulled after " + std::to_string(n));
        card_ = QStringLiteral("moved%1").arg(n);
        const auto last = static_cast<std::uint8_t>(n);
        // Each card a number of its own, as the register hands them out.
        const std::uint32_t number = 0x1200 + last;
        MakeProgrammed(card_, {0x05, 0x06, 0x07, last}, kDoor, number);
        // The UID 05 06 07 n with its first byte lowest: for n = 1 the serial is 0x01070605.
        const std::int64_t serial = 0x00070605 | (std::int64_t{last} << 24);
        EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, serial, number), 0);
        OpenCardDialog("lblChangeCardProfile", change, [&] {
            Choose(change.findChild<QComboBox*>(QStringLiteral("cbProfiles2")), "Gate");
            // Gate stays activated once its password was given, so the prompt is answered in the
            // first round and skipped later.
            if (!Main().ProfileList.FindProfileById(4)->Activated) {
                AnswerPassword(QStringLiteral("gate"));
                QTest::mouseClick(change.findChild<QPushButton*>(QStringLiteral("btnActivate2")),
                                  Qt::LeftButton);
            }
            WaitForWorkerPass();
            PresentAndPullAfter(card_, n);
            ASSERT_TRUE(WaitForMessage(change));
            // Switches the countdown off. A count left over from a move that ended early would
            // otherwise pull the card during the check that follows.
            ProgramReader().LeaveFieldAfter(-1);
            Take();
        });
        WhileShown(Dialog(), [&] {
            WaitForWorkerPass();
            // One repair may uncover the need for another, so the card is checked again after
            // each, at most three times, until card and register agree.
            for (int round = 0; round < 3; ++round) {
                EndMessageTime(Dialog());
                Present(Dialog(), card_);
                Take();
                if (Findings().contains(QStringLiteral("Карта и БД согласуются."))) {
                    break;
                }
                const QStringList offered = RepairTexts();
                ASSERT_FALSE(offered.isEmpty()) << Findings().toStdString() << "\n"
                                                << Msg(Dialog())->text().toStdString();
                // Takes the first repair offered, whichever it is, and keeps a copy of its text,
                // as the buttons change once it is clicked.
                const QString repair = offered.front();
                ClickRepair(repair);
                // Repairs whose text begins with these words write the card and so need it
                // presented again; the others change the register alone and are finished by the
                // click.
                if (repair.startsWith(QStringLiteral("Записать")) ||
                    repair.startsWith(QStringLiteral("Завершить"))) {
                    EndMessageTime(Dialog());
                    Present(Dialog(), card_);
                    Take();
                }
            }
            EXPECT_TRUE(Findings().contains(QStringLiteral("Карта и БД согласуются.")))
                << Findings().toStdString();
        });
        ClickLink("lblCheckCard");
        // One row for the card, in the profile whose sector holds the number.
        std::vector<CardRow> rows;
        // Picks out this round's card by its serial, since the register still holds the cards of
        // the rounds before.
        for (const CardRow& r : Rows()) {
            if (r.serial == serial) {
                rows.push_back(r);
            }
        }
        ASSERT_EQ(rows.size(), 1u);
        // Either profile is a good end, depending on how far the move got. What counts is that the
        // row's profile holds the number and keys and that the other sector is back in the
        // transport state.
        const CardProfile& held = rows[0].profileId == 3 ? kDoor : kGate;
        EXPECT_EQ(testing::HexOf(Block(card_, 4 * held.sector)), testing::NumberBlockHex(number));
        EXPECT_EQ(testing::HexOf(Block(card_, 4 * held.sector + 3)), held.TrailerHex());
        const CardProfile& other = rows[0].profileId == 3 ? kGate : kDoor;
        EXPECT_EQ(testing::HexOf(Block(card_, 4 * other.sector + 3)),
                  testing::kTransportTrailerHex);
    }
}

// A card whose number does not read gives the register no number: no repair offered for it
// puts one there.
TEST_F(CardCheckDialog, NoRepairCarriesAnUnreadableNumber) {
    StartWithReader();
    card_ = QStringLiteral("unreadable");
    ASSERT_TRUE(
        cards->CreateBlankCard(card_, CardSize::Classic1K, std::vector<std::uint8_t>{1, 2, 3, 4}));
    Carry(card_, kGate, 0x1234);
    auto image = cards->Cards().LoadCard(card_);
    // The block still begins with 34 12 00 00, which is 0x1234 low byte first, yet the check must
    // treat the whole as unreadable and not pick the number out of it.
    image->WriteBlock(4 * kGate.sector, testing::BlockOfHex("34120000270000000000000000000000"));
    ASSERT_TRUE(cards->Cards().SaveCard(card_, *image));
    // A row without a number, under the profile whose sector is blank.
    EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kSerial, 0), 0);
    // With both profiles activated no password prompt comes between the repairs below.
    Main().ProfileList.FindProfileById(3)->Activated = true;
    Main().ProfileList.FindProfileById(4)->Activated = true;
    CheckCard(card_, [&] {
        EXPECT_TRUE(Findings().contains(
            QStringLiteral("– Карта несет профиль «Gate», но ее номер не читается: в БД ее "
                           "внести нельзя, карту нужно очистить.")))
            << Findings().toStdString();
        // Each repair of the register alone, made in turn.
        for (const QString& repair : RepairTexts()) {
            // Moving the row to Gate would have to give it the card's number, and there is none to
            // give.
            EXPECT_FALSE(repair.startsWith(QStringLiteral("Перенести"))) << repair.toStdString();
            // The list was read before the first click, and one repair can make another pointless,
            // so each is looked up again before it is clicked. Those that write the card are
            // passed over.
            if (!repair.startsWith(QStringLiteral("Записать")) &&
                !repair.startsWith(QStringLiteral("Завершить")) && RepairTexts().contains(repair)) {
                ClickRepair(repair);
            }
        }
    });
    for (const CardRow& row : Rows()) {
        // Compares the low 32 bits alone, so that -1 in a wider field is caught as well as
        // 0xFFFFFFFF.
        EXPECT_NE(row.cardNumber & 0xFFFFFFFF, 0xFFFFFFFF);
    }
}

// A repair chosen while another card is being checked: the pause hands that card's review over,
// and the repair is made on neither card; the operator is told and sees the other card's review.
TEST_F(CardCheckDialog, RepairChosenWhileAnotherCardIsCheckedIsNotMade) {
    // The serial of UID 09 08 07 06, the card that arrives while the repair is being chosen.
    constexpr std::uint32_t kSecond = 0x06070809;
    // These cases use the fake reader's own card type, because the test must stop a reader call
    // half-way, which HoldAt makes possible.
    const struct {
        const char* name;
        test::FakeCard card;
        std::vector<CardRow> rows;
        QString repair;
    } cases[] = {
        {"written, not registered",
         testing::FakeProgrammed({0x01, 0x02, 0x03, 0x04}, kDoor, 0x1234),
         {{3, 0, kSecond, 0x5678}},
         QStringLiteral("Внести карту в БД под профилем «Door»")},
        {"erased, row left",
         test::BlankCard({0x01, 0x02, 0x03, 0x04}),
         {{3, 0, kSerial, 0x1234}, {3, 0, kSecond, 0x5678}},
         QStringLiteral("Удалить из БД запись карты под профилем «Door»")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program.reset();
        QFile::remove(DbPath());
        PrepareDatabase(testing::AddDoorAndGate);
        StartWithFakeReader();
        // Besides the state under test, each case registers the second card with its number
        // 0x5678, so that card's own review ends in agreement.
        for (const CardRow& row : c.rows) {
            EXPECT_EQ(program->Database().Cards().InsertCard(
                          static_cast<std::int32_t>(row.profileId), 0, row.serial, row.cardNumber),
                      0);
        }
        // Door is activated beforehand, so the click goes straight to the repair and no password
        // prompt changes the timing.
        Main().ProfileList.FindProfileById(3)->Activated = true;
        WhileShown(Dialog(), [&] {
            WaitForWorkerPass();
            fake->PutCard(c.card);
            ASSERT_TRUE(WaitForMessage(Dialog()));
            ASSERT_TRUE(RepairTexts().contains(c.repair)) << Findings().toStdString();
            // The second card is held half-way through its check when the repair is chosen.
            fake->HoldAt("Read", 1);
            fake->PutCard(testing::FakeProgrammed({0x09, 0x08, 0x07, 0x06}, kDoor, 0x5678));
            ASSERT_TRUE(fake->WaitUntilHeld(10000));
            // The click has to wait for the worker, and the worker is stuck in the held read.
            // Another thread must release it, or the click would not return.
            std::thread release = testing::ReleaseSoon(*fake);
            ClickRepair(c.repair);
            // Joined before anything is compared, and because a std::thread destroyed while still
            // joinable ends the program.
            release.join();
            EXPECT_EQ(Rows(), c.rows);
            EXPECT_EQ(Msg(Dialog())->text().toStdString(),
                      "Внимание! Исправление не выполнено: тем временем проверена другая карта "
                      "(серийный номер 0x00000006070809). Показан результат ее проверки.");
            EXPECT_TRUE(Findings().contains(QStringLiteral("серийный номер 0x00000006070809")))
                << Findings().toStdString();
            // Agreement here is that of the second card; the first one is still in the state its
            // repair was meant for.
            EXPECT_TRUE(Findings().contains(QStringLiteral("Карта и БД согласуются.")))
                << Findings().toStdString();
        });
        ClickLink("lblCheckCard");
        // Looked at again once the dialog is closed, in case the repair was merely put off.
        EXPECT_EQ(Rows(), c.rows);
    }
}

// Closed while a repair's card is being written: the card is finished and the register told,
// and no card is checked behind the closed dialog.
TEST_F(CardCheckDialog, ClosingDuringARepairLeavesTheWorkerPaused) {
    StartWithFakeReader();
    // The card put down below is blank, so the register knows a number the card does not carry,
    // and writing the card again is among the repairs.
    EXPECT_EQ(program->Database().Cards().InsertCard(3, 0, kSerial, 0x1234), 0);
    WhileShown(Dialog(), [&] {
        WaitForWorkerPass();
        fake->PutCard(test::BlankCard({0x01, 0x02, 0x03, 0x04}));
        ASSERT_TRUE(WaitForMessage(Dialog()));
        AnswerPassword(QStringLiteral("door"));
        ClickRepair(
            QStringLiteral("Записать карту заново под профилем «Door» с номером "
                           "0x00000000001234"));
        // Holds the repair's first write. Presenting the card again then starts the repair and
        // stops it there, with the card not yet finished.
        fake->HoldAt("Write", 1);
        fake->Represent();
        ASSERT_TRUE(fake->WaitUntilHeld(10000));
        std::thread release = testing::ReleaseSoon(*fake);
        // Closing has to wait for the write under way, which is why the release comes from another
        // thread, shortly after.
        QTest::mouseClick(testing::Child<QPushButton>(&Dialog(), "btnClose"), Qt::LeftButton);
        release.join();
        EXPECT_FALSE(Dialog().isVisible());
    });
    ClickLink("lblCheckCard");
    // Trailer and number block are both in place, so closing did not leave the card half written.
    EXPECT_EQ(testing::HexOf(fake->BlockAt(4 * kDoor.sector + 3)), kDoor.TrailerHex());
    EXPECT_EQ(testing::HexOf(fake->BlockAt(4 * kDoor.sector)), testing::NumberBlockHex(0x1234));
    // The journal's length once the repair is over; a card checked after this point would show as
    // a further entry.
    const std::int64_t journal = Scalar("SELECT COUNT(*) FROM CardJournal");
    EXPECT_TRUE(program->Worker().Paused());
    fake->PutCard(testing::FakeProgrammed({0x09, 0x08, 0x07, 0x06}, kGate, 0x5678));
    // Gives a worker that was still running time to notice the new card, with events processed
    // meanwhile. Without the wait the unchanged count would prove nothing.
    QTest::qWait(200);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CardJournal"), journal);
    // The repaired card's row is the one row left, and the card put down after closing has not
    // been registered.
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{3, 0, kSerial, 0x1234}}));
}

}  // namespace
}  // namespace vantel
