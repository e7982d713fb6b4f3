// Time per card operation (ChangeCardProfile less its write pauses) through pcscd and the
// virtual contactless reader, held against the sum of the APDU round trips the operation makes,
// each round trip measured in the same run, and the share of it taken by the read-back that
// proves the operation's writes.

#include "bench/card/bench_profile.h"
#include "bench/card/stamping_reader.h"
#include "bench/milliseconds.h"
#include "card/card_layout.h"
#include "card/card_operations.h"
#include "card/reader_connection.h"
#include "readers/pcsc/pcsc_reader.h"
#include "store/sec_profile.h"
#include "tests/support/wait.h"
#include "tools/virtual_pcd/private_pcscd.h"
#include "tools/virtual_pcd/virtual_pcd.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace vantel;
using Clock = std::chrono::steady_clock;
using bench::Ms;
using bench::Profile;

namespace {

constexpr int kCards = 10;
constexpr int kRoundTrips = 200;
constexpr double kLimit = 1.5;
constexpr double kProofLimit = 1.7;

[[noreturn]] void Fail(const char* what, const QString& why = {}) {
    std::fprintf(stderr, "%s %s\n", what, qPrintable(why));
    std::exit(1);
}

// The runs of one operation.
struct Tally {
    double totalMs = 0;
    double bestMs = 1e9;
    double proofMs = 0;
    double activationMs = 0;  // the cards' activations before the operation
    std::uint64_t apdus = 0;
};

struct Bench {
    TPrivatePcscd pcscd;  // first: it points libpcsclite at its socket
    QTemporaryDir dir;
    std::unique_ptr<TPcscReader> reader;
    std::unique_ptr<bench::TStampingReader> stamps;  // the operations' way to the reader
    std::unique_ptr<TVirtualPcd> virtualReader;
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    double lastActivationMs = 0;  // the activation that found the card last put

    ReaderStatus Activate() {
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        return stamps->Mf500PiccActivateIdle(0, atq, sak, uid, uidLength);
    }
    template <typename Done>
    static void Wait(Done done, const char* what) {
        if (!testing::WaitUntil(done)) {
            Fail(what);
        }
    }
    void Put(const TCardImage& image) {
        QString error;
        if (!virtualReader->PutCard(image, &error)) {
            Fail("cannot put a card:", error);
        }
        Wait(
            [&] {
                const auto start = Clock::now();
                const bool found = Activate() == 0;
                lastActivationMs = Ms(Clock::now() - start);
                return found;
            },
            "the card was not activated");
    }
    TCardImage Take() {
        auto image = virtualReader->TakeCard();
        // pcscd notices the removal at its next poll of the reader.
        Wait([&] { return !CardPresent(); }, "the card did not leave");
        return *image;
    }
    // Runs an operation on the card just activated and adds its time, its APDUs and the time
    // of its read-back to the tally.
    template <typename Operation>
    void Time(Tally& tally, const char* what, Operation operation) {
        const std::uint64_t before = virtualReader->ApduCount();
        const auto start = Clock::now();
        if (operation() != 0) {
            Fail(what, QStringLiteral("failed"));
        }
        const double ms = Ms(Clock::now() - start);
        tally.totalMs += ms;
        tally.bestMs = std::min(tally.bestMs, ms);
        tally.proofMs += Ms(stamps->InProofSinceActivation());
        tally.activationMs += lastActivationMs;
        tally.apdus += virtualReader->ApduCount() - before;
    }
    bool CardPresent() const {
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) !=
            SCARD_S_SUCCESS) {
            return false;
        }
        const QByteArray name = pcscd.ReaderName().toUtf8();
        SCARD_READERSTATE state{};
        state.szReader = name.constData();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        SCardGetStatusChange(context, 0, &state, 1);
        SCardReleaseContext(context);
        return (state.dwEventState & SCARD_STATE_PRESENT) != 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Bench bench;
    QString error;
    if (!bench.pcscd.Start(&error)) {
        Fail("cannot start pcscd:", error);
    }
    bench.reader = std::make_unique<TPcscReader>(bench.pcscd.ReaderName(),
                                                 bench.dir.filePath("PcscReaders.json"),
                                                 QByteArray("qWmRtZpXvLcNbHsKdJfG"));
    if (OpenReader(*bench.reader, 0, [](int) {}) == 0) {
        Fail("the virtual reader was not opened");
    }
    bench.stamps = std::make_unique<bench::TStampingReader>(*bench.reader);
    bench.virtualReader = std::make_unique<TVirtualPcd>(bench.pcscd.Port());
    const TSecProfile source = Profile(3, 5, 0xA0A1A2A3A4A5, 0xB0B1B2B3B4B5);
    const TSecProfile target = Profile(4, 7, 0xC0C1C2C3C4C5, 0xD0D1D2D3D4D5);

    // A bare APDU round trip: reads of an authenticated block.
    bench.Put(*TCardImage::Blank(CardSize::Classic1K, std::vector<std::uint8_t>{4, 1, 2, 3}));
    TReaderLibrary::CodedKey coded{};
    bench.reader->Mf500HostCodeKey(KeyBytes(DefaultTransportKey), coded);
    if (bench.reader->Mf500PiccAuthKey(0x60, UidReference(bench.uid, bench.uidLength), coded, 4) !=
        0) {
        Fail("cannot authenticate");
    }
    TReaderLibrary::Block block{};
    std::vector<double> trips;
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto start = Clock::now();
        if (bench.reader->Mf500PiccRead(4, block) != 0) {
            Fail("read failed");
        }
        trips.push_back(Ms(Clock::now() - start));
    }
    std::nth_element(trips.begin(), trips.begin() + kRoundTrips / 2, trips.end());
    const double roundTripMs = trips[kRoundTrips / 2];
    bench.Take();

    Tally write;
    Tally change;
    Tally erase;
    Tally master;
    TReaderLibrary& lib = *bench.stamps;
    for (int i = 0; i < kCards; ++i) {
        const auto id = static_cast<std::uint8_t>(i);
        bench.Put(
            *TCardImage::Blank(CardSize::Classic1K, std::vector<std::uint8_t>{4, id, 0x88, 0x5A}));
        bench.Time(master, "WriteMasterCard", [&] {
            return WriteMasterCard(lib, source, target, bench.uid, bench.uidLength, 8192 + i);
        });
        bench.Take();

        bench.Put(
            *TCardImage::Blank(CardSize::Classic1K, std::vector<std::uint8_t>{4, id, 0x77, 0x5A}));
        bench.Time(write, "WriteCard",
                   [&] { return WriteCard(lib, source, bench.uid, bench.uidLength, 4096 + i); });
        bench.Put(bench.Take());

        std::int64_t number = 0;
        // Less its pauses: run without them (a write delay of 0 skips them), so the figure
        // does not carry the scheduler's wake-up after each sleep either.
        bench.stamps->SetMoveSourceKeyB(source.KeyB);
        bench.Time(change, "ChangeCardProfile", [&] {
            return ChangeCardProfile(lib, source, target, bench.uid, bench.uidLength, number, {},
                                     0);
        });
        bench.stamps->SetMoveSourceKeyB(std::nullopt);
        bench.Put(bench.Take());

        // The moved card now carries the target profile.
        bench.Time(erase, "EraseCard",
                   [&] { return EraseCard(lib, target, bench.uid, bench.uidLength); });
        bench.Take();
    }

    // The machines are shared: the best of the runs is held against the limit, the mean shown.
    // The read-back's share compares the means, both taken from the same runs.
    const auto report = [&](const char* what, const Tally& tally) {
        const double perOpApdus = static_cast<double>(tally.apdus) / kCards;
        const double trips = perOpApdus * roundTripMs;
        const double mean = tally.totalMs / kCards;
        std::printf(
            "  %-34s best %7.3f ms, mean %7.3f ms   %4.1f APDUs x %.3f ms = %7.3f ms   ratio %.2f "
            "(target <= %.1f)%s\n",
            what, tally.bestMs, mean, perOpApdus, roundTripMs, trips, tally.bestMs / trips, kLimit,
            tally.bestMs <= kLimit * trips ? "" : "   OVER");
        const double without = (tally.totalMs - tally.proofMs) / kCards;
        const double ratio = mean / without;
        std::printf(
            "  %-34s with read-back %7.3f ms, without %7.3f ms   ratio %.2f (target <= %.1f) %s\n",
            "", mean, without, ratio, kProofLimit, ratio <= kProofLimit ? "" : "(operation alone)");
        // Per card, as the operator waits for it: its activation (connection, UID) and the
        // operation.
        const double activation = tally.activationMs / kCards;
        const double perCardRatio = (mean + activation) / (without + activation);
        std::printf(
            "  %-34s per card with activation %.3f ms: %7.3f ms, without %7.3f ms   ratio %.2f "
            "(target <= %.1f) %s\n",
            "", activation, mean + activation, without + activation, perCardRatio, kProofLimit,
            perCardRatio <= kProofLimit ? "met" : "MISSED");
        return tally.bestMs <= kLimit * trips && perCardRatio <= kProofLimit;
    };
    std::printf("PC/SC back end through pcscd and the virtual reader, %d cards\n", kCards);
    std::printf("  APDU round trip (block read, median of %d)   %7.3f ms\n", kRoundTrips,
                roundTripMs);
    std::printf(
        "  (without the read-back: the mean less the time inside the calls that prove the "
        "writes)\n");
    bool ok = report("WriteCard", write);
    ok = report("ChangeCardProfile less its pauses", change) && ok;
    ok = report("EraseCard", erase) && ok;
    ok = report("WriteMasterCard", master) && ok;
    return ok ? 0 : 2;
}
