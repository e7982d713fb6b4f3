// A shared register whose server stops answering: the window shows that it waits, gives up
// within the bound with a message, and goes on without a restart once the server is back.

#include "tests/support/program_fixture.h"
#include "tests/support/register_fixture.h"
#include "tests/support/stopped_server.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QStatusBar>
#include <chrono>

namespace vantel {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = testing::kStoppedServerBound;

class LostServer : public testing::ProgramFixture {
protected:
    void SetUp() override {
        if (!reg.Available()) {
            GTEST_SKIP() << "no private PostgreSQL cluster (VANTEL_TEST_POSTGRES)";
        }
        store = testing::BrieflyWaitingSettings(reg);
    }
    // What the status line said, and whether the wait cursor was on meanwhile.
    void WatchStatusLine() {
        QObject::connect(Find<QStatusBar>("sbMain"), &QStatusBar::messageChanged, &Main(),
                         [this](const QString& line) {
                             if (!line.isEmpty()) {
                                 const QCursor* cursor = QApplication::overrideCursor();
                                 waitLines.append(line);
                                 waitCursor =
                                     waitCursor || (cursor && cursor->shape() == Qt::WaitCursor);
                             }
                         });
    }
    QString Page() { return Find<QStackedWidget>("pcPages")->currentWidget()->objectName(); }

    testing::TestRegister reg{StoreBackend::PostgreSql};
    QStringList waitLines;
    bool waitCursor = false;
};

// Opening the cards page while every server process is stopped: the window is held no longer
// than the bound and shows meanwhile that it waits; the message says that the server did not
// answer and nothing was entered. With the server back the same page opens.
TEST_F(LostServer, TheWindowShowsItWaitsAndGivesUpWithinTheBound) {
    Start();
    ASSERT_TRUE(messages.boxes.isEmpty()) << messages.Texts().join('\n').toStdString();
    WatchStatusLine();
    QElapsedTimer held;
    {
        testing::StoppedServer stopped;
        ASSERT_TRUE(stopped.Stopped());
        held.start();
        ClickLink("lblGoToCardsPage");
        const auto heldFor = std::chrono::milliseconds(held.elapsed());
        EXPECT_GE(heldFor, kBound);
        EXPECT_LT(heldFor, kBound + 1s);
    }
    ASSERT_FALSE(waitLines.isEmpty());
    EXPECT_TRUE(waitLines.first().startsWith(QStringLiteral("Сервер реестра не отвечает")))
        << waitLines.first().toStdString();
    EXPECT_TRUE(waitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Find<QStatusBar>("sbMain")->currentMessage().isEmpty());
    ASSERT_FALSE(messages.boxes.isEmpty());
    EXPECT_EQ(messages.boxes.last().text,
              QStringLiteral("Сервер реестра не ответил за 2 с. В реестр ничего не внесено."));

    messages.boxes.clear();
    QTest::qWait(2100);  // a server that did not answer is left alone for a moment
    ClickLink("lblGoToCardsPage");
    EXPECT_EQ(Page(), QStringLiteral("tsCards"));
    EXPECT_TRUE(messages.boxes.isEmpty()) << messages.Texts().join('\n').toStdString();
}

// A server that does not answer at start: the program says so in Russian, naming the register
// and what to check, runs on without it, and connects at the next command once it answers.
TEST_F(LostServer, AStartWithoutTheServerConnectsAtTheNextCommand) {
    {
        testing::StoppedServer stopped;
        ASSERT_TRUE(stopped.Stopped());
        QElapsedTimer held;
        held.start();
        Start();
        EXPECT_LT(std::chrono::milliseconds(held.elapsed()), kBound + 1s);
    }
    ASSERT_EQ(messages.boxes.size(), 1);
    const QString told = messages.boxes.first().text;
    EXPECT_TRUE(told.startsWith(QStringLiteral("Нет связи с общим реестром \"vantel_test_")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Проверьте, что сервер PostgreSQL запущен")));
    EXPECT_TRUE(told.endsWith(
        QStringLiteral("Программа подключится к реестру снова при следующей команде.")));
    EXPECT_FALSE(told.contains(QStringLiteral("password")));
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->count(), 0);

    messages.boxes.clear();
    OnNextModal([](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
    Command("miHelpAbout");
    EXPECT_TRUE(messages.boxes.isEmpty()) << messages.Texts().join('\n').toStdString();
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->count(), 2);
    EXPECT_TRUE(program->Database().IsOpen());
}

}  // namespace
}  // namespace vantel
