// Test card generation of 10,000 entries into a register of 1,000,000 cards, through the real
// dialog: entries per second against a bare loop of single-row SQLite transactions on the same
// file, measured in the same run (half before, half after), and the longest stretch in which
// the user-interface thread handled no event (a 1 ms heartbeat timer), next to the same figure
// for an idle window over a few seconds, which shows what the machine itself adds.
//
//     test_card_generation_bench [folder]    (default: a temporary folder)
#include "bench/store/card_register.h"
#include "dialogs/test_card_generation_dialog.h"
#include "store/profile_database.h"
#include "store/store_notifier.h"
#include "ui/message_service.h"

#include <sqlite3.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace vantel::bench {
namespace {

constexpr int kRegister = 1'000'000;
constexpr int kEntries = 10'000;
constexpr double kRateFactor = 1.2;
constexpr double kLongestBlockMs = 50.0;

class CountingNotifier : public StoreNotifier {
public:
    void ShowPlainMessage(const QString& text) override {
        std::fprintf(stderr, "store: %s\n", qPrintable(text));
        ++count;
    }
    int count = 0;
};

class CountingMessages : public MessageService {
public:
    QMessageBox::StandardButton Show(const Box& box) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
        ++count;
        return QMessageBox::Ok;
    }
    int count = 0;
};

StoreSettings Settings() {
    StoreSettings s;
    s.keyDataScrambleKey = "BenchBenchBenchBench";
    s.defaultProfilePassword = "bench";
    return s;
}

// Rows per second of BEGIN, one INSERT, COMMIT on its own connection to the file.
double BareRowsPerSecond(const QString& path, int rows, std::int64_t firstSerial) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        sqlite3_close(db);
        return 0;
    }
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_prepare_v2(db, "BEGIN TRANSACTION", -1, &begin, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                       "VALUES (3, '46000,5', ?1, 0, 0)",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    QElapsedTimer timer;
    timer.start();
    bool ok = begin && insert && commit;
    for (int i = 0; ok && i < rows; ++i) {
        sqlite3_bind_int64(insert, 1, firstSerial + i);
        ok = sqlite3_step(begin) == SQLITE_DONE && sqlite3_step(insert) == SQLITE_DONE &&
             sqlite3_step(commit) == SQLITE_DONE;
        sqlite3_reset(begin);
        sqlite3_reset(insert);
        sqlite3_reset(commit);
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!ok) {
        std::fprintf(stderr, "bare loop failed: %s\n", sqlite3_errmsg(db));
    }
    sqlite3_finalize(begin);
    sqlite3_finalize(insert);
    sqlite3_finalize(commit);
    sqlite3_close(db);
    return ok ? rows / seconds : 0;
}

std::int64_t CountRows(TProfileDatabase& db, const char* sql) {
    std::int64_t n = -1;
    db.WithConnection([&](SqliteConnection& c) {
        SqliteStatement q(c, sql);
        if (q.Step()) {
            n = q.Int(0);
        }
    });
    return n;
}

// Longest gap between beats of a 1 ms timer while fn runs, and how many gaps passed a limit.
struct Gaps {
    double longestMs = 0;
    int overLimit = 0;
};

template <typename Fn>
Gaps Heartbeat(Fn&& fn) {
    Gaps gaps;
    QElapsedTimer sinceBeat;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double ms = static_cast<double>(sinceBeat.nsecsElapsed()) / 1e6;
        gaps.longestMs = std::max(gaps.longestMs, ms);
        gaps.overLimit += ms >= kLongestBlockMs ? 1 : 0;
        sinceBeat.restart();
    });
    beat.start(1);
    sinceBeat.start();
    fn();
    beat.stop();
    return gaps;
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
    CountingNotifier notifier;
    CountingMessages messages;
    TProfileDatabase db(Settings(), notifier);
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

    const Gaps idle = Heartbeat([] {
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
    });
    timer.restart();
    const Gaps run = Heartbeat([&] {
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnGenerate")),
                          Qt::LeftButton);
    });
    const double runSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    dialog.reject();

    const double bareAfter = BareRowsPerSecond(path, kEntries / 2, 0x7F000000);
    const double bareRate = 2.0 / (1.0 / bareBefore + 1.0 / bareAfter);
    const double rate = kEntries / runSeconds;
    const std::int64_t added =
        CountRows(db, "SELECT count(*) FROM Cards WHERE SERIAL - CARD_NUM = 285212672");

    std::printf("bare single-row transactions: %.0f rows/s (before %.0f, after %.0f)\n", bareRate,
                bareBefore, bareAfter);
    std::printf("generation of %d entries: %.2f s, %.0f entries/s, %lld entries added, %d boxes\n",
                kEntries, runSeconds, rate, static_cast<long long>(added),
                notifier.count + messages.count);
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
