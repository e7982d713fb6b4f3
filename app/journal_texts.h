#pragma once

#include "store/card_journal.h"
#include "store/regional_settings.h"

#include <QString>

namespace vantel {

// How a journal row reads, in the history panel and in the journal's export alike.
namespace journal_texts {

// The moment in the regional short date and long time formats, in this machine's time.
QString Date(const TJournalRow& row, const RegionalSettings& regional);
QString Time(const TJournalRow& row, const RegionalSettings& regional);
QString Operation(const TJournalRow& row);
// Its caption, or its id where the journal kept none.
QString Profile(const std::optional<TJournalProfile>& profile);
QString ProfileId(const std::optional<TJournalProfile>& profile);
// As the cards page shows them: "0x" and at least 14 hexadecimal digits; empty for none.
QString Serial(const TJournalRow& row);
QString CardNumber(const TJournalRow& row);

}  // namespace journal_texts

}  // namespace vantel
