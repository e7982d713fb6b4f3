#include "dialogs/card_journal_entry.h"

#include "card/card_message.h"
#include "store/sec_profile.h"
#include "store/sec_profile_list.h"

namespace vantel {

TJournalProfile JournalProfile(const TSecProfile& profile) {
    return {profile.Id(), profile.Caption};
}

TJournalEntry JournalEntryOf(TJournalOperation operation, const TCardOutcome& card,
                             const QString& result) {
    TJournalEntry entry;
    entry.Operation = operation;
    if (card.Job && card.Job->SourceProfile) {
        entry.Source = JournalProfile(*card.Job->SourceProfile);
    }
    if (card.Job && card.Job->TargetProfile) {
        entry.Target = JournalProfile(*card.Job->TargetProfile);
    }
    // A read that failed before the card answered knows no card.
    if (card.CardSerial != 0) {
        entry.Serial = card.CardSerial;
    }
    if (card.CardNumber != 0) {
        entry.CardNumber = card.CardNumber & 0xFFFFFFFF;
    }
    // One line per row: a reader of the journal scans rows, not paragraphs.
    entry.Result = result.simplified();
    return entry;
}

std::optional<TJournalProfile> JournalProfileOf(const TSecProfileList& profiles, std::int32_t id) {
    if (id == 0) {
        return std::nullopt;
    }
    // A profile deleted since keeps its id in the journal.
    const TSecProfile* profile = profiles.FindProfileById(id);
    return profile != nullptr ? JournalProfile(*profile) : TJournalProfile{id, QString()};
}

}  // namespace vantel
