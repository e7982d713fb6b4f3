/*
 * Times the next-number lookup call by call and returns the middle sample, so that a few slow
 * calls do not sway the figure.
 */
#pragma once

#include "bench/milliseconds.h"
#include "store/profile_database.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vantel::bench {

// The median time of NextCardNumber over 2001 calls, in ms.
inline double MedianNextCardNumberMs(TProfileDatabase& db) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> samples;
    for (int i = 0; i < 2001; ++i) {
        const auto start = Clock::now();
        // The volatile store keeps the result in use, so the compiler cannot drop it.
        volatile std::int64_t n = db.Cards().NextCardNumber();
        (void)n;
        samples.push_back(Ms(Clock::now() - start));
    }
    // Only the middle element has to be in place: index 1000, with 1000 samples on either side.
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

}  // namespace vantel::bench
