// The new card dialog with 1,000,000 cards in the register, on the simulated reader without
// delays: from the card's activation to the success message shown, the program's own time
// (the reader's card commands taken out), and the longest time the user-interface thread is
// blocked while 100 cards are programmed in a row (a 1 ms heartbeat timer on that thread).
// A bare SQLite commit is timed after each card, since the registration's commit is part of
// the program's time and disks and loads differ widely. The time from putting the card down is
// printed too; it adds the worker's fixed 5 ms poll and the reader's commands.

#include "app/main_window.h"
#include "app/password_dialog.h"
#include "bench/card/stamping_reader.h"
#include "bench/counting_messages.h"
#include "bench/milliseconds.h"
#include "bench/store/bare_commits.h"
#include "bench/store/card_register.h"
#include "bench/ui_heartbeat.h"
#include "card/card_worker.h"
#include "dialogs/new_card_dialog.h"
#include "readers/simulated/simulated_reader.h"
#include "store/profile_database.h"
#include "tests/support/store_settings.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vantel;
using Clock = bench::TStampingReader::Clock;

namespace {

constexpr int kRegisterCards = 1'000'000;
constexpr int kCards = 100;
constexpr double kOwnTimeTargetMs = 5.0;
constexpr double kBlockedTargetMs = 16.0;

void FillRegister(const QString& file) {
    TProfileDatabase db(testing::TestStoreSettings());
    db.OpenProfileDatabase(file);
    bench::FillCards(db, kRegisterCards);
}

// The median single-row write transaction on a scratch table.
// The reference: a bare commit on the register's own connection, timed after each card so
// that the cards and the reference meet the same disk and the same load.
class ReferenceCommits {
public:
    explicit ReferenceCommits(TProfileDatabase& db) : db_(db) {
        db_.WithConnection([](StoreConnection& c) {
            c.Execute("CREATE TABLE IF NOT EXISTS BenchScratch(V INTEGER)");
        });
    }
    void Once(int i) {
        db_.WithConnection([&](StoreConnection& c) {
            ms_.push_back(
                bench::BareCommitTimes(c, "INSERT INTO BenchScratch(V) VALUES (?1)", 1, i).front());
        });
    }
    double MedianMs() {
        std::sort(ms_.begin(), ms_.end());
        return ms_[ms_.size() / 2];
    }
    void Drop() {
        db_.WithConnection([](StoreConnection& c) { c.Execute("DROP TABLE BenchScratch"); });
    }

private:
    TProfileDatabase& db_;
    std::vector<double> ms_;
};

// Notes when the message label is shown, and ends the wait for it.
class ShownAt final : public QObject {
public:
    Clock::time_point at;
    bool shown = false;
    QEventLoop* waiting = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            at = Clock::now();
            shown = true;
            if (waiting != nullptr) {
                waiting->quit();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop as the program does, until the message shows. QTest::qWaitFor would
// not do: it sleeps 10 ms between rounds of events, which both delays the worker's message
// and blocks the heartbeat.
bool WaitForMessage(ShownAt& shown) {
    if (shown.shown) {
        return true;
    }
    QEventLoop loop;
    shown.waiting = &loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    shown.waiting = nullptr;
    return shown.shown;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    bench::CountingMessages messages;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("Vantel3.db3"));
    std::printf("filling %d cards...\n", kRegisterCards);
    FillRegister(file);

    TSimulatedReader simulated(QDir(dir.path()).filePath(QStringLiteral("VirtualReader")));
    bench::TStampingReader reader(simulated);
    TProfileDatabase database(testing::TestStoreSettings());
    {
        Tmfrcthread worker(reader);
        TfrmMain main({messages, database, reader, worker, file, {}, {0, 0}});
        TfrmPass password(&main);
        TfrmCard dialog(main, &main);
        main.AttachWindows({.password = &password, .newCard = &dialog});
        main.show();
        ReferenceCommits reference(database);

        TSecProfile* profile = main.CurrentProfile();
        profile->Activated = true;  // the password is not what is measured
        dialog.Profile = profile;
        dialog.show();
        auto* msg = dialog.findChild<QLabel*>(QStringLiteral("lblMsg"));
        auto* timer = dialog.findChild<QTimer*>(QStringLiteral("Timer"));
        ShownAt shown;
        msg->installEventFilter(&shown);
        const std::uint64_t passes = worker.Passes();
        if (!QTest::qWaitFor([&] { return worker.Passes() > passes + 1; }, 10000)) {
            std::fprintf(stderr, "the worker did not start\n");
            return 1;
        }

        bench::Heartbeat heartbeat;
        std::vector<double> own;
        std::vector<double> whole;
        heartbeat.Start();
        for (int i = 0; i < kCards; ++i) {
            const QString name = QStringLiteral("card%1").arg(i);
            const std::array<std::uint8_t, 4> uid{0x04, static_cast<std::uint8_t>(i), 0x5A, 0xC3};
            simulated.CreateBlankCard(name, CardSize::Classic1K, uid);
            shown.shown = false;
            const auto put = Clock::now();
            simulated.PutCard(name);
            if (!WaitForMessage(shown)) {
                std::fprintf(stderr, "card %d: no message\n", i);
                return 1;
            }
            whole.push_back(bench::Ms(shown.at - put));
            own.push_back(
                bench::Ms(shown.at - reader.LastActivation() - reader.InReaderSinceActivation()));
            QMetaObject::invokeMethod(timer, "timeout");  // the message's time runs out
            simulated.TakeCard();
            heartbeat.Outside([&] { reference.Once(i); });
        }
        const double longestGapMs = heartbeat.Stop().longestMs;
        dialog.hide();
        const double commitMs = reference.MedianMs();
        reference.Drop();

        std::sort(own.begin(), own.end());
        std::sort(whole.begin(), whole.end());
        const double median = own[own.size() / 2];
        const double worst = own.back();
        std::printf("card on the reader to success message, %d cards in the register, %d cards:\n",
                    kRegisterCards, kCards);
        std::printf("  program's own time: median %.3f ms, max %.3f ms   target < %.1f ms   %s\n",
                    median, worst, kOwnTimeTargetMs, median < kOwnTimeTargetMs ? "met" : "MISSED");
        std::printf(
            "  of which a bare SQLite commit on this disk, timed after each card: median %.3f "
            "ms\n",
            commitMs);
        std::printf(
            "  card put on the reader to the message, with the worker's 5 ms poll and the "
            "reader's commands: median %.3f ms\n",
            whole[whole.size() / 2]);
        std::printf(
            "user-interface thread, longest block while programming: %.3f ms   target < "
            "%.0f ms   %s\n",
            longestGapMs, kBlockedTargetMs, longestGapMs < kBlockedTargetMs ? "met" : "MISSED");
    }
    return 0;
}
