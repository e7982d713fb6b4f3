#pragma once

#include "card/reader_library.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace vantel {

// Closes the reader that is open (currentSerial != 0), then opens the first reader found.
// Returns the serial of the reader now open, 0 when none could be opened. The two settling
// pauses of 200 ms go through sleep (none when it is empty).
std::uint32_t OpenReader(TReaderLibrary& lib, std::uint32_t currentSerial,
                         const std::function<void(int ms)>& sleep);

// Text of the status-bar panel that shows the reader state; a serial of 0 means no reader.
QString ReaderPanelText(std::uint32_t serial);

}  // namespace vantel
