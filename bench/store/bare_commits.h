#pragma once

#include "store/sqlite_connection.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace vantel::bench {

// Times `rows` write transactions of one bound insert each (?1 counts up from first) on the
// connection: the floor under any registration, which disks set far apart. The times in ms,
// one a transaction.
inline std::vector<double> BareCommitTimes(StoreConnection& c, const char* insert, int rows,
                                           std::int64_t first) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    StoreStatement q(c, insert);
    for (int i = 0; i < rows; ++i) {
        const auto start = Clock::now();
        StoreTransaction t(c);
        q.Bind(1, first + i);
        q.Execute();
        q.Reset();
        t.Commit();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

}  // namespace vantel::bench
