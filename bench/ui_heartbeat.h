#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace vantel::bench {

// A 1 ms timer on the user-interface thread: the longest gap between its beats is the longest
// the thread was blocked.
class Heartbeat {
public:
    struct Gaps {
        double longestMs = 0;
        int overLimit = 0;  // gaps of limitMs or more
    };

    explicit Heartbeat(double limitMs = std::numeric_limits<double>::infinity())
        : limitMs_(limitMs) {
        beat_.setInterval(1);
        beat_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat_, &QTimer::timeout, &beat_, [this] {
            const double ms = static_cast<double>(sinceBeat_.nsecsElapsed()) / 1e6;
            gaps_.longestMs = std::max(gaps_.longestMs, ms);
            gaps_.overLimit += ms >= limitMs_ ? 1 : 0;
            sinceBeat_.restart();
        });
    }

    void Start() {
        gaps_ = {};
        beat_.start();
        sinceBeat_.start();
    }
    Gaps Stop() {
        beat_.stop();
        return gaps_;
    }

    // Runs fn on this thread between measured steps: the time it blocks is not a gap.
    template <typename Fn>
    void Outside(Fn&& fn) {
        fn();
        sinceBeat_.restart();
    }

    // The gaps while fn runs.
    template <typename Fn>
    Gaps During(Fn&& fn) {
        Start();
        fn();
        return Stop();
    }

private:
    double limitMs_;
    QTimer beat_;
    QElapsedTimer sinceBeat_;
    Gaps gaps_;
};

}  // namespace vantel::bench
