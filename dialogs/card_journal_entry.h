#pragma once

#include "store/card_journal.h"

#include <QString>

namespace vantel {

class TSecProfile;
class TSecProfileList;
struct TCardOutcome;

TJournalProfile JournalProfile(const TSecProfile& profile);

// The journal's entry of a card outcome: the job's profiles, the card's serial and the number
// it was written with (none for 0 each), and the result on one line.
TJournalEntry JournalEntryOf(TJournalOperation operation, const TCardOutcome& card,
                             const QString& result);

// The profile of that id in the list, with its caption now (empty for an id the list lacks);
// none for id 0.
std::optional<TJournalProfile> JournalProfileOf(const TSecProfileList& profiles, std::int32_t id);

}  // namespace vantel
