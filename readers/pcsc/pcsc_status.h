#pragma once

#include "card/reader_library.h"

namespace vantel::pcsc_status {

// Statuses of the PC/SC back end; 0 is success and -20 (already open) comes from the
// interface. The values stay clear of the codes the card layer adds of its own.
inline constexpr ReaderStatus kOk = 0;
inline constexpr ReaderStatus kNoReader = -60;      // no (further) reader, or none by that serial
inline constexpr ReaderStatus kNotOpen = -61;       // the interface is not open
inline constexpr ReaderStatus kReaderGone = -62;    // unplugged, or the PC/SC service stopped
inline constexpr ReaderStatus kNoCard = -63;        // no card in the field, or none selected
inline constexpr ReaderStatus kAuthRefused = -64;   // wrong key or UID reference
inline constexpr ReaderStatus kReadRefused = -65;   // the card or reader refused the read
inline constexpr ReaderStatus kWriteRefused = -66;  // the card or reader refused the write
inline constexpr ReaderStatus kKeyRefused = -67;    // the reader refused to load a key
inline constexpr ReaderStatus kCardNotSupported = -68;  // not a MIFARE Classic storage card
inline constexpr ReaderStatus kBadArgument = -69;       // argument out of range or malformed
inline constexpr ReaderStatus kStorageError = -70;  // the reader memory file could not be written
inline constexpr ReaderStatus kReaderError = -71;   // any other failure of the reader or service

}  // namespace vantel::pcsc_status
