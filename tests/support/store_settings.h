#pragma once

#include "store/profile_database.h"

namespace vantel::testing {

// Store settings as a deployment's settings file gives them, with made-up secrets.
inline StoreSettings TestStoreSettings() {
    StoreSettings s;
    s.keyDataScrambleKey = "AbCdEfGhIjKlMnOpQrSt";
    s.defaultProfilePassword = "abcdef";
    s.transportProfileKeyA = 0xA1A2A3A4A5A6;
    s.transportProfileKeyB = 0xB1B2B3B4B5B6;
    return s;
}

}  // namespace vantel::testing
