#pragma once

#include "card/reader_library.h"
#include "platform/simulated_reader_timing.h"

#include <QString>
#include <memory>

namespace vantel {

// Reader back ends by their setting name:
//   "simulated"  the simulated reader over stateDir, with realistic command times
//   "none"       no back end here (nullptr): the caller uses the no-reader back end
bool IsKnownReaderBackend(const QString& name);
// nullptr for "none" and for an unknown name; tell them apart with IsKnownReaderBackend.
std::unique_ptr<TReaderLibrary> MakeReaderBackend(
    const QString& name, const QString& stateDir,
    const TSimulatedReaderTiming& timing = TSimulatedReaderTiming::Realistic());

// The simulated reader's state directory shared by the program and vantel-vcard: the folder
// "VirtualReader" beside the executable. Needs a QCoreApplication.
QString DefaultReaderStateDir();

}  // namespace vantel
