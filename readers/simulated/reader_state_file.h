#pragma once

#include "card/reader_library.h"

#include <QByteArray>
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

// The file: {"format": 2, "serial": N, "nonce": HEX, "memory": HEX, "check": HEX}. "memory" is
// the key slots (Key A slots, then Key B slots; each a byte 1 or 0 for filled or empty and
// 6 key bytes) and the data memory, scrambled with the installation's key (see
// memory_scramble.h); "check" covers serial, nonce and memory. Files of the first version,
// with the slots and the data in clear hex, are still read.
struct TReaderStateRead {
    TReaderState state;
    bool inClear = false;  // a first-version file: write it again to scramble it
};

// The most a state file may hold; its contents are far less.
inline constexpr qint64 kMaxReaderStateSize = 64 * 1024;

// Nothing when the file's contents are not a reader's state; *fault then says why, in the
// operator's language.
std::optional<TReaderStateRead> ParseReaderState(const QByteArray& contents,
                                                 const QByteArray& installationKey, QString* fault);
// Replaces the file atomically; the file is owner-only.
bool WriteReaderState(const QString& path, const TReaderState& memory,
                      const QByteArray& installationKey, QString* error);

}  // namespace vantel
