// The journal of card operations, end to end on the simulated reader: every outcome gets its
// row, with who and where, and the cards page shows the selected card's history.
#include "dialogs/card_erase_dialog.h"
#include "dialogs/card_texts.h"
#include "dialogs/change_profile_dialog.h"
#include "dialogs/new_card_dialog.h"
#include "store/operator_station.h"
#include "tests/support/programmed_cards.h"

#include <QAbstractItemModelTester>
#include <QPushButton>
#include <QTableView>

namespace vantel {
namespace {

using testing::CardRow;
using testing::kDoor;

constexpr std::int64_t kBlue = 0xC3B2A104;  // UID 04 A1 B2 C3
constexpr std::int64_t kRed = 0x44332211;   // UID 11 22 33 44

class CardJournal : public testing::CardStoryFixture {
protected:
    void SetUp() override { PrepareDatabase(testing::AddDoorAndGate); }

    QTableView* CardsList() { return Find<QTableView>("lvCardsDetail"); }
    QTableView* History() { return Find<QTableView>("lvCardHistory"); }

    // Clicks the card's line on the cards page, as the operator does.
    void SelectCard(std::int64_t serial) {
        QAbstractItemModel* cards = CardsList()->model();
        for (int row = 0; row < cards->rowCount(); ++row) {
            if (cards->index(row, 4).data().toString() ==
                HexCardText(static_cast<std::uint64_t>(serial))) {
                const QRect line = CardsList()->visualRect(cards->index(row, 1));
                QTest::mouseClick(CardsList()->viewport(), Qt::LeftButton, {}, line.center());
                return;
            }
        }
        ADD_FAILURE() << "no line for serial " << serial;
    }
    // The history panel's lines, each as "operation | profile | new profile | number | result".
    QStringList HistoryLines() {
        QStringList lines;
        const QAbstractItemModel* model = History()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 4; column < model->columnCount(); ++column) {
                cells << model->index(row, column).data().toString();
            }
            lines << cells.join(QStringLiteral(" | "));
        }
        return lines;
    }
    // Every text the journal table holds, all rows and columns.
    QString JournalContents() {
        QString all;
        program->Database().WithConnection([&](StoreConnection& c) {
            StoreStatement q(c, "SELECT * FROM CardJournal");
            while (q.Step()) {
                for (int i = 0; i < 12; ++i) {
                    all += QString::fromUtf8(q.Text(i)) + QLatin1Char('\t');
                }
                all += QLatin1Char('\n');
            }
        });
        return all;
    }

    void MoveTo(const QString& target, const QString& password, const QString& card) {
        TfrmChangeProf& change = program->ChangeProfileDialog();
        OpenCardDialog("lblChangeCardProfile", change, [&] {
            Choose(change.cbProfiles2(), target);
            AnswerPassword(password);
            QTest::mouseClick(change.findChild<QPushButton*>(QStringLiteral("btnActivate2")),
                              Qt::LeftButton);
            WaitForWorkerPass();
            Present(change, card);
            Take();
        });
    }
    void Erase(const QString& card) {
        TfrmCardErase& erase = program->CardEraseDialog();
        OpenCardDialog("lblClearCard", erase, AfterWorkerPass([&] {
                           Present(erase, card);
                           Take();
                       }));
    }
};

// A card issued, moved, erased and issued again: its history on the cards page tells all of
// it, newest first, and another card's rows are not in it.
TEST_F(CardJournal, HistoryOfTheSelectedCardIsEveryOperationNewestFirst) {
    StartWithReader();
    SelectProfile("Door");
    ProgramWithNewCardDialog(
        {{"blue", {0x04, 0xA1, 0xB2, 0xC3}}, {"red", {0x11, 0x22, 0x33, 0x44}}});
    MoveTo(QStringLiteral("Gate"), QStringLiteral("gate"), QStringLiteral("blue"));
    SelectProfile("Gate");
    Erase(QStringLiteral("blue"));
    SelectProfile("Door");
    TfrmCard& newCard = program->NewCardDialog();
    OpenCardDialog("lblCreateCard", newCard, AfterWorkerPass([&] {
                       Present(newCard, QStringLiteral("blue"));
                       Take();
                   }));
    ASSERT_EQ(Rows(), (std::vector<CardRow>{{3, 0, kRed, 4097}, {3, 0, kBlue, 4098}}));

    ClickLink("lblGoToCardsPage");
    QAbstractItemModelTester tester(History()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(HistoryLines(), QStringList());
    SelectCard(kBlue);
    EXPECT_EQ(HistoryLines(),
              (QStringList{
                  "Новая карта | Door |  | 0x00000000001002 | Карта успешно инициализирована.",
                  "Очистка карты | Gate |  |  | Карта успешно очищена и удалена из БД.",
                  "Смена профиля карты | Door | Gate | 0x00000000001000 | "
                  "Карта успешно перепрограммирована.",
                  "Новая карта | Door |  | 0x00000000001000 | Карта успешно инициализирована.",
              }));
    const TOperatorStation station = ThisOperatorStation();
    const QAbstractItemModel* history = History()->model();
    for (int row = 0; row < history->rowCount(); ++row) {
        EXPECT_EQ(history->index(row, 2).data().toString(), station.User);
        EXPECT_EQ(history->index(row, 3).data().toString(), station.Host);
        EXPECT_FALSE(history->index(row, 0).data().toString().isEmpty());
    }
    EXPECT_EQ(History()->accessibleName(), QStringLiteral("История карты"));

    SelectCard(kRed);
    EXPECT_EQ(
        HistoryLines(),
        QStringList{"Новая карта | Door |  | 0x00000000001001 | Карта успешно инициализирована."});

    // Filled again, the list forgets its selection: so does the history, until a card is
    // selected again.
    Find<QPushButton>("btnBack")->click();
    ClickLink("lblGoToCardsPage");
    EXPECT_EQ(HistoryLines(), QStringList());
    SelectCard(kBlue);
    EXPECT_EQ(HistoryLines().size(), 4);

    // Nothing the journal holds is a key, a password or key data.
    const QString journal = JournalContents();
    for (const char* password : {"door", "gate", "abcdef"}) {
        EXPECT_FALSE(journal.contains(QLatin1String(password))) << password;
    }
    QStringList secrets;
    for (const testing::CardProfile& p : {testing::kTransport, testing::kDoor, testing::kGate}) {
        secrets << QString::fromLatin1(p.keyA) << QString::fromLatin1(p.keyB);
    }
    program->Database().WithConnection([&](StoreConnection& c) {
        StoreStatement q(c, "SELECT KEYDATA FROM Profiles");
        while (q.Step()) {
            secrets << QString::fromUtf8(q.Text(0));
        }
    });
    for (const QString& secret : secrets) {
        EXPECT_FALSE(journal.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();
    }
}

// A card that fails gets its journal row and no register row; a register that refuses a card
// written keeps neither its row nor the journal's row of its success, and the refusal itself
// is journaled on its own.
TEST_F(CardJournal, FailedAndRefusedCardsAreJournaledWithoutRegisterRows) {
    StartWithReader();
    SelectProfile("Door");
    // Door's sector already holds another profile's keys: the new card cannot open it.
    MakeProgrammed("foreign", {0x21, 0x22, 0x23, 0x24},
                   testing::CardProfile{4, "0A0B0C0D0E0F", "1A1B1C1D1E1F"}, 0x77);
    TfrmCard& dialog = program->NewCardDialog();
    OpenCardDialog("lblCreateCard", dialog, AfterWorkerPass([&] {
                       Present(dialog, QStringLiteral("foreign"));
                       EXPECT_EQ(Msg(dialog)->text(), CardWriteErrorText());
                       // Lying there, it fails again and again: that is one outcome.
                       QTest::qWait(200);
                       Take();
                       WaitForWorkerPass();
                       QCoreApplication::processEvents();
                       EndMessageTime(dialog);
                       testing::StatementRefusal refusal(program->Database(), SQLITE_INSERT,
                                                         "Cards");
                       PresentBlank(dialog, QStringLiteral("refused"), {0x31, 0x32, 0x33, 0x34});
                   }));
    EXPECT_TRUE(Rows().empty());
    const std::vector<TJournalRow> foreign = program->Database().Journal().CardHistory(0x24232221);
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_EQ(foreign[0].Operation, QStringLiteral("new_card"));
    EXPECT_EQ(foreign[0].Result, CardWriteErrorText());
    EXPECT_EQ(foreign[0].Source->Caption, QStringLiteral("Door"));
    const std::vector<TJournalRow> refused = program->Database().Journal().CardHistory(0x34333231);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Result, CardNotRegisteredText(0x34333231, 4096).simplified());
    EXPECT_EQ(refused[0].CardNumber, 4096);
}

// When the journal cannot take the row, the register does not take the card either.
TEST_F(CardJournal, AJournalThatFailsKeepsTheCardOutOfTheRegister) {
    StartWithReader();
    SelectProfile("Door");
    TfrmCard& dialog = program->NewCardDialog();
    OpenCardDialog("lblCreateCard", dialog, AfterWorkerPass([&] {
                       testing::StatementRefusal refusal(program->Database(), SQLITE_INSERT,
                                                         "CardJournal");
                       PresentBlank(dialog, QStringLiteral("blue"), {0x04, 0xA1, 0xB2, 0xC3});
                   }));
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(program->Database().Journal().CardHistory(kBlue).empty());
    EXPECT_EQ(messages.Texts(),
              (QStringList{QStringLiteral("Ошибка при записи в базу данных карт."),
                           QStringLiteral("Ошибка при записи в журнал операций с картами.")}));
    EXPECT_EQ(Msg(dialog)->text(), CardNotRegisteredText(kBlue, 4096));
}

}  // namespace
}  // namespace vantel
