#include "readers/pcsc/reader_family.h"

#include "readers/pcsc/storage_card.h"

#include <array>

namespace vantel {

namespace {

using storage_card::kNonVolatileKey;

// Matched in this order (ACR128 before the other ACR12x) against the reader's name,
// case-insensitively.
const std::array<std::pair<const char*, TReaderFamily>, 5> kFamilies{{
    // ACR128: 32 non-volatile slots 00..1F and one volatile session slot 20.
    {"ACR128", {"ACS ACR128", {0x00, 0x20, false}, {kNonVolatileKey, 0x00, false}}},
    // ACR122U, ACR1252U and kin: volatile slots 00 and 01 only.
    {"ACR12", {"ACS ACR12x", {0x00, 0x00, false}, {0x00, 0x01, false}}},
    // OMNIKEY 5x21/5x22/5422: non-volatile loads work, some models refuse volatile ones.
    {"OMNIKEY", {"HID OMNIKEY", {kNonVolatileKey, 0x01, false}, {kNonVolatileKey, 0x00, false}}},
    // Identiv uTrust and SCM readers: volatile keys only, addressed by key type.
    {"Identiv", {"Identiv/SCM", {0x00, 0x00, true}, {0x00, 0x00, true}}},
    {"SCM", {"Identiv/SCM", {0x00, 0x00, true}, {0x00, 0x00, true}}},
}};

const TReaderFamily kGeneric{"generic", {0x00, 0x00, false}, {0x00, 0x01, false}};

}  // namespace

const TReaderFamily& FamilyOfReader(const QString& readerName) {
    for (const auto& [pattern, family] : kFamilies) {
        if (readerName.contains(QLatin1String(pattern), Qt::CaseInsensitive)) {
            return family;
        }
    }
    return kGeneric;
}

}  // namespace vantel
