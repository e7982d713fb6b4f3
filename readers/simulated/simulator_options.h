#pragma once

#include "readers/simulated/write_lies.h"

#include <QString>

namespace vantel {

// What a block write does when the card leaves the field in the middle of it: Off lets the
// card leave just before the write, KeepOld and KeepNew let the write start and leave the
// old or the new block on the card. Either way the write fails.
enum class TearingMode { Off, KeepOld, KeepNew };

enum class SimulatorTiming { Realistic, Instant };

// The simulated reader's own optional options file, simulator.ini in its state folder, for
// tests and demonstrations:
//   Timing=realistic|instant   how long each reader command takes (default realistic)
//   Tearing=off|old|new        what an interrupted block write leaves (default off)
//   LyingWrites=off|all|N      how many block writes the cards answer as done but do not keep
//                              (default off; see TWriteLies), counted from the reader's start
//   HonestWritesFirst=N        how many block writes are kept before those lies (default 0)
// The file is read when the program starts.
struct SimulatorOptions {
    SimulatorTiming timing = SimulatorTiming::Realistic;
    TearingMode tearing = TearingMode::Off;
    TWriteLies lyingWrites{};
};

struct SimulatorOptionsFile {
    SimulatorOptions options;  // the defaults where the file says nothing usable
    QString problem;  // empty, or what is wrong with the file (in Russian, for the operator)
};

QString SimulatorOptionsPath(const QString& stateDir);
// An absent file gives the defaults and no problem.
SimulatorOptionsFile ReadSimulatorOptions(const QString& stateDir);
// Creates the state folder when needed; the file is owner-only like the reader's other files.
bool WriteSimulatorOptions(const QString& stateDir, const SimulatorOptions& options,
                           QString* error = nullptr);

}  // namespace vantel
