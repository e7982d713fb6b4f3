// Time per card check on the simulated reader with realistic command times: 50 profiles on
// the layout's 31 sectors above 0, so most sectors hold two. A 4K card carries the credentials
// of two profiles whose keys are tried last in their sectors; a foreign 4K card, which no key
// opens anywhere, shows the worst case: every key refused, the card selected again each time.

#include "bench/card/bench_profile.h"
#include "card/card_check.h"
#include "card/card_layout.h"
#include "card/card_operations.h"
#include "card/reader_connection.h"
#include "readers/simulated/simulated_reader.h"
#include "store/sec_profile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

using namespace vantel;

namespace {

constexpr int kProfiles = 50;
constexpr int kSectors = 31;
constexpr int kChecks = 20;
constexpr double kLimitMs = 1000;

void Fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail));
    std::exit(1);
}

// Profile i sits on sector 1 + i % 31: profiles 31..49 share a sector with an earlier one.
std::vector<TSecProfile> Profiles() {
    std::vector<TSecProfile> profiles;
    for (int i = 0; i < kProfiles; ++i) {
        profiles.push_back(bench::Profile(10 + i, static_cast<std::uint8_t>(1 + i % kSectors),
                                          0xA00000000000ULL + i, 0xB00000000000ULL + i));
    }
    return profiles;
}

struct Activation {
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    bool card4K = false;
};

// The card enters the field and is activated.
Activation Present(TSimulatedReader& reader, const QString& name) {
    QString error;
    if (!reader.PutCard(name, &error)) {
        Fail("cannot put card:", error);
    }
    Activation card;
    std::array<std::uint8_t, 2> atq{};
    std::array<std::uint8_t, 1> sak{};
    if (reader.Mf500PiccActivateIdle(0, atq, sak, card.uid, card.uidLength) != 0) {
        Fail("card not activated");
    }
    card.card4K = sak[0] == ClassicSak(true);
    return card;
}

void CreateCard(TSimulatedReader& reader, const QString& name, std::uint8_t tag) {
    const std::uint8_t uid[] = {0x04, tag, 0x4B, 0x5A};
    QString error;
    if (!reader.CreateBlankCard(name, CardSize::Classic4K, uid, &error)) {
        Fail("cannot create card:", error);
    }
}

// Gives every sector of the layout keys no profile has.
void MakeForeign(TSimulatedReader& reader, const QString& name) {
    const Activation card = Present(reader, name);
    for (int sector = 1; sector <= kSectors; ++sector) {
        const auto s = static_cast<std::uint8_t>(sector);
        TReaderLibrary::CodedKey coded{};
        CardBlock trailer = TransportTrailer();
        trailer[0] = 0x5F;
        if (reader.Mf500HostCodeKey(KeyBytes(DefaultTransportKey), coded) != 0 ||
            reader.Mf500PiccAuthKey(TReaderLibrary::kAuthKeyA,
                                    UidReference(card.uid, card.uidLength), coded,
                                    NumberBlockOf(s)) != 0 ||
            reader.Mf500PiccWrite(TrailerBlockOf(s), trailer) != 0) {
            Fail("foreign card not made");
        }
    }
}

struct Figures {
    double meanMs = 0;
    double maxMs = 0;
    TCardFindings findings;
};

// From the activation that finds the card, as the worker begins, to the findings.
Figures TimeChecks(TSimulatedReader& reader, const QString& name,
                   const std::vector<TSecProfile>& profiles) {
    std::vector<double> samples;
    Figures figures;
    for (int i = 0; i < kChecks; ++i) {
        QString error;
        if (!reader.PutCard(name, &error)) {
            Fail("cannot put card:", error);
        }
        const auto start = std::chrono::steady_clock::now();
        Activation card;
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        if (reader.Mf500PiccActivateIdle(0, atq, sak, card.uid, card.uidLength) != 0 ||
            CheckCard(reader, profiles, card.uid, card.uidLength, sak[0] == ClassicSak(true),
                      figures.findings) != 0) {
            Fail("check failed");
        }
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    figures.meanMs = std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
    figures.maxMs = *std::max_element(samples.begin(), samples.end());
    return figures;
}

long CountOf(const TCardFindings& findings, TSectorFinding::Kind kind) {
    return std::count_if(findings.Sectors.begin(), findings.Sectors.end(),
                         [kind](const TSectorFinding& sector) { return sector.What == kind; });
}

void Print(const char* what, const Figures& figures) {
    std::printf("  %-22s mean %7.2f ms, max %7.2f ms (target < %.0f ms) %s\n", what, figures.meanMs,
                figures.maxMs, kLimitMs, figures.maxMs < kLimitMs ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    QTemporaryDir stateDir;
    TSimulatedReaderSetup setup;
    setup.timing = TSimulatedReaderTiming::Realistic();
    TSimulatedReader reader(stateDir.path(), setup);
    if (OpenReader(reader, 0, [](int) {}) == 0) {
        Fail("simulated reader not found:", reader.StartupProblem());
    }
    const QString twoCredentials = QStringLiteral("two");
    const QString foreign = QStringLiteral("foreign");
    CreateCard(reader, twoCredentials, 0x3C);
    CreateCard(reader, foreign, 0x3D);

    // The second profiles of sectors 1 and 19: each is found after the first one's key fails.
    const std::vector<TSecProfile> profiles = Profiles();
    for (const int carried : {31, 49}) {
        const Activation card = Present(reader, twoCredentials);
        if (WriteCard(reader, profiles[carried], card.uid, card.uidLength, 4096 + carried) != 0) {
            Fail("card not programmed");
        }
    }
    MakeForeign(reader, foreign);

    const Figures two = TimeChecks(reader, twoCredentials, profiles);
    if (CountOf(two.findings, TSectorFinding::Kind::Profile) != 2 ||
        CountOf(two.findings, TSectorFinding::Kind::Transport) != kSectors - 2) {
        Fail("the check did not find the card's two credentials");
    }
    const Figures none = TimeChecks(reader, foreign, profiles);
    if (CountOf(none.findings, TSectorFinding::Kind::UnknownKeys) != kSectors) {
        Fail("the check opened a foreign card");
    }

    std::printf(
        "Card check on the simulated reader, realistic command times, %d profiles on %d sectors,\n"
        "4K cards, %d checks each (activation -> findings):\n",
        kProfiles, kSectors, kChecks);
    Print("two credentials", two);
    Print("foreign card", none);
    return 0;
}
