// The erase command and dialog through the real windows on the simulated reader: the card's
// sector must end in the transport state and its register entries must go.
#include "card/card_worker.h"
#include "dialogs/search_animation.h"
#include "tests/support/programmed_cards.h"
#include "tests/support/store_fixture.h"

#include <QAccessible>
#include <QLineEdit>

namespace vantel {
namespace {

using testing::CardRow;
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
    // Opens the dialog through its link, with the current profile's password when it is
    // asked (the transport profile's by default); steps run once the worker is looking for
    // cards.
    void OpenErase(std::function<void()> steps,
                   const QString& password = QStringLiteral("abcdef")) {
        if (!Main().CurrentProfile()->Activated) {
            AnswerNextPassword(password);
        }
        WhileShown(Dialog(), [this, steps = std::move(steps)] {
            WaitForWorkerPass();
            steps();
        });
        ClickLink("lblClearCard");
    }
    void Present(const QString& card) {
        Put(card);
        ASSERT_TRUE(WaitForMessage(Dialog()));
    }
    bool Searching() {
        const auto* a = Dialog().findChild<TSearchAnimation*>(QStringLiteral("anmSearching"));
        return a->isVisible() && a->Running();
    }
};

TEST_F(CardEraseDialog, ErasesAProgrammedCardAndEveryRegisterEntryOfIt) {
    StartStory();
    // Programmed through the new card dialog, then registered a second time as if programmed
    // twice; another card's entry must stay.
    AnswerNextPassword(QStringLiteral("abcdef"));
    WhileShown(program->NewCardDialog(), [&] {
        WaitForWorkerPass();
        PutBlank("card", {0x04, 0xA1, 0xB2, 0xC3});
        ASSERT_TRUE(WaitForMessage(program->NewCardDialog()));
    });
    ClickLink("lblCreateCard");
    Take();
    ASSERT_EQ(HexOf(Block("card", kNumberBlock)), NumberBlockHex(4096));
    program->Database().InsertCard(2, 0, 0xC3B2A104, 4200);
    program->Database().InsertCard(2, 0, 0x0A0B0C0D, 4300);
    ASSERT_EQ(Rows().size(), 3u);

    OpenErase([&] {
        EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Очистка карты"));
        EXPECT_EQ(Dialog().findChild<QLineEdit*>(QStringLiteral("edtProfileName"))->text(),
                  QStringLiteral("Транспортный"));
        EXPECT_TRUE(Searching());

        Present("card");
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
        ASSERT_EQ(db.AddProfile("Serials", 3, "pw", 0xC1C2C3C4C5C6, 0xD1D2D3D4D5D6, 2, 1, 0, 1, 0),
                  3);
        db.InsertCard(3, 0, 0x0A0B0C0D, 0);
    });
    StartStory();
    const testing::CardProfile serials{3, "C1C2C3C4C5C6", "D1D2D3D4D5D6"};
    MakeProgrammed("unlisted", {0x01, 0x02, 0x03, 0x04}, serials, 0x1234);
    auto* combo = Find<QComboBox>("cbProfiles");
    combo->setCurrentIndex(combo->findText("Serials"));
    Main().cbProfilesChange();
    OpenErase([&] { Present("unlisted"); }, QStringLiteral("pw"));
    EXPECT_EQ(Msg(Dialog())->text(), kErased);
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{3, 0, 0x0A0B0C0D, 0}}));
    EXPECT_EQ(HexOf(Block("unlisted", 12)), NumberBlockHex(0x1234));  // left as it was
    EXPECT_EQ(HexOf(Block("unlisted", 13)), kZeroBlockHex);
    EXPECT_EQ(HexOf(Block("unlisted", 15)), kTransportTrailerHex);
}

// A foreign card fails, goes silent, is selected again on the next pass and fails again, for
// as long as it stays: each report shows the error anew and nothing is erased or removed.
TEST_F(CardEraseDialog, ForeignCardGivesTheErrorAgainWhileItStays) {
    StartStory();
    program->Database().InsertCard(2, 0, 0x04030201, 4096);
    OpenErase([&] {
        PutBlank("foreign", {0x01, 0x02, 0x03, 0x04});
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text(), kEraseError);
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 5000);
        EndMessageTime(Dialog());
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text(), kEraseError);
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}}));
    EXPECT_EQ(HexOf(Block("foreign", kTrailer)), kTransportTrailerHex);
}

TEST_F(CardEraseDialog, FailedRemovalSaysTheEntryStayed) {
    StartStory();
    MakeProgrammed("card", {0x01, 0x02, 0x03, 0x04}, kTransport, 4096);
    program->Database().InsertCard(2, 0, 0x04030201, 4096);
    OpenErase([&] {
        testing::StatementRefusal refusal(program->Database(), SQLITE_DELETE, "Cards");
        Present("card");
    });
    EXPECT_EQ(Msg(Dialog())->text(),
              QStringLiteral("Внимание! Карта очищена, но ее запись не удалена из БД."));
    EXPECT_EQ(MsgTimer(Dialog())->interval(), 5000);
    EXPECT_EQ(HexOf(Block("card", kTrailer)), kTransportTrailerHex);
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}}));
}

// Pulled away while its data block is written, the card keeps the old block there: the
// operator is told of an error and the register keeps the card.
TEST_F(CardEraseDialog, CardPulledMidWriteGivesTheErrorAndKeepsItsEntry) {
    StartStory(TearingMode::KeepOld);
    MakeProgrammed("card", {0x01, 0x02, 0x03, 0x04}, kTransport, 4096);
    program->Database().InsertCard(2, 0, 0x04030201, 4096);
    OpenErase([&] {
        PresentAndPullAfter("card", 3);  // activate, authenticate, clear the number block
        ASSERT_TRUE(WaitForMessage(Dialog()));
    });
    EXPECT_EQ(Msg(Dialog())->text(), kEraseError);
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}}));
    EXPECT_EQ(HexOf(Block("card", kNumberBlock)), kZeroBlockHex);
    EXPECT_EQ(HexOf(Block("card", kTrailer)), kTransport.TrailerHex());
}

TEST_F(CardEraseDialog, RefusalsComeInTheirOrder) {
    struct Case {
        const char* name;
        QString backend;
        bool noProfiles;
        int profileId;
        QString text;
        QString title;
    };
    const std::vector<Case> cases{
        {"no reader, even without profiles", "none", true, -1,
         QStringLiteral("Нет доступного или подключенного считывателя"),
         QStringLiteral("Нет считывателя")},
        {"no profiles", "simulated", true, -1,
         QStringLiteral("Нет профиля безопасности для очистки карт"),
         QStringLiteral("Нет профиля")},
        {"no such profile, also for an Id below 2", "simulated", false, -5,
         QStringLiteral("Не выбран профиль безопасности или произошла внутренняя ошибка."),
         QStringLiteral("Нет профиля")},
        {"empty profile", "simulated", false, 1,
         QStringLiteral("Для данного профиля создание, очистка или изменение карты невозможно."),
         QStringLiteral("Ошибка профиля")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program.reset();
        messages.boxes.clear();
        QFile::remove(DbPath());
        if (c.noProfiles) {
            PrepareDatabase(
                [](TProfileDatabase& db) { db.connection().Execute("DELETE FROM Profiles"); });
        }
        Start(c.backend);
        Main().CurrentProfileId = c.profileId;
        ClickLink("lblClearCard");
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_EQ(messages.boxes[0].text, c.text);
        EXPECT_EQ(messages.boxes[0].title, c.title);
        EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(Dialog().isVisible());
    }

    // A wrong password ends the command silently.
    program.reset();
    messages.boxes.clear();
    Start(QStringLiteral("simulated"));
    AnswerPassword(QStringLiteral("wrong"));
    Action("actCardErase")->trigger();
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_TRUE(program->Worker().Paused());
}

TEST_F(CardEraseDialog, EveryControlHasAnAccessibleName) {
    StartWithReader();
    for (const char* name : {"edtProfileName", "btnClose"}) {
        QWidget* w = Dialog().findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(w, nullptr) << name;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << name;
    }
}

}  // namespace
}  // namespace vantel
