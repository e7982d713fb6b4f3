// A shared register's server that stops while a card is registered: the card is told as written
// and not registered, its number stays claimed for it, and the same dialog goes on once the
// server answers again.
#include "dialogs/card_texts.h"
#include "dialogs/new_card_dialog.h"
#include "tests/support/programmed_cards.h"
#include "tests/support/stopped_server.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <chrono>

namespace vantel {
namespace {

using namespace std::chrono_literals;
using testing::CardRow;
using testing::HexOf;
using testing::kDoor;
using testing::NumberBlockHex;

constexpr auto kBound = testing::kStoppedServerBound;

// The longest time the window's thread did not come back to its events.
class EventGaps {
public:
    EventGaps() {
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, std::chrono::milliseconds(since_.restart()));
        });
        since_.start();
        tick_.start(10);
    }
    std::chrono::milliseconds Longest() const { return longest_; }

private:
    QTimer tick_;
    QElapsedTimer since_;
    std::chrono::milliseconds longest_{0};
};

class ServerLostWhileRegistering : public testing::CardStoryFixture {
protected:
    void SetUp() override {
        if (!reg.Available()) {
            GTEST_SKIP() << "no private PostgreSQL cluster (VANTEL_TEST_POSTGRES)";
        }
        store = testing::BrieflyWaitingSettings(reg);
        PrepareDatabase(testing::AddFourProfiles);
    }
    TfrmCard& NewCard() { return program->NewCardDialog(); }

    testing::TestRegister reg{StoreBackend::PostgreSql};
};

TEST_F(ServerLostWhileRegistering, TheCardIsToldAndTheDialogGoesOnOnceTheServerAnswers) {
    StartWithReader();
    SelectProfile("Door");
    bool waitShown = false;
    QObject::connect(Find<QStatusBar>("sbMain"), &QStatusBar::messageChanged, &Main(),
                     [&](const QString& line) { waitShown = waitShown || !line.isEmpty(); });
    OpenCardDialog(
        "lblCreateCard", NewCard(), AfterWorkerPass([&] {
            auto* retry = testing::Child<QPushButton>(&NewCard(), "btnRetry");
            {
                testing::StoppedServer stopped;
                ASSERT_TRUE(stopped.Stopped());
                const EventGaps gaps;
                PresentBlank(NewCard(), "cut", {0x01, 0x02, 0x03, 0x04});
                EXPECT_LT(gaps.Longest(), kBound + 1s);
                EXPECT_GE(gaps.Longest(), kBound);
            }
            EXPECT_TRUE(waitShown);
            const QString told = Msg(NewCard())->text();
            EXPECT_TRUE(told.startsWith(
                QStringLiteral("Внимание! Карта записана, но не внесена в БД: серийный номер "
                               "0x00000004030201, номер карты 0x00000000001000.")))
                << told.toStdString();
            // The registration reads its profile's row before it commits, so nothing was kept
            // when the wait ended.
            EXPECT_TRUE(told.contains(
                QStringLiteral("Сервер реестра не ответил за 2 с. В реестр ничего не внесено.")))
                << told.toStdString();
            ASSERT_TRUE(retry->isVisible());
            EXPECT_TRUE(program->Worker().Paused());
            Take();

            QTest::qWait(2100);  // the server that did not answer is left alone
            QTest::mouseClick(retry, Qt::LeftButton);
            EXPECT_FALSE(retry->isVisible());
            EXPECT_EQ(NewCard().findChild<QLineEdit*>(QStringLiteral("edtCardNum"))->displayText(),
                      QStringLiteral("00 00 10 01"));
            PresentBlank(NewCard(), "after", {0x05, 0x06, 0x07, 0x08});
            EXPECT_EQ(Msg(NewCard())->text(), CardInitialisedText());
            EXPECT_EQ(HexOf(Block("after", 4 * kDoor.sector)), NumberBlockHex(4097));
            Take();
        }));
    // The cut card is not in the register, and its number stays claimed for it.
    EXPECT_EQ(testing::CardRows(*reg.Owner()), (std::vector<CardRow>{{3, 0, 0x08070605, 4097}}));
    const std::vector<TCardClaim> claims = program->Database().Cards().CardClaims();
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].CardNumber, 4096);
    EXPECT_EQ(claims[0].Serial, 0x04030201);
}

}  // namespace
}  // namespace vantel
