// A verified backup of a register of a million cards while the register is in use: how long the
// copy and its checks take, and how long a store call of the card worker waits meanwhile.
#include "bench/milliseconds.h"
#include "bench/store/card_register.h"
#include "store/database_backup.h"
#include "store/database_check.h"
#include "store/database_file.h"
#include "store/profile_database.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The longest NextCardNumber call, as the card worker makes it, while fn runs.
template <typename Fn>
double LongestStoreCallDuring(vantel::TProfileDatabase& db, Fn&& fn) {
    std::atomic<bool> running{true};
    double longest = 0;
    std::thread worker([&] {
        while (running.load()) {
            const auto start = Clock::now();
            db.Cards().NextCardNumber();
            longest = std::max(longest, vantel::bench::Ms(Clock::now() - start));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    fn();
    running = false;
    worker.join();
    return longest;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int kCards = 1'000'000;
    QTemporaryDir dir;
    vantel::StoreSettings settings;
    settings.keyDataScrambleKey = "BenchBenchBenchBench";
    settings.defaultProfilePassword = "bench";
    vantel::TProfileDatabase db(settings);
    db.OpenProfileDatabase(dir.filePath("Vantel3.db3"));
    vantel::bench::FillCards(db, kCards);

    const auto plainStart = Clock::now();
    vantel::CopyToOwnerOnlyFile(dir.filePath("Vantel3.db3"), dir.filePath("plain.db3"));
    const double plainMs = vantel::bench::Ms(Clock::now() - plainStart);

    const double idleLongest = LongestStoreCallDuring(
        db, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); });
    vantel::DatabaseCheck check;
    double backupMs = 0;
    const double copyLongest = LongestStoreCallDuring(db, [&] {
        const auto start = Clock::now();
        check = vantel::BackUpDatabase(db, dir.filePath("backup.db3"));
        backupMs = vantel::bench::Ms(Clock::now() - start);
    });
    if (!check.Good()) {
        std::fprintf(stderr, "the backup failed: %s\n", qPrintable(check.detail));
        return 1;
    }
    // The one wait the copy cannot avoid: the rows of every table, counted at its moment.
    const auto countStart = Clock::now();
    db.WithConnection([](vantel::StoreConnection& c) { vantel::CountTableRows(c); });
    const double countMs = vantel::bench::Ms(Clock::now() - countStart);
    const double limit = std::max(4 * idleLongest, 1.5 * countMs + 5);
    std::printf("verified backup of %d cards: %.0f ms (a plain byte copy of the file: %.0f ms)\n",
                kCards, backupMs, plainMs);
    std::printf(
        "longest store call of the worker during the copy: %.1f ms (target < %.1f ms: one count of "
        "every table, %.1f ms, x1.5 + 5 ms, or 4x the longest call without a copy, %.1f ms) %s\n",
        copyLongest, limit, countMs, idleLongest, copyLongest < limit ? "OK" : "MISSED");
    return 0;
}
