// Time per WriteCard and per ChangeCardProfile (less its write pauses) through pcscd and the
// virtual contactless reader, held against the sum of the APDU round trips the operation makes,
// each round trip measured in the same run.

#include "bench/card/bench_profile.h"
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

[[noreturn]] void Fail(const char* what, const QString& why = {}) {
    std::fprintf(stderr, "%s %s\n", what, qPrintable(why));
    std::exit(1);
}

struct Bench {
    TPrivatePcscd pcscd;  // first: it points libpcsclite at its socket
    QTemporaryDir dir;
    std::unique_ptr<TPcscReader> reader;
    std::unique_ptr<TVirtualPcd> virtualReader;
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;

    ReaderStatus Activate() {
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        return reader->Mf500PiccActivateIdle(0, atq, sak, uid, uidLength);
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
        Wait([&] { return Activate() == 0; }, "the card was not activated");
    }
    TCardImage Take() {
        auto image = virtualReader->TakeCard();
        // pcscd notices the removal at its next poll of the reader.
        Wait([&] { return !CardPresent(); }, "the card did not leave");
        return *image;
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

    double writeMs = 0;
    double changeMs = 0;
    double writeBestMs = 1e9;
    double changeBestMs = 1e9;
    std::uint64_t writeApdus = 0;
    std::uint64_t changeApdus = 0;
    for (int i = 0; i < kCards; ++i) {
        const std::vector<std::uint8_t> cardUid{0x04, static_cast<std::uint8_t>(i), 0x77, 0x5A};
        bench.Put(*TCardImage::Blank(CardSize::Classic1K, cardUid));
        std::uint64_t before = bench.virtualReader->ApduCount();
        auto start = Clock::now();
        if (WriteCard(*bench.reader, source, bench.uid, bench.uidLength, 4096 + i) != 0) {
            Fail("WriteCard failed");
        }
        const double write = Ms(Clock::now() - start);
        writeMs += write;
        writeBestMs = std::min(writeBestMs, write);
        writeApdus += bench.virtualReader->ApduCount() - before;
        bench.Put(bench.Take());

        before = bench.virtualReader->ApduCount();
        std::int64_t number = 0;
        // Less its pauses: run without them (a write delay of 0 skips them), so the figure
        // does not carry the scheduler's wake-up after each sleep either.
        start = Clock::now();
        if (ChangeCardProfile(*bench.reader, source, target, bench.uid, bench.uidLength, number, {},
                              0) != 0) {
            Fail("ChangeCardProfile failed");
        }
        const double change = Ms(Clock::now() - start);
        changeMs += change;
        changeBestMs = std::min(changeBestMs, change);
        changeApdus += bench.virtualReader->ApduCount() - before;
        bench.Take();
    }

    // The machines are shared: the best of the runs is held against the limit, the mean shown.
    const auto report = [&](const char* what, double totalMs, double bestMs, std::uint64_t apdus) {
        const double perOpApdus = static_cast<double>(apdus) / kCards;
        const double trips = perOpApdus * roundTripMs;
        std::printf(
            "  %-34s best %7.3f ms, mean %7.3f ms   %4.1f APDUs x %.3f ms = %7.3f ms   ratio %.2f "
            "(target <= %.1f)%s\n",
            what, bestMs, totalMs / kCards, perOpApdus, roundTripMs, trips, bestMs / trips, kLimit,
            bestMs <= kLimit * trips ? "" : "   OVER");
        return bestMs <= kLimit * trips;
    };
    std::printf("PC/SC back end through pcscd and the virtual reader, %d cards\n", kCards);
    std::printf("  APDU round trip (block read, median of %d)   %7.3f ms\n", kRoundTrips,
                roundTripMs);
    const bool writeOk = report("WriteCard", writeMs, writeBestMs, writeApdus);
    const bool changeOk =
        report("ChangeCardProfile less its pauses", changeMs, changeBestMs, changeApdus);
    return writeOk && changeOk ? 0 : 2;
}
