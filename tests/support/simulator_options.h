#pragma once

#include "readers/reader_factory.h"
#include "readers/simulated/simulator_options.h"

#include <gtest/gtest.h>
#include <QString>

namespace vantel::testing {

// Writes the simulated reader's options file into a program folder before the program
// starts. The default runs every reader command at full speed, for end-to-end tests.
inline void WriteSimulatorOptionsFor(const QString& programDir,
                                     const SimulatorOptions& options = {SimulatorTiming::Instant,
                                                                        TearingMode::Off}) {
    QString error;
    ASSERT_TRUE(WriteSimulatorOptions(SimulatedReaderDir(programDir), options, &error))
        << error.toStdString();
}

}  // namespace vantel::testing
