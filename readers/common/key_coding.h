#pragma once

#include "card/reader_library.h"

#include <optional>

namespace vantel {

// The coded key form the back ends' HostCodeKey gives and AuthKey takes: each key byte
// becomes two bytes, one per nibble, each nibble carried with its complement in the high half
// (a nibble n becomes (~n << 4) | n), so a corrupted coded key is recognised.
TReaderLibrary::CodedKey CodeKey(const TReaderLibrary::Key& key);
// Nothing when a coded byte does not carry its nibble's complement.
std::optional<TReaderLibrary::Key> DecodeKey(const TReaderLibrary::CodedKey& coded);

}  // namespace vantel
