#pragma once

#include "card/reader_library.h"

namespace vantel::sim_status {

// Statuses of the simulated reader; 0 is success and -20 (already open) comes from the
// interface. The values stay clear of the codes the card layer adds of its own.
inline constexpr ReaderStatus kOk = 0;
inline constexpr ReaderStatus kNoReader = -50;           // no (further) reader, or wrong serial
inline constexpr ReaderStatus kNotOpen = -51;            // the interface is not open
inline constexpr ReaderStatus kNoCard = -52;             // no card in the field, or none selected
inline constexpr ReaderStatus kAuthError = -53;          // wrong key, UID reference or key type
inline constexpr ReaderStatus kNotAuthenticated = -54;   // block outside the authenticated sector
inline constexpr ReaderStatus kAccessDenied = -55;       // the access conditions forbid it
inline constexpr ReaderStatus kInvalidAccessBits = -56;  // inverted copies do not match
inline constexpr ReaderStatus kBadArgument = -57;        // argument out of range or malformed
inline constexpr ReaderStatus kStorageError = -58;       // a state file could not be written

}  // namespace vantel::sim_status
