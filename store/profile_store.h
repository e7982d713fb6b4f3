#pragma once

#include "store/sec_profile_list.h"
#include "store/store_write.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantel {

class StoreConnection;
class TSecProfile;
class TStoreSession;

// A profile whose sealed key data do not open; it is left out of the list.
struct TUnreadableProfile {
    std::int32_t id = 0;
    QString caption;
};

// The security profiles of the register.
class TProfileStore {
public:
    explicit TProfileStore(TStoreSession& session) : session_(session) {}

    // Both return the new profile's id (captions need not be unique, so callers find it by
    // that), or -1 when the register refused it.
    [[nodiscard]] std::int32_t AddProfile(const QString& caption, std::uint8_t sector,
                                          const QString& password, std::uint64_t keyA,
                                          std::uint64_t keyB, std::int32_t prevProfileId,
                                          std::uint8_t keyDataFlag, std::uint64_t prevKeyB,
                                          std::int32_t useOrigCardId, std::int32_t isProtected);
    [[nodiscard]] std::int32_t InsertProfile(const TSecProfile& profile);
    // Throws on a failed query or a key-data conversion failure, and ForeignKeyDataError for
    // key data sealed under another installation key; the list keeps what it got. A profile whose
    // sealed key data are damaged is left out, and named in damaged when that is given.
    bool LoadProfiles(TSecProfileList& list, std::vector<TUnreadableProfile>* damaged = nullptr);
    StoreWrite DeleteProfile(std::int32_t id);
    // Counts every change of the profiles on a shared register, whichever station made it, so
    // that a station sees another's before its next command; nullopt where no other station
    // writes (a file). Throws StoreError when it cannot be read.
    std::optional<std::int64_t> ProfilesVersion();

    // The built-in profiles of a new register; false when one could not be written.
    bool AddBuiltInProfiles();

private:
    std::int32_t NextProfileId(StoreConnection& db);

    TStoreSession& session_;
};

}  // namespace vantel
