#pragma once

namespace vantel {

// How the profiles' key data are written to the KEYDATA column; either form is always read.
enum class KeyDataForm {
    Scrambled,  // the text XORed with the installation key, as hex: every program reads it
    Sealed,     // authenticated encryption under a key derived from the installation key
};

}  // namespace vantel
