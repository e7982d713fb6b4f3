#pragma once

#include "store/store_write.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantel {

// The journal of card operations: one row for each outcome of a card operation, successful or
// not, with who did it and where. A row never holds a key, a password or key data.

enum class TJournalOperation {
    NewCard,
    MasterCard,
    Erase,
    Move,
    ReaderActivate,
    TestRead,
    CardCheck,
    CheckRepair,
    RestoreCarryOver,  // a number kept taken when a copy replaced the register file
    ClaimRetired,      // a claim of no card no longer reported at start
};

// How the operation is stored: a stable word, whatever the operator's language.
QString JournalOperationCode(TJournalOperation operation);
// How the operator reads the stored word; a word this version does not know is shown as is.
QString JournalOperationText(const QString& code);

// A profile as the journal names it: its id and its caption at that moment.
struct TJournalProfile {
    std::int32_t Id = 0;
    QString Caption;
    bool operator==(const TJournalProfile&) const = default;
};

// One outcome, as the operation that had it tells it.
struct TJournalEntry {
    TJournalOperation Operation = TJournalOperation::NewCard;
    std::optional<TJournalProfile> Source = std::nullopt;
    // A move's new profile, a master card's target.
    std::optional<TJournalProfile> Target = std::nullopt;
    std::optional<std::int64_t> Serial = std::nullopt;  // none: no card (reader activation)
    std::optional<std::int64_t> CardNumber = std::nullopt;
    QString Result = QString();  // in words, as the operator was told
    bool operator==(const TJournalEntry&) const = default;
};

// One row as it was stored, with the moment and the station the store added.
struct TJournalRow {
    QString Time;  // ISO 8601 with the offset from UTC
    QString User;
    QString Host;
    QString Operation;  // the stored word
    std::optional<TJournalProfile> Source;
    std::optional<TJournalProfile> Target;
    std::optional<std::int64_t> Serial;
    std::optional<std::int64_t> CardNumber;
    QString Result;
};

// Who works on this machine, as the journal records it.
struct TOperatorStation {
    QString User;
    QString Host;
};

class StoreConnection;
class TStoreSession;

// The journal's rows. A register change writes its row in the change's own transaction; an
// outcome that changed no row is journaled on its own.
class TCardJournal {
public:
    explicit TCardJournal(TStoreSession& session) : session_(session) {}

    // The journal's row of an outcome that changed no register row (a failed card, a card the
    // register refused, a read), on its own. A card that fails while it lies on the reader is
    // tried on every pass of the worker: the same outcome coming back within a second of the
    // last is that same outcome, not a row.
    StoreWrite JournalCardOutcome(const TJournalEntry& entry);
    // Every journal row of the card, newest first; none in a file without a journal. Throws.
    std::vector<TJournalRow> CardHistory(std::int64_t serial);
    // Every journal row, oldest first, one at a time under the lock. Throws.
    void ForEachJournalRow(const std::function<void(const TJournalRow&)>& fn);

    // The row, in the caller's transaction on db. A file that could not take the table when it
    // was opened (another writer busy) gets it with its first row.
    void InsertRow(StoreConnection& db, const TJournalEntry& entry);

private:
    TStoreSession& session_;
    // The last outcome journaled on its own, and when it last came.
    struct RepeatedOutcome {
        TJournalEntry entry;
        std::chrono::steady_clock::time_point seen;
    };
    std::optional<RepeatedOutcome> lastAlone_;
};

}  // namespace vantel
