// Test card generation of 10,000 entries into a register of 1,000,000 cards, through the real
// dialog: entries per second against a bare loop of single-row SQLite transactions on the same
// file, measured in the same run (half before, half after), and the longest stretch in which
// the user-interface thread handled no event (a 1 ms heartbeat timer), next to the same figure
// for an idle window over a few seconds, which shows what the machine itself adds.
//
//     test_card_generation_bench [folder]    (default: a temporary folder)
#include "bench/counting_messages.h"
#include "bench/store/bare_commits.h"
#include "bench/store/card_register.h"
#include "bench/ui_heartbeat.h"
#include "dialogs/test_card_generation_dialog.h"
#include "store/profile_database.h"
#include "store/store_error.h"
#include "tests/support/database_reads.h"
#include "tests/support/store_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <numeric>
#include <vector>

namespace vantel::bench {
namespace {

constexpr int kRegister = 1'000'000;
constexpr int kEntries = 10'000;
constexpr double kRateFactor = 1.2;
constexpr double kLongestBlockMs = 50.0;

// Rows per second of single-row write transactions on a connection of its own to the file.
double BareRowsPerSecond(const QString& path, int rows, std::int64_t firstSerial) {
    try {
        SqliteConnection c(path, false);
        const std::vector<double> ms =
            BareCommitTimes(c,
                            "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                            "VALUES (3, '46000,5', ?1, 0, 0)",
                            rows, firstSerial);
        return rows / (std::accumulate(ms.begin(), ms.end(), 0.0) / 1000.0);
    } catch (const StoreError& e) {
        std::fprintf(stderr, "bare loop failed: %s\n", e.what());
        return 0;
    }
}

int Run(const QString& folder) {
    // A folder of its own, also inside the one given, so no file there is touched.
    QTemporaryDir dir = folder.isEmpty()
                            ? QTemporaryDir()
                            : QTemporaryDir(folder + QStringLiteral("/vantel-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder: %s\n", qPrintable(dir.errorString()));
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("Vantel3.db3"));
    CountingMessages messages;
    TProfileDatabase db(testing::TestStoreSettings());
    db.OpenProfileDatabase(path);

    QElapsedTimer timer;
    timer.start();
    FillCards(db, kRegister);
    std::printf("register of %d cards built in %.2f s\n", kRegister,
                static_cast<double>(timer.nsecsElapsed()) / 1e9);

    const double bareBefore = BareRowsPerSecond(path, kEntries / 2, 0x7E000000);

    TfrmTstGenCards dialog(db, messages);
    dialog.show();
    QCoreApplication::processEvents();
    auto* count = dialog.findChild<QSpinBox*>(QStringLiteral("sedNumCards"));
    count->selectAll();
    QTest::keyClicks(count, QString::number(kEntries));

    Heartbeat heartbeat(kLongestBlockMs);
    const Heartbeat::Gaps idle = heartbeat.During([] {
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
    });
    timer.restart();
    const Heartbeat::Gaps run = heartbeat.During([&] {
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnGenerate")),
                          Qt::LeftButton);
    });
    const double runSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    dialog.reject();

    const double bareAfter = BareRowsPerSecond(path, kEntries / 2, 0x7F000000);
    const double bareRate = 2.0 / (1.0 / bareBefore + 1.0 / bareAfter);
    const double rate = kEntries / runSeconds;
    std::int64_t added = -1;
    db.WithConnection([&](StoreConnection& c) {
        added =
            testing::Scalar(c, "SELECT count(*) FROM Cards WHERE SERIAL - CARD_NUM = 285212672");
    });

    std::printf("bare single-row transactions: %.0f rows/s (before %.0f, after %.0f)\n", bareRate,
                bareBefore, bareAfter);
    std::printf("generation of %d entries: %.2f s, %.0f entries/s, %lld entries added, %d boxes\n",
                kEntries, runSeconds, rate, static_cast<long long>(added), messages.count);
    const double factor = bareRate / rate;
    std::printf("bare loop / generation: x%.2f (target within %.1f) %s\n", factor, kRateFactor,
                factor <= kRateFactor ? "OK" : "MISSED");
    std::printf(
        "longest stretch without a heartbeat: %.1f ms, %d of %.0f ms or more (target < %.0f "
        "ms) %s\n",
        run.longestMs, run.overLimit, kLongestBlockMs, kLongestBlockMs,
        run.longestMs < kLongestBlockMs ? "OK" : "MISSED");
    std::printf("the same for an idle window over 3 s: %.1f ms, %d of %.0f ms or more\n",
                idle.longestMs, idle.overLimit, kLongestBlockMs);

    return added == kEntries ? 0 : 1;
}

}  // namespace
}  // namespace vantel::bench

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show up as they come, also in a file
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return vantel::bench::Run(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
}
