/*
 * Converts a chrono duration to fractional milliseconds: 1500 microseconds give 1.5.
 */
#pragma once

#include <chrono>

namespace vantel::bench {

template <typename Rep, typename Period>
double Ms(std::chrono::duration<Rep, Period> d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace vantel::bench
