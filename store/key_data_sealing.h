#pragma once

namespace vantel {

class TProfileDatabase;

// Profiles whose key data are still in the scrambled form. Throws StoreError.
int CountScrambledKeyData(TProfileDatabase& db);

// Seals every profile's scrambled key data with the installation key, all in one transaction:
// a text that does not decode into a profile's items, or any statement that fails, leaves every
// row as it was. Returns how many profiles were sealed. Throws StoreError.
int SealScrambledKeyData(TProfileDatabase& db);

}  // namespace vantel
