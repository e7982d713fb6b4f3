// Next card number and the card-by-card insert pattern on a register of a million cards.
#include "bench/counting_messages.h"
#include "bench/milliseconds.h"
#include "bench/store/card_register.h"
#include "bench/store/next_number_timing.h"
#include "store/profile_database.h"
#include "tests/support/store_settings.h"

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using vantel::bench::MedianNextCardNumberMs;
using vantel::bench::Ms;

// Each insert asks for its number just before it, so the rate covers both calls. A result other
// than 0 counts as a refusal and ends the bench, as a rate over failed inserts would mean nothing.
double CardsPerSecond(vantel::TProfileDatabase& db, int cards) {
    const auto start = Clock::now();
    // Lies above the serials FillCards hands out, which end at 0x040F423F for a million cards.
    // Every call starts here again, so the second run on the big register repeats the serials of
    // the first.
    std::int64_t serial = 0x7F000000;
    for (int i = 0; i < cards; ++i) {
        if (db.Cards().InsertCard(2, 0, serial++, db.Cards().NextCardNumber()) != 0) {
            throw std::runtime_error("the register refused a card");
        }
    }
    // Cards over elapsed seconds: 1000 cards in 1.25 s give 800 cards/s.
    return cards / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    QTemporaryDir dir;
    constexpr int kRows = 1'000'000;
    constexpr int kPattern = 1000;

    vantel::TProfileDatabase empty(vantel::testing::TestStoreSettings());
    empty.OpenProfileDatabase(dir.filePath("empty.db3"));
    // The baseline for the slowdown printed at the end, measured with the same number of inserts
    // as the big register gets.
    const double emptyRate = CardsPerSecond(empty, kPattern);

    vantel::TProfileDatabase big(vantel::testing::TestStoreSettings());
    big.OpenProfileDatabase(dir.filePath("big.db3"));
    std::printf("filling %d cards...\n", kRows);
    vantel::bench::FillCards(big, kRows);
    // Taken before the insert run, while the register holds just the filled rows.
    const double median = MedianNextCardNumberMs(big);
    const double bigRate = CardsPerSecond(big, kPattern);

    // Worst case: the top number is taken and the lowest free number lies past a million
    // numbers issued without a gap.
    if (big.Cards().InsertCard(2, 0, 0x7E000000, 0xFFFFFFFF) != 0) {
        throw std::runtime_error("the register refused the top number");
    }
    // This call is timed alone and ahead of the median: among 2001 samples a single slow walk
    // would not show, and after them it would already be over.
    const auto first = Clock::now();
    big.Cards().NextCardNumber();
    const double firstMs = Ms(Clock::now() - first);
    const double topTakenMedian = MedianNextCardNumberMs(big);
    const double topTakenRate = CardsPerSecond(big, kPattern);

    std::printf("NextCardNumber, %d cards: median %.4f ms (target < 0.1 ms) %s\n", kRows, median,
                median < 0.1 ? "OK" : "MISSED");
    std::printf(
        "NextCardNumber, %d cards, FFFFFFFF taken: median %.4f ms (target < 1 ms) %s; "
        "first call of a run %.1f ms (walks the register once)\n",
        kRows, topTakenMedian, topTakenMedian < 1.0 ? "OK" : "MISSED", firstMs);
    std::printf("insert + next number, empty register: %.0f cards/s\n", emptyRate);
    std::printf("insert + next number, %d cards: %.0f cards/s (target >= 600) %s\n", kRows, bigRate,
                bigRate >= 600 ? "OK" : "MISSED");
    // The slowdown is the empty rate over the full one: 1000 against 800 cards/s prints x1.25 and
    // misses the target.
    std::printf("rate with %d cards vs empty: x%.2f slower (target within 1.2) %s\n", kRows,
                emptyRate / bigRate, emptyRate / bigRate <= 1.2 ? "OK" : "MISSED");
    // Against the normal case of the same run: the disk's sync time cancels out.
    std::printf(
        "insert + next number, %d cards, FFFFFFFF taken: %.0f cards/s, x%.2f slower than with "
        "it free (target within 1.2) %s\n",
        kRows, topTakenRate, bigRate / topTakenRate,
        bigRate / topTakenRate <= 1.2 ? "OK" : "MISSED");
    return 0;
}
