#pragma once

#include <chrono>

namespace vantel {

// How long each command of the simulated reader takes. Zero (the default) runs at full
// speed, as tests want; Realistic() is close to a desktop reader on USB.
struct TSimulatedReaderTiming {
    std::chrono::microseconds activate{0};
    std::chrono::microseconds authenticate{0};
    std::chrono::microseconds read{0};
    std::chrono::microseconds write{0};
    std::chrono::microseconds halt{0};
    std::chrono::microseconds readerMemory{0};  // key and data memory of the reader

    static TSimulatedReaderTiming Realistic() {
        using std::chrono::milliseconds;
        TSimulatedReaderTiming timing;
        timing.activate = milliseconds(3);
        timing.authenticate = milliseconds(2);
        timing.read = milliseconds(2);
        timing.write = milliseconds(6);
        timing.halt = milliseconds(1);
        timing.readerMemory = milliseconds(5);
        return timing;
    }
};

}  // namespace vantel
