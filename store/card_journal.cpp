// The journal of card operations: its rows are written with the register change they tell
// of, or on their own for an outcome that changed no row.

#include "store/card_journal.h"

#include "store/card_numbers.h"
#include "store/register_schema.h"
#include "store/store_connection.h"
#include "store/store_error.h"
#include "store/store_session.h"

#include <QDateTime>
#include <array>
#include <utility>

namespace vantel {
namespace {

struct OperationName {
    TJournalOperation operation;
    const char* code;
    const char16_t* text;
};

// The code is the word stored in CardJournal and the text is what the operator reads, so an
// existing code must not change or old rows lose their text. An enum value without an entry here
// would be stored with an empty operation.
constexpr std::array<OperationName, 10> kOperations{{
    {TJournalOperation::NewCard, "new_card", u"Новая карта"},
    {TJournalOperation::MasterCard, "master_card", u"Мастер-карта"},
    {TJournalOperation::Erase, "erase", u"Очистка карты"},
    {TJournalOperation::Move, "move", u"Смена профиля карты"},
    {TJournalOperation::ReaderActivate, "reader_activate", u"Активация считывателя"},
    {TJournalOperation::TestRead, "test_read", u"Тестовое чтение"},
    {TJournalOperation::CardCheck, "card_check", u"Проверка карты"},
    {TJournalOperation::CheckRepair, "check_repair", u"Исправление по проверке"},
    {TJournalOperation::RestoreCarryOver, "restore_carry_over", u"Восстановление из копии"},
    {TJournalOperation::ClaimRetired, "claim_retired", u"Номер без карты"},
}};

constexpr char kInsertJournalRow[] =
    "INSERT INTO CardJournal (ENTRY_TIME, OS_USER, HOST, OPERATION, SOURCE_PROF_ID, "
    "SOURCE_CAPTION, TARGET_PROF_ID, TARGET_CAPTION, SERIAL, CARD_NUM, RESULT) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
// Both queries name the same eleven columns in the same order, because RowAt reads them by
// position.
constexpr char kHistoryOfSerial[] =
    "SELECT ENTRY_TIME, OS_USER, HOST, OPERATION, SOURCE_PROF_ID, SOURCE_CAPTION, "
    "TARGET_PROF_ID, TARGET_CAPTION, SERIAL, CARD_NUM, RESULT FROM CardJournal "
    "WHERE SERIAL = ?1 ORDER BY ID_ENTRY DESC";
constexpr char kWholeJournal[] =
    "SELECT ENTRY_TIME, OS_USER, HOST, OPERATION, SOURCE_PROF_ID, SOURCE_CAPTION, "
    "TARGET_PROF_ID, TARGET_CAPTION, SERIAL, CARD_NUM, RESULT FROM CardJournal "
    "ORDER BY ID_ENTRY";

// A worker pass takes milliseconds; an operator presenting the card again takes longer.
constexpr std::chrono::milliseconds kRepeatWindow{1000};

// The local moment with its offset, so rows from stations in other time zones still compare.
QString MomentText(const QDateTime& moment) {
    // A local QDateTime turned to ISO text carries no offset, so it is first given its own offset
    // explicitly: noon at UTC+3 ends in 12:00:00.000+03:00.
    return moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The caption goes to the parameter right after the id. With no profile both stay unbound, which
// stores NULL, and ProfileAt reads that back as no profile.
void BindProfile(StoreStatement& q, int idIndex, const std::optional<TJournalProfile>& profile) {
    if (profile) {
        q.Bind(idIndex, std::int64_t{profile->Id}).Bind(idIndex + 1, profile->Caption);
    }
}

// The id column alone decides whether there is a profile; the caption is taken from the next
// column.
std::optional<TJournalProfile> ProfileAt(const StoreStatement& q, int idColumn) {
    if (q.IsNull(idColumn)) {
        return std::nullopt;
    }
    return TJournalProfile{static_cast<std::int32_t>(q.Int(idColumn)),
                           QString::fromUtf8(q.Text(idColumn + 1))};
}

std::optional<std::int64_t> IntAt(const StoreStatement& q, int column) {
    return q.IsNull(column) ? std::nullopt : std::optional(q.Int(column));
}

TJournalRow RowAt(const StoreStatement& q) {
    return {.Time = QString::fromUtf8(q.Text(0)),
            .User = QString::fromUtf8(q.Text(1)),
            .Host = QString::fromUtf8(q.Text(2)),
            .Operation = QString::fromUtf8(q.Text(3)),
            .Source = ProfileAt(q, 4),
            .Target = ProfileAt(q, 6),
            .Serial = IntAt(q, 8),
            .CardNumber = IntAt(q, 9),
            .Result = QString::fromUtf8(q.Text(10))};
}

}  // namespace

QString JournalOperationCode(TJournalOperation operation) {
    for (const OperationName& name : kOperations) {
        if (name.operation == operation) {
            return QString::fromLatin1(name.code);
        }
    }
    return {};
}

QString JournalOperationText(const QString& code) {
    for (const OperationName& name : kOperations) {
        if (code == QLatin1String(name.code)) {
            return QString::fromUtf16(name.text);
        }
    }
    return code;
}

void TCardJournal::InsertRow(StoreConnection& db, const TJournalEntry& entry) {
    // The table and its index are made in the same transaction as the row, so a rollback takes
    // them away too. That is why callers report JournalMade only once their write has succeeded.
    if (!session_.HasJournal()) {
        db.Execute(kCreateCardJournal);
        db.Execute(kCreateJournalSerialIndex);
    }
    // Any row written ends the run of repeats. If a failure comes at 0 ms, another card is
    // registered at 300 ms and the same failure returns at 600 ms, it gets a second row.
    lastAlone_.reset();
    const TOperatorStation& station = session_.Station();
    StoreStatement q(db, kInsertJournalRow);
    q.Bind(1, MomentText(session_.Now()))
        .Bind(2, station.User)
        .Bind(3, station.Host)
        .Bind(4, JournalOperationCode(entry.Operation));
    BindProfile(q, 5, entry.Source);
    BindProfile(q, 7, entry.Target);
    // Without a serial the column stays NULL, which no SERIAL = ?1 matches: such a row is found by
    // ForEachJournalRow but not by CardHistory.
    if (entry.Serial) {
        q.Bind(9, *entry.Serial);
    }
    if (entry.CardNumber) {
        q.Bind(10, *entry.CardNumber);
    }
    q.Bind(11, entry.Result);
    q.Execute();
}

StoreWrite TCardJournal::JournalCardOutcome(const TJournalEntry& entry) {
    const auto lock = session_.Lock();
    const auto now = std::chrono::steady_clock::now();
    // Each repeat moves the window on, since seen is renewed. The same outcome at 0, 600 and 1200
    // ms makes one row, though the last came over a second after the first; the next at 2300 ms is
    // 1100 ms after the last and gets a row. The steady clock keeps this right when the system
    // time is changed.
    if (lastAlone_ && lastAlone_->entry == entry && now - lastAlone_->seen < kRepeatWindow) {
        lastAlone_->seen = now;
        return {};
    }
    StoreWrite written = session_.TryWrite([&](StoreConnection& db, bool) {
        InsertRow(db, entry);
        return kNoneFreed;
    });
    // After a failed write nothing is remembered, so the same outcome is written at the next try
    // rather than dropped as a repeat.
    lastAlone_.reset();
    if (written) {
        session_.JournalMade();
        lastAlone_ = RepeatedOutcome{entry, now};
    }
    return written;
}

std::vector<TJournalRow> TCardJournal::CardHistory(std::int64_t serial) {
    const auto lock = session_.Lock();
    std::vector<TJournalRow> rows;
    StoreConnection& db = session_.Connection();
    // The query names the table, so it can be prepared only where the table exists; reading does
    // not create it.
    if (!db.TableExists("CardJournal")) {
        return rows;
    }
    StoreStatement q(db, kHistoryOfSerial);
    q.Bind(1, serial);
    while (q.Step()) {
        rows.push_back(RowAt(q));
    }
    return rows;
}

void TCardJournal::ForEachJournalRow(const std::function<void(const TJournalRow&)>& fn) {
    const auto lock = session_.Lock();
    StoreConnection& db = session_.Connection();
    if (!db.TableExists("CardJournal")) {
        return;
    }
    StoreStatement q(db, kWholeJournal);
    while (q.Step()) {
        // Rows are not gathered first, so a long journal needs memory for one row at a time. In
        // return fn runs with the session locked and the query open, and should be quick.
        fn(RowAt(q));
    }
}

}  // namespace vantel
