// A shared register of a million cards on the private PostgreSQL cluster that
// VANTEL_TEST_POSTGRES names (scripts/postgres-test-cluster.sh): the next card number, and a
// card's registration with the next claim and its journal row against a bare loop of single-row
// transactions on the same cluster. The bare loop is a plain client's: BEGIN, INSERT and COMMIT,
// each answered before the next. The store sends a whole transaction in one round trip; the same
// bare insert sent that way is printed beside it, as the floor no write goes under.
#include "bench/counting_messages.h"
#include "bench/milliseconds.h"
#include "bench/store/bare_commits.h"
#include "bench/store/next_number_timing.h"
#include "bench/store/plain_commits.h"
#include "store/profile_database.h"
#include "tests/support/test_register.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vantel::bench::Ms;

double Median(std::vector<double> samples) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// Registrations as the new card dialog makes them, one after the other: each turns its claim
// into the card's row, journals it and claims the next number. The times in ms.
std::vector<double> RegistrationTimes(vantel::TProfileDatabase& db, int cards) {
    const vantel::TJournalEntry entry{.Operation = vantel::TJournalOperation::NewCard,
                                      .Result = QStringLiteral("ok")};
    std::vector<double> ms;
    std::int64_t claim = db.Cards().ClaimCardNumber().Value();
    std::int64_t serial = 0x7F000000;
    for (int i = 0; i < cards; ++i) {
        const vantel::TWrittenCard card{
            .ProfileId = 2, .Serial = serial++, .CardNumber = claim, .Sector = 1};
        const auto start = Clock::now();
        const vantel::TRegisterResult r =
            db.Cards().RegisterWrittenCard(card, std::nullopt, true, entry);
        ms.push_back(Ms(Clock::now() - start));
        if (!r.Committed || !r.NextClaim) {
            std::fprintf(stderr, "a registration failed\n");
            return {1e9};
        }
        claim = *r.NextClaim;
    }
    return ms;
}

}  // namespace

int main() {
    const vantel::testing::TestRegister reg(vantel::StoreBackend::PostgreSql);
    if (!reg.Available()) {
        std::printf("no private PostgreSQL cluster (VANTEL_TEST_POSTGRES): skipped\n");
        return 0;
    }
    constexpr int kRows = 1'000'000;
    constexpr int kLoop = 2000;
    vantel::TProfileDatabase db(reg.Settings());
    db.OpenProfileDatabase(reg.Path());
    std::printf("filling %d cards...\n", kRows);
    {
        const auto owner = reg.Owner();
        owner->Execute(
            "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) SELECT 2, '46000,5', "
            "67108864 + g, 4096 + g, 0 FROM generate_series(0, 999999) AS g");
        // Settled as a register that has lived a while is: vacuumed, so that autovacuum does
        // not set to work on the million new rows while the loops below are timed.
        owner->Execute("CHECKPOINT");
        owner->Execute("VACUUM ANALYZE");
    }

    const double nextMs = vantel::bench::MedianNextCardNumberMs(db);

    // Short alternating runs, so that a passing load on the machine weighs on both alike.
    constexpr int kRounds = 20;
    std::vector<double> registration;
    std::vector<double> bare;
    std::vector<double> floor;
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<double> r = RegistrationTimes(db, kLoop / kRounds);
        registration.insert(registration.end(), r.begin(), r.end());
        db.WithConnection([&](vantel::StoreConnection& c) {
            const std::vector<double> b = vantel::bench::PlainCommitTimes(
                static_cast<vantel::PgConnection&>(c),
                "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                "VALUES (2, '46000,5', $1, $1, 0)",
                kLoop / kRounds, 0x7E000000 + round * kLoop);
            bare.insert(bare.end(), b.begin(), b.end());
            const std::vector<double> f = vantel::bench::BareCommitTimes(
                c,
                "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                "VALUES (2, '46000,5', ?1, ?1, 0)",
                kLoop / kRounds, 0x7D000000 + round * kLoop);
            floor.insert(floor.end(), f.begin(), f.end());
        });
    }
    if (bare.empty()) {
        return 1;
    }
    const double registrationMs = Median(registration);
    const double bareMs = Median(bare);
    const double floorMs = Median(floor);
    const double ratio = registrationMs / bareMs;

    std::printf("NextCardNumber, %d cards on PostgreSQL: median %.4f ms (target < 1 ms) %s\n",
                kRows, nextMs, nextMs < 1.0 ? "OK" : "MISSED");
    std::printf(
        "registration with the next claim and its journal row: median %.3f ms; bare single-row "
        "transaction: median %.3f ms; x%.2f (target within 1.3) %s\n",
        registrationMs, bareMs, ratio, ratio <= 1.3 ? "OK" : "MISSED");
    std::printf(
        "the bare insert in one round trip, as the store sends it: median %.3f ms (x%.2f)\n",
        floorMs, registrationMs / floorMs);
    return nextMs < 1.0 && ratio <= 1.3 ? 0 : 1;
}
