// The erase command and dialog through the real windows on the simulated reader: the card's
// sector must end in the transport state and its register entries must go.
#include "card/card_worker.h"
#include "tests/support/programmed_cards.h"
#include "tests/support/store_fixture.h"

#include <QLineEdit>

namespace vantel {
namespace {

using testing::CardRow;
using testing::Child;
using testing::HexOf;
using testing::kTransport;
using testing::kTransportTrailerHex;
using testing::kZeroBlockHex;
using testing::NumberBlockHex;

constexpr int kNumberBlock = 4;  // the transport profile's sector 1
constexpr int kDataBlock = 5;
constexpr int kTrailer = 7;
const QString kErased = QStringLiteral("Карта успешно очищена и удалена из БД.");
const QString kEraseError = QStringLiteral(
    "Внимание! При попытке очистки карты произошла ошибка, возможно карта не подготовлена для "
    "работы с данным профилем или произошла непредвиденная ошибка.");

class CardEraseDialog : public testing::CardStoryFixture {
protected:
    TfrmCardErase& Dialog() { return program->CardEraseDialog(); }
    // Steps run once the worker is looking for cards.
    void OpenErase(std::function<void()> steps) {
        OpenCardDialog("lblClearCard", Dialog(), AfterWorkerPass(std::move(steps)));
    }
    bool Searching() {
        return testing::Animation(Dialog())->isVisible() && testing::AnimationRunning(Dialog());
    }
};

TEST_F(CardEraseDialog, ErasesAProgrammedCardAndEveryRegisterEntryOfIt) {
    StartWithReader();
    // Programmed through the new card dialog, then registered a second time as if programmed
    // twice; another card's entry must stay.
    ProgramWithNewCardDialog({{"card", {0x04, 0xA1, 0xB2, 0xC3}}});
    ASSERT_EQ(HexOf(Block("card", kNumberBlock)), NumberBlockHex(4096));
    EXPECT_EQ(program->Database().Cards().InsertCard(2, 0, 0xC3B2A104, 4200), 0);
    EXPECT_EQ(program->Database().Cards().InsertCard(2, 0, 0x0A0B0C0D, 4300), 0);
    ASSERT_EQ(Rows().size(), 3u);

    OpenErase([&] {
        EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Очистка карты"));
        EXPECT_EQ(Child<QLineEdit>(&Dialog(), "edtProfileName")->text(),
                  QStringLiteral("Транспортный"));
        EXPECT_TRUE(Searching());

        Present(Dialog(), "card");
        EXPECT_EQ(Msg(Dialog())->text(), kErased);
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 2000);
        EXPECT_FALSE(Searching());
        EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x0A0B0C0D, 4300}}));

        // Left on the reader it is not touched again: a second erase would fail.
        EndMessageTime(Dialog());
        EXPECT_TRUE(Searching());
        WaitForWorkerPass();
        WaitForWorkerPass();
        EXPECT_FALSE(Msg(Dialog())->isVisible());
    });
    EXPECT_EQ(HexOf(Block("card", kNumberBlock)), kZeroBlockHex);
    EXPECT_EQ(HexOf(Block("card", kDataBlock)), kZeroBlockHex);
    EXPECT_EQ(HexOf(Block("card", kTrailer)), kTransportTrailerHex);
    EXPECT_TRUE(program->Worker().Paused());
}

TEST_F(CardEraseDialog, CardWithoutEntryIsErasedAndProfileKnownBySerialKeepsItsNumberBlock) {
    PrepareDatabase([](TProfileDatabase& db) {
        testing::AddBySerial(db);
        EXPECT_EQ(db.Cards().InsertCard(3, 0, 0x0A0B0C0D, 0), 0);
    });
    StartWithReader();
    MakeProgrammed("unlisted", {0x01, 0x02, 0x03, 0x04}, testing::kBySerial, 0x1234);
    SelectProfile("Serials");
    OpenErase([&] { Present(Dialog(), "unlisted"); });
    EXPECT_EQ(Msg(Dialog())->text(), kErased);
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{3, 0, 0x0A0B0C0D, 0}}));
    EXPECT_EQ(HexOf(Block("unlisted", 12)), NumberBlockHex(0x1234));  // left as it was
    EXPECT_EQ(HexOf(Block("unlisted", 13)), kZeroBlockHex);
    EXPECT_EQ(HexOf(Block("unlisted", 15)), kTransportTrailerHex);
}

// A foreign card fails, goes silent, is selected again on the next pass and fails again, for
// as long as it stays: each report shows the error anew and nothing is erased or removed.
TEST_F(CardEraseDialog, ForeignCardGivesTheErrorAgainWhileItStays) {
    StartWithReader();
    EXPECT_EQ(program->Database().Cards().InsertCard(2, 0, 0x04030201, 4096), 0);
    OpenErase([&] {
        PresentBlank(Dialog(), "foreign", {0x01, 0x02, 0x03, 0x04});
        EXPECT_EQ(Msg(Dialog())->text(), kEraseError);
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 5000);
        EndMessageTime(Dialog());
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text(), kEraseError);
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}}));
    EXPECT_EQ(HexOf(Block("foreign", kTrailer)), kTransportTrailerHex);
}

// The register no longer tells the truth about the card: the dialog says so and takes no
// further card until it is opened again.
TEST_F(CardEraseDialog, FailedRemovalSaysTheEntryStayedAndStops) {
    StartWithReader();
    MakeProgrammed("card", {0x01, 0x02, 0x03, 0x04}, kTransport, 4096);
    EXPECT_EQ(program->Database().Cards().InsertCard(2, 0, 0x04030201, 4096), 0);
    OpenErase([&] {
        testing::StatementRefusal refusal(program->Database(), SQLITE_DELETE, "Cards");
        Present(Dialog(), "card");
        EXPECT_TRUE(program->Worker().Paused());
        EndMessageTime(Dialog());
        EXPECT_FALSE(testing::AnimationRunning(Dialog()));
    });
    EXPECT_EQ(Msg(Dialog())->text(),
              QStringLiteral("Внимание! Карта очищена, но ее запись не удалена из БД. Работа с "
                             "картами остановлена: закройте окно и проверьте базу данных."));
    EXPECT_EQ(HexOf(Block("card", kTrailer)), kTransportTrailerHex);
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}}));
}

// Pulled away while its data block is written, the card keeps the old block there: the
// operator is told of an error and the register keeps the card.
TEST_F(CardEraseDialog, CardPulledMidWriteGivesTheErrorAndKeepsItsEntry) {
    StartWithReader(TearingMode::KeepOld);
    MakeProgrammed("card", {0x01, 0x02, 0x03, 0x04}, kTransport, 4096);
    EXPECT_EQ(program->Database().Cards().InsertCard(2, 0, 0x04030201, 4096), 0);
    OpenErase([&] {
        PresentAndPullAfter("card", 3);  // activate, authenticate, clear the number block
        ASSERT_TRUE(WaitForMessage(Dialog()));
    });
    EXPECT_EQ(Msg(Dialog())->text(), kEraseError);
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}}));
    EXPECT_EQ(HexOf(Block("card", kNumberBlock)), kZeroBlockHex);
    EXPECT_EQ(HexOf(Block("card", kTrailer)), kTransport.TrailerHex());
}

// Run through the menu command; the other tests open the dialog through its link.
TEST_F(CardEraseDialog, RefusalsComeInTheirOrder) {
    using enum testing::ProfilesAtStart;
    ExpectRefusals(
        "actCardErase", &TVantelProgram::CardEraseDialog,
        {
            testing::NoReaderRefusal(-1, NoneStored),
            testing::NoProfilesRefusal(QStringLiteral("Нет профиля безопасности для очистки карт"),
                                       NoneStored, -1),
            testing::UnknownProfileRefusal(-5),  // also for an Id below 2
            testing::JustEnoughProfilesRefusal(
                ListOfOne,
                QStringLiteral("Не выбран профиль безопасности или произошла внутренняя ошибка.")),
            testing::EmptyProfileRefusal(QStringLiteral(
                "Для данного профиля создание, очистка или изменение карты невозможно.")),
            testing::SilentWrongPasswordRefusal(),
        });
}

}  // namespace
}  // namespace vantel
