#pragma once

#include "card/reader_library.h"
#include "store/sec_profile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantel {

// What one sector of a card holds, as far as the known keys tell.
struct TSectorFinding {
    enum class Kind {
        Transport,    // opens with the factory Key A and carries the factory access bytes
        Profile,      // a profile's credential: its Key A opens it, its access bytes are set
        Master,       // a master card of the profile, moving door readers to another profile
        UnknownKeys,  // neither the factory key nor any profile's Key A of the sector opens it,
                      // or the factory key does under access bytes that are neither the
                      // factory's nor those of a profile of the sector with the factory Key A
        Blocked,      // a known Key A opens it, but its blocks refuse to be read
    };
    std::uint8_t Sector = 0;
    Kind What = Kind::UnknownKeys;
    std::int32_t ProfileId = 0;          // Profile, Master, Blocked: whose Key A opened it
    std::optional<std::int64_t> Number;  // a number block with a sound check byte (4096 and up
                                         // or not), also one left in a transport sector; a
                                         // cleared block and sector 0's block 0 carry none
    std::int32_t MasterTargetId = 0;     // Master: the profile its data names; 0 when unknown
    bool KeyBOpens = false;              // Profile, Master: the profile's Key B opens it too
};

struct TCardFindings {
    TReaderLibrary::Uid Uid{};
    std::uint8_t UidLength = 0;
    bool Card4K = false;                  // from the SAK of its activation
    std::int64_t Serial = 0;              // as the register writes it
    std::vector<TSectorFinding> Sectors;  // each sector the profiles use that the card has
                                          // (a 1K card: 0..15), ascending
};

// Looks at every sector the profiles use, with the factory key and each profile's keys on its
// own sector, writing nothing; a card that refuses an authentication is selected again before
// the next try. Returns 0, or the status of a card that left the field (the findings so far
// stay; the sector under way is left out): that of the call that found it gone, or
// kNoCardInField when another card answered the selection. Never reports a key.
ReaderStatus CheckCard(TReaderLibrary& lib, const std::vector<TSecProfile>& profiles,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength, bool card4K,
                       TCardFindings& findings);

}  // namespace vantel
