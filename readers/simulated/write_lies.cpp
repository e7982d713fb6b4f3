#include "readers/simulated/write_lies.h"

#include <algorithm>

namespace vantel {

TWriteLies::TWriteLies(int honestFirst, int count)
    : honestFirst_(count == 0 ? 0 : std::max(honestFirst, 0)), count_(count < 0 ? kEvery : count) {}

void TWriteLies::WriteAnswered() {
    if (honestFirst_ > 0) {
        --honestFirst_;
    } else if (count_ > 0) {
        --count_;
    }
}

}  // namespace vantel
