#pragma once

#include "bench/card/bench_profile.h"
#include "bench/card/stamping_reader.h"
#include "card/card_message.h"
#include "card/card_worker.h"
#include "store/sec_profile.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <vector>

namespace vantel::bench {

// Receives the worker's messages, notes when each arrived and acknowledges it, as a dialog
// does once it has registered the card.
class TArrivals : public QObject {
public:
    explicit TArrivals(Tmfrcthread& worker) : worker_(worker) {}

    struct Arrival {
        std::uint32_t message;
        TStampingReader::Clock::time_point at;
    };
    std::vector<Arrival> arrivals;

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == TCardMessageEvent::EventType()) {
            const auto* message = static_cast<TCardMessageEvent*>(event);
            arrivals.push_back({message->Message(), TStampingReader::Clock::now()});
            worker_.Acknowledge(message->Outcome().JobId);
        }
    }

private:
    Tmfrcthread& worker_;
};

struct Figures {
    double meanMs = 0;
    double maxMs = 0;
    double workerMeanMs = 0;  // without the time spent inside the reader's card commands
    double proofMeanMs = 0;   // inside the read-back that proves the operation's writes
};

// Arms the worker to program cards for source, or to move them to target.
inline void Arm(Tmfrcthread& worker, QObject* window, std::uint32_t operation,
                const TSecProfile& source, const TSecProfile& target) {
    TCardJob job;
    job.Operation = operation;
    job.SourceProfile = source;
    job.TargetProfile = target;
    job.CardNumber = 4096;
    worker.Arm(window, job);
}

// Arms the worker for the first time and waits until its check for a card lying on the
// reader is over, so the cards presented next are processed.
inline void StartWorker(Tmfrcthread& worker, const TStampingReader& stamps, QObject* window,
                        const TSecProfile& source, const TSecProfile& target) {
    Arm(worker, window, opWriteCard, source, target);
    while (stamps.ActivationCalls() == 0) {
        QThread::msleep(1);
    }
}

// Presents `cards` cards one after the other and times, for each, the card's activation to
// the arrival of the worker's message (the user-interface thread waits busily, so that its
// own wake-up adds next to nothing).
inline Figures TimeCards(TStampingReader& stamps, TArrivals& arrivals, int cards,
                         const std::function<void(int)>& present) {
    std::vector<double> samples;
    double workerTotal = 0;
    double proofTotal = 0;
    for (int i = 0; i < cards; ++i) {
        const std::size_t before = arrivals.arrivals.size();
        present(i);
        const auto deadline = TStampingReader::Clock::now() + std::chrono::seconds(30);
        while (arrivals.arrivals.size() == before) {
            QCoreApplication::processEvents();
            if (TStampingReader::Clock::now() > deadline) {
                std::fprintf(stderr, "no message for card %d\n", i);
                std::exit(1);
            }
        }
        const auto& arrival = arrivals.arrivals.back();
        if (arrival.message != CARD_PROCESSED) {
            std::fprintf(stderr, "card %d failed: message 0x%X\n", i, arrival.message);
            std::exit(1);
        }
        samples.push_back(
            std::chrono::duration<double, std::milli>(arrival.at - stamps.LastActivation())
                .count());
        workerTotal +=
            samples.back() -
            std::chrono::duration<double, std::milli>(stamps.InReaderSinceActivation()).count();
        proofTotal +=
            std::chrono::duration<double, std::milli>(stamps.InProofSinceActivation()).count();
    }
    Figures figures;
    figures.meanMs = std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
    figures.maxMs = *std::max_element(samples.begin(), samples.end());
    figures.workerMeanMs = workerTotal / samples.size();
    figures.proofMeanMs = proofTotal / samples.size();
    return figures;
}

}  // namespace vantel::bench
