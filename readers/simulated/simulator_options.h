#pragma once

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
struct SimulatorOptions {
    SimulatorTiming timing = SimulatorTiming::Realistic;
    TearingMode tearing = TearingMode::Off;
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
