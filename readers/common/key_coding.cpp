#include "readers/common/key_coding.h"

namespace vantel {

namespace {

std::uint8_t CodeNibble(std::uint8_t nibble) {
    return static_cast<std::uint8_t>((~nibble & 0x0F) << 4 | nibble);
}

}  // namespace

TReaderLibrary::CodedKey CodeKey(const TReaderLibrary::Key& key) {
    TReaderLibrary::CodedKey coded{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        coded[2 * i] = CodeNibble(key[i] >> 4);
        coded[2 * i + 1] = CodeNibble(key[i] & 0x0F);
    }
    return coded;
}

std::optional<TReaderLibrary::Key> DecodeKey(const TReaderLibrary::CodedKey& coded) {
    TReaderLibrary::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const std::uint8_t high = coded[2 * i];
        const std::uint8_t low = coded[2 * i + 1];
        if (CodeNibble(high & 0x0F) != high || CodeNibble(low & 0x0F) != low) {
            return std::nullopt;
        }
        key[i] = static_cast<std::uint8_t>((high & 0x0F) << 4 | (low & 0x0F));
    }
    return key;
}

}  // namespace vantel
