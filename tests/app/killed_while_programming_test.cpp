// The program killed at random moments while it programs cards, again and again on one
// folder: afterwards no number is on two cards, and every card that carries a number is in
// the register or has its number claimed.
//
// The binary is also the program being killed: run with VANTEL_KILL_CHILD_DIR set, it starts
// the whole program on that folder (simulated reader at realistic timing), opens the new card
// dialog and presents one blank card after another until it is killed.
#include "app/vantel_program.h"
#include "dialogs/new_card_dialog.h"
#include "readers/reader_factory.h"
#include "readers/simulated/simulated_reader.h"
#include "tests/support/card_census.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program_fixture.h"
#include "tests/support/simulator_options.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <random>

namespace vantel {
namespace {

constexpr char kChildDir[] = "VANTEL_KILL_CHILD_DIR";

// The operator of the program being killed: a new blank card on the reader as soon as the
// last one's outcome shows, each with a UID no other run of the child uses.
int RunChild(const QString& dir) {
    testing::MessageRecorder messages;
    TVantelProgram program(
        testing::TestDeploymentSettings(QStringLiteral("simulated")), messages,
        ProgramEnvironment{InstallationFiles::Beside(dir), QString(), {0, 0}, false, {}});
    program.MainWindow().show();
    TSimulatedReader cards(SimulatedReaderDir(dir));
    program.MainWindow().CurrentProfile()->Activated = true;
    TfrmCard& dialog = program.NewCardDialog();
    auto* msg = dialog.findChild<QLabel*>(QStringLiteral("lblMsg"));
    auto* msgTimer = dialog.findChild<QTimer*>(QStringLiteral("Timer"));
    const auto pid = static_cast<std::uint32_t>(getpid());
    std::uint32_t n = 0;
    bool waiting = false;
    QElapsedTimer since;
    QTimer operatorTick;
    bool told = false;
    QObject::connect(&operatorTick, &QTimer::timeout, [&] {
        if (!dialog.isVisible()) {
            return;
        }
        if (!told) {
            // The parent counts its time to the kill from here, however slow the start was.
            std::fputs("READY\n", stdout);
            std::fflush(stdout);
            told = true;
        }
        if (!waiting) {
            const std::array<std::uint8_t, 7> uid{0x04,
                                                  static_cast<std::uint8_t>(pid),
                                                  static_cast<std::uint8_t>(pid >> 8),
                                                  static_cast<std::uint8_t>(pid >> 16),
                                                  static_cast<std::uint8_t>(n),
                                                  static_cast<std::uint8_t>(n >> 8),
                                                  0x01};
            const QString name = QStringLiteral("c%1-%2").arg(pid).arg(n++);
            if (cards.CreateBlankCard(name, CardSize::Classic1K, uid) && cards.PutCard(name)) {
                waiting = true;
                since.start();
            }
        } else if (msg->isVisible() || since.elapsed() > 3000) {
            cards.TakeCard();
            QMetaObject::invokeMethod(msgTimer, "timeout");
            waiting = false;
        }
    });
    operatorTick.start(2);
    auto* link = program.MainWindow().findChild<QLabel*>(QStringLiteral("lblCreateCard"));
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    return 0;
}

TEST(KilledWhileProgrammingCards, NoNumberIsOnTwoCardsAndNoneIsLost) {
    const int kills = qEnvironmentVariableIntValue("VANTEL_KILLS") > 0
                          ? qEnvironmentVariableIntValue("VANTEL_KILLS")
                          : 12;
    const auto seed = static_cast<std::uint32_t>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    QTemporaryDir dir;
    testing::WriteSimulatorOptionsFor(dir.path(),
                                      {SimulatorTiming::Realistic, TearingMode::KeepNew});
    const QString dbPath = InstallationFiles::Beside(dir.path()).databaseFile;
    {
        TProfileDatabase db(testing::TestStoreSettings());
        db.OpenProfileDatabase(dbPath);
    }
    for (int k = 0; k < kills; ++k) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildDir), dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray said;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                said += child.readAllStandardOutput();
                return said.contains("READY");
            },
            60000));
        QTest::qWait(std::uniform_int_distribution<int>(100, 1200)(random));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
    }

    TProfileDatabase db(testing::TestStoreSettings());
    db.OpenProfileDatabase(dbPath);
    std::vector<testing::CardRow> rows;
    db.WithConnection([&](StoreConnection& c) { rows = testing::CardRows(c); });
    const std::vector<testing::CensusProfile> profiles{
        {kTransportProfileId, 1, "A1A2A3A4A5A6", "B1B2B3B4B5B6", true}};
    const TVirtualCardFolder folder(SimulatedReaderDir(dir.path()));
    const auto census = testing::TakeCensus(folder, profiles);
    EXPECT_GT(rows.size(), 0u);  // the runs did program cards
    const QStringList faults =
        testing::RegisterDisagreements(census, rows, db.Cards().CardClaims(), profiles, {}, true);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString();
}

}  // namespace
}  // namespace vantel

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (const QString dir = qEnvironmentVariable(vantel::kChildDir); !dir.isEmpty()) {
        return vantel::RunChild(dir);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
