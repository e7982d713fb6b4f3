// Time per card operation on the simulated reader with realistic command times and the
// write pauses, driven by the card worker as in the program, and the share of it taken by
// the read-back that proves each operation's writes.

#include "bench/card/card_run.h"
#include "card/card_layout.h"
#include "card/card_worker.h"
#include "card/reader_connection.h"
#include "readers/simulated/simulated_reader.h"
#include "store/sec_profile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

using namespace vantel;

namespace {

// Create stores the card index in a single UID byte, so above 256 cards the UIDs within a set
// would repeat.
constexpr int kCards = 20;
// Used only in the printout, multiplied by WriteDelayMs. The worker makes its own pauses, so a
// change in their number has to be carried over here by hand.
constexpr int kChangePauses = 6;  // sectors above 0 on both sides
constexpr double kProofLimit = 1.5;

QString CardName(int i) {
    return QStringLiteral("bench%1").arg(i);
}
QString MasterName(int i) {
    return QStringLiteral("master%1").arg(i);
}

// The index and kind together keep UIDs distinct: both card sets use indexes 0 to 19 and differ in
// kind, 0x77 or 0x88.
void Create(TSimulatedReader& reader, const QString& name, std::uint8_t kind, int i) {
    const std::uint8_t uid[] = {0x04, static_cast<std::uint8_t>(i), kind, 0x5A};
    QString error;
    if (!reader.CreateBlankCard(name, CardSize::Classic1K, uid, &error)) {
        std::fprintf(stderr, "cannot create card: %s\n", qPrintable(error));
        std::exit(1);
    }
}

void Present(TSimulatedReader& reader, const QString& name) {
    QString error;
    if (!reader.PutCard(name, &error)) {
        std::fprintf(stderr, "cannot put card: %s\n", qPrintable(error));
        std::exit(1);
    }
}

void Print(const char* what, const bench::Figures& figures, int pausesMs) {
    std::printf("  %-18s mean %7.2f ms, max %7.2f ms   write pauses %3d ms   rest %6.2f ms\n", what,
                figures.meanMs, figures.maxMs, pausesMs, figures.meanMs - pausesMs);
    // Write pauses stay on both sides of the ratio. With a mean of 300 ms and 100 ms of read-back,
    // without is 200 ms and the ratio 1.5, just met: read-back may take a third of the mean.
    const double without = figures.meanMs - figures.proofMeanMs;
    const double ratio = figures.meanMs / without;
    std::printf(
        "  %-18s with read-back %7.2f ms, without %7.2f ms   ratio %.2f (target <= %.1f) %s\n", "",
        figures.meanMs, without, ratio, kProofLimit, ratio <= kProofLimit ? "met" : "MISSED");
}

struct Run {
    bench::Figures write;
    bench::Figures change;
    bench::Figures erase;
    bench::Figures master;
};

// Programs fresh cards, moves them to another profile and erases them, and programs master
// cards on other fresh ones, on a simulator with the given command times; the write pauses of
// a profile change are as given.
Run RunOn(const TSimulatedReaderTiming& commandTimes, int writeDelayMs) {
    // Declared first, so destroyed last: the simulator keeps its card files here. A directory per
    // call also lets the second run create cards of the same names.
    QTemporaryDir stateDir;
    TSimulatedReaderSetup setup;
    setup.timing = commandTimes;
    TSimulatedReader simulator(stateDir.path(), setup);
    if (OpenReader(simulator, 0, [](int) {}) == 0) {
        std::fprintf(stderr, "simulated reader not found: %s\n",
                     qPrintable(simulator.StartupProblem()));
        std::exit(1);
    }
    for (int i = 0; i < kCards; ++i) {
        Create(simulator, CardName(i), 0x77, i);
        Create(simulator, MasterName(i), 0x88, i);
    }

    bench::TStampingReader reader(simulator);
    const TSecProfile source = bench::Profile(3, 5, 0xA0A1A2A3A4A5, 0xB0B1B2B3B4B5);
    const TSecProfile target = bench::Profile(4, 7, 0xC0C1C2C3C4C5, 0xD0D1D2D3D4D5);
    const auto cards = [&](int i) { Present(simulator, CardName(i)); };

    TWorkerTiming timing;
    timing.WriteDelayMs = writeDelayMs;
    Tmfrcthread worker(reader, timing);
    bench::TArrivals arrivals(worker);
    // Arms opWriteCard and returns once the worker has looked for a card. None has been presented
    // yet, so the first timed card is a new arrival.
    bench::StartWorker(worker, reader, &arrivals, source, target);
    Run run;
    run.write = bench::TimeCards(reader, arrivals, kCards, cards);

    reader.SetMoveSourceKeyB(source.KeyB);
    // Works on the cards the write run left behind, so the order is fixed: write, change and erase
    // use the same card names.
    bench::Arm(worker, &arrivals, opChangeProfile, source, target);
    run.change = bench::TimeCards(reader, arrivals, kCards, cards);

    // The moved cards now carry the target profile.
    reader.SetMoveSourceKeyB(std::nullopt);
    // Target and source swap places in this call, because the profile the cards carry goes in as
    // SourceProfile: id 4 in sector 7.
    bench::Arm(worker, &arrivals, opErase, target, source);
    run.erase = bench::TimeCards(reader, arrivals, kCards, cards);

    bench::Arm(worker, &arrivals, opMasterCard, source, target);
    run.master = bench::TimeCards(reader, arrivals, kCards,
                                  [&](int i) { Present(simulator, MasterName(i)); });
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // The default timing and a zero write pause keep waiting out of the figures, so the worker's
    // share can be held against 1 ms.
    const Run instant = RunOn(TSimulatedReaderTiming{}, 0);
    std::printf(
        "Card worker overhead per card, simulated reader without delays or write pauses, %d cards\n"
        "(card activated -> message received by the window, less the time inside the reader's\n"
        "card commands, which here is the simulator writing each block through to its file):\n",
        kCards);
    for (const auto& [what, figures] :
         {std::pair{"WriteCard", instant.write}, std::pair{"ChangeCardProfile", instant.change},
          std::pair{"EraseCard", instant.erase}, std::pair{"WriteMasterCard", instant.master}}) {
        std::printf("  %-18s worker %.3f ms (target < 1 ms) %s   whole card %.3f ms\n", what,
                    figures.workerMeanMs, figures.workerMeanMs < 1.0 ? "met" : "MISSED",
                    figures.meanMs);
    }

    const Run realistic = RunOn(TSimulatedReaderTiming::Realistic(), WriteDelayMs);
    std::printf(
        "Card operations on the simulated reader, realistic command times, %d cards each\n"
        "(card activated -> message received by the window; without the read-back is that less\n"
        "the time inside the reader's calls that prove the writes):\n",
        kCards);
    // Zero pauses make the rest column equal the mean; only the profile change has pauses to
    // subtract.
    Print("WriteCard", realistic.write, 0);
    Print("ChangeCardProfile", realistic.change, kChangePauses * WriteDelayMs);
    Print("EraseCard", realistic.erase, 0);
    Print("WriteMasterCard", realistic.master, 0);
    // A missed target shows only in the text; a failed set-up or card ends the process earlier
    // with status 1.
    return 0;
}
