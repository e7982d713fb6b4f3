#pragma once

#include "card/reader_library.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace vantel {

// The non-volatile side of the simulated reader: its serial number, key memory and data
// memory, kept as a small JSON file so that an activation survives restarts.
struct TReaderState {
    static constexpr std::size_t kKeySlots = 16;
    static constexpr std::size_t kDataSize = 512;
    // The serial a reader gets when its state file is first created.
    static constexpr std::uint32_t kDefaultSerial = 0x5654'0001;

    using KeySlots = std::array<std::optional<TReaderLibrary::Key>, kKeySlots>;

    std::uint32_t serial = kDefaultSerial;
    KeySlots keysA{};
    KeySlots keysB{};
    std::array<std::uint8_t, kDataSize> data{};
};

// Nothing, with a message, when the file cannot be read or is not a reader's state.
std::optional<TReaderState> ReadReaderState(const QString& path, QString* error);
// Replaces the file atomically.
bool WriteReaderState(const QString& path, const TReaderState& memory, QString* error);

}  // namespace vantel
