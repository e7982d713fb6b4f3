// What the card worker adds to each card beyond the reader's own time and the write
// pauses: measured against the scripted reader, which answers at once, with the write
// pauses of a profile change set to zero.

#include "bench/card/card_run.h"
#include "card/card_worker.h"
#include "store/sec_profile.h"
#include "tests/card/fake_reader.h"

#include <QCoreApplication>
#include <cstdio>

using namespace vantel;

namespace {

constexpr int kCards = 200;
constexpr double kTargetMs = 1.0;

// The index goes into the UID low byte first, so the cards of one run all differ: 199 gives 04 C7
// 00 5A.
test::FakeCard CardNumbered(int i) {
    return test::BlankCard(
        {0x04, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0x5A});
}

// Only the mean decides: a mean of 0.4 ms with a maximum of 3 ms still counts as met.
void Print(const char* what, const bench::Figures& figures) {
    std::printf("  %-18s mean %.3f ms, max %.3f ms   target < %.0f ms   %s\n", what, figures.meanMs,
                figures.maxMs, kTargetMs, figures.meanMs < kTargetMs ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::TFakeReader fake;
    bench::TStampingReader reader(fake);

    const TSecProfile source = bench::Profile(3, 5, 0xA0A1A2A3A4A5, 0xB0B1B2B3B4B5);
    const TSecProfile target = bench::Profile(4, 7, 0xC0C1C2C3C4C5, 0xD0D1D2D3D4D5);

    TWorkerTiming timing;
    timing.WriteDelayMs = 0;
    Tmfrcthread worker(reader, timing);
    bench::TArrivals arrivals(worker);
    bench::StartWorker(worker, reader, &arrivals, source, target);

    const auto write = bench::TimeCards(reader, arrivals, kCards, [&](int i) {
        fake.ClearLog();
        fake.PutCard(CardNumbered(i));
    });

    // The same worker goes on from the first run; its operation must change before the next card
    // arrives.
    bench::Arm(worker, &arrivals, opChangeProfile, source, target);
    const auto change = bench::TimeCards(reader, arrivals, kCards, [&](int i) {
        fake.ClearLog();
        test::FakeCard card = CardNumbered(i);
        // Blocks 20 and 23 are the first and last of sector 5 (5 * 4 = 20). Block 23 holds the two
        // keys of source around the access bytes, so the card starts out as one of that profile.
        card.Blocks[20] = test::BlockFromHex("00100000100000000000000000000000");
        card.Blocks[23] = test::BlockFromHex("A0A1A2A3A4A5 78778869 B0B1B2B3B4B5");
        fake.PutCard(card);
    });

    std::printf(
        "Card worker overhead per card, scripted reader without delays, %d cards each\n"
        "(card activated -> message received by the window, pauses excluded):\n",
        kCards);
    Print("WriteCard", write);
    Print("ChangeCardProfile", change);
    // A missed target shows only in the printed text; the exit code stays 0.
    return 0;
}
