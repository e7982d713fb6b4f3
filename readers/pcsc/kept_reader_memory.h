#pragma once

#include "card/reader_library.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <span>

namespace vantel {

// What a PC/SC reader lacks of the desktop reader's memory, kept by the program per reader
// (by name) in one owner-only file beside the executable: the data memory that holds the
// activation record, and the activation key, scrambled with the installation's key.
class TKeptReaderMemory {
public:
    static constexpr std::size_t kDataSize = 512;

    TKeptReaderMemory(QString path, QByteArray scrambleKey);

    // Takes the reader's part of the file; a missing file or reader is an empty memory.
    bool Load(const QString& readerName, QString* error);

    std::optional<TReaderLibrary::Key> ActivationKey() const { return key_; }
    bool StoreActivationKey(const TReaderLibrary::Key& key, QString* error);

    // False when the range lies outside the memory.
    bool Read(std::size_t address, std::span<std::uint8_t> data) const;
    bool Write(std::size_t address, std::span<const std::uint8_t> data, QString* error);
    static bool InRange(std::size_t address, std::size_t length) {
        return address <= kDataSize && length <= kDataSize - address;
    }

private:
    bool Save(const std::array<std::uint8_t, kDataSize>& data,
              const std::optional<TReaderLibrary::Key>& key, QString* error);

    const QString path_;
    const QByteArray scrambleKey_;
    QString readerName_;
    std::array<std::uint8_t, kDataSize> data_{};
    std::optional<TReaderLibrary::Key> key_;
};

}  // namespace vantel
