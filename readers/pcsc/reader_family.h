#pragma once

#include <QString>
#include <cstdint>

namespace vantel {

// Where a reader family takes the keys it authenticates with: the key structure byte (P1)
// and key number (P2) of LOAD KEY, the same number in GENERAL AUTHENTICATE. The families'
// public manuals differ here; what they share is in pcsc-readers notes beside the design.
struct TKeySlot {
    std::uint8_t structure = 0x00;
    std::uint8_t number = 0x00;
    // The reader takes the key type (60/61) where a key number would be.
    bool numberIsKeyType = false;

    std::uint8_t NumberFor(std::uint8_t keyType) const {
        return numberIsKeyType ? keyType : number;
    }
};

struct TReaderFamily {
    const char* name;
    // Per-card keys (the coded keys of the card operations).
    TKeySlot session;
    // The activation key, loaded again before each protected read; a non-volatile slot where
    // the family offers one, so the reader itself also holds it.
    TKeySlot activation;
};

// The family whose name a reader's name contains; a generic family with volatile slots 00
// and 01 for any other reader.
const TReaderFamily& FamilyOfReader(const QString& readerName);

}  // namespace vantel
