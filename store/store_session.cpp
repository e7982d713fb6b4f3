#include "store/store_session.h"

#include "store/card_numbers.h"
#include "store/database_file.h"
#include "store/date_text.h"
#include "store/pg_connection.h"
#include "store/register_schema.h"
#include "store/sqlite_connection.h"
#include "store/station_mark.h"
#include "store/store_error.h"

#include <QFileInfo>
#include <algorithm>

namespace vantel {
namespace {

// A register-wide lock of the session, held across transactions until released.
class SessionLock {
public:
    SessionLock(StoreConnection& db, RegisterLock lock) : db_(db), lock_(lock) {
        db_.LockSession(lock_);
    }
    ~SessionLock() { db_.UnlockSession(lock_); }
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

private:
    StoreConnection& db_;
    RegisterLock lock_;
};

// Removes the file being built unless it was moved into place.
class BuildingFile {
public:
    explicit BuildingFile(QString name) : name_(std::move(name)) {}
    ~BuildingFile() {
        if (!done_) {
            try {
                RemoveDatabaseFiles(name_);
            } catch (const StoreError&) {
            }
        }
    }
    BuildingFile(const BuildingFile&) = delete;
    BuildingFile& operator=(const BuildingFile&) = delete;
    void Done() { done_ = true; }

private:
    QString name_;
    bool done_ = false;
};

}  // namespace

TStoreSession::TStoreSession(StoreSettings settings, TOperatorStation station)
    : settings_(std::move(settings)), station_(std::move(station)) {}

TStoreSession::~TStoreSession() = default;

void TStoreSession::SetRegionalSettings(const RegionalSettings& regional) {
    std::lock_guard lock(mutex_);
    regional_ = regional;
}

StoreConnection& TStoreSession::Connection() {
    if (!db_) {
        throw StoreError(QStringLiteral("The database is not open"));
    }
    return *db_;
}

void TStoreSession::ObserveWaits(StoreWaitObserver observer) {
    std::lock_guard lock(mutex_);
    waitObserver_ = std::move(observer);
    if (db_) {
        db_->ObserveWaits(waitObserver_);
    }
}

void TStoreSession::Close() {
    std::lock_guard lock(mutex_);
    db_.reset();
    taken_ = {};
    claimsTable_ = false;
    claimsRetirement_ = false;
    stationAlone_ = false;
}

QDateTime TStoreSession::Now() const {
    return writeMoment_ ? *writeMoment_ : QDateTime::currentDateTime();
}

DateTextForm TStoreSession::DateForm() const {
    if (IsShared()) {
        return {.separator = QLatin1Char('.'), .readsEither = true};
    }
    return {.separator = regional_.decimalSeparator, .readsEither = false};
}

QString TStoreSession::NowText() const {
    return FormatDateText(DateTimeToDayCount(Now()), DateForm().separator);
}

void TStoreSession::Open(const QString& fileName, const std::function<bool()>& populate) {
    std::lock_guard lock(mutex_);
    db_.reset();
    taken_ = {};
    fileName_ = fileName;
    if (IsShared()) {
        OpenSharedRegister(populate);
        return;
    }
    if (!QFileInfo::exists(fileName)) {
        CreateDatabaseFile(fileName, populate);
    }
    auto file = std::make_unique<SqliteConnection>(fileName, false);
    file->SetBusyTimeout(settings_.busyTimeoutMs);
    CheckRegisterColumns(*file, fileName);
    db_ = std::move(file);
    EnsureIndexes();
}

// All or nothing: the new file is built beside the final one and takes the final name only
// when schema and built-in profiles are in, so a start killed at any moment leaves either no
// database or a complete one. A building file left by such a start is replaced.
void TStoreSession::CreateDatabaseFile(const QString& fileName,
                                       const std::function<bool()>& populate) {
    const QString building = BuildingFileName(fileName);
    RemoveDatabaseFiles(building);
    CreateOwnerOnlyFile(building, fileName);
    BuildingFile guard(building);
    db_ = std::make_unique<SqliteConnection>(building, false);
    db_->Execute(kCreateProfiles);
    if (!populate()) {
        db_.reset();
        throw StoreError(QStringLiteral("Failed to set up the new database \"%1\"").arg(fileName));
    }
    db_->Execute(kCreateCards);
    for (const char* index : kCardIndexes) {
        db_->Execute(index);
    }
    db_->Execute(kCreateCardClaims);
    db_->Execute(kCreateCardJournal);
    db_->Execute(kCreateJournalSerialIndex);
    db_.reset();  // every step is committed; closing leaves no journal behind
    if (MoveIntoPlace(building, fileName)) {
        guard.Done();
    }
}

// The register's owner made the tables; a station only checks them, and writes the built-in
// profiles into an empty register as the first station of a new file would.
void TStoreSession::OpenSharedRegister(const std::function<bool()>& populate) {
    auto db =
        std::make_unique<PgConnection>(settings_.connection, settings_.serverWait, waitObserver_);
    fileName_ = db->Name();
    const auto missing = [this](const QString& russian, const QString& what) {
        return StoreError(
            StoreFailure::General,
            QStringLiteral("В общем реестре \"%1\" нет %2. Реестр создаётся и обновляется "
                           "сценарием scripts/postgres-register.sh (--upgrade).")
                .arg(fileName_, russian),
            QStringLiteral("The register \"%1\" has no %2: it is made with "
                           "scripts/postgres-register.sh")
                .arg(fileName_, what));
    };
    for (const char* table :
         {"Profiles", "Cards", "CardClaims", "CardJournal", "ProfilesVersion"}) {
        if (!db->TableExists(table)) {
            throw missing(QStringLiteral("таблицы %1").arg(QLatin1String(table)),
                          QStringLiteral("table %1").arg(QLatin1String(table)));
        }
    }
    // The stations' way to the register's locks; an older register lacks them until upgraded.
    for (const char* function :
         {"RegisterWriteTurn()", "RegisterSetUpLock()", "RegisterSetUpUnlock()",
          "HoldStationMark()", "StationRunning(text)"}) {
        if (!db->FunctionExists(function)) {
            throw missing(QStringLiteral("функции %1").arg(QLatin1String(function)),
                          QStringLiteral("function %1").arg(QLatin1String(function)));
        }
    }
    CheckRegisterColumns(*db, fileName_);
    // The server names this station's rows by its login.
    station_.Host = db->Login();
    // The mark tells other stations that this one's claims are of cards being written now.
    stationAlone_ = HoldStationMark(*db);
    db->OnReconnect([](PgConnection& c) { HoldStationMark(c); });
    db_ = std::move(db);
    claimsTable_ = true;
    journalTable_ = true;
    claimsRetirement_ = ClaimsHaveRetirement();
    // Two stations opening a new register at once write one pair of built-in profiles. A
    // register with profiles needs no lock, so no session holding it delays a start.
    const auto empty = [this] {
        return !StoreStatement(*db_, "SELECT 1 FROM Profiles LIMIT 1").Step();
    };
    if (!empty()) {
        return;
    }
    const SessionLock setUp(*db_, RegisterLock::SetUp);
    if (empty() && !populate()) {
        throw StoreError(QStringLiteral("Failed to set up the new register \"%1\"").arg(fileName_));
    }
}

// One lock for all register writes: they are short, and numbers and ids are computed from what
// is committed.
void TStoreSession::TakeWriteTurn(StoreConnection& db) {
    db.LockForTransaction(RegisterLock::Write);
}

// The indexes only speed up card numbering and the cards page, and the claims only guard the
// numbering: a file that cannot take them (read-only, another writer busy, an older Cards table
// without CARD_NUM) still opens as it is; its cards are then numbered from the register alone
// and the page reads the table itself.
// The journal likewise: a file that cannot take it now gets it with its first row.
void TStoreSession::EnsureIndexes() {
    claimsTable_ = false;
    journalTable_ = false;
    claimsRetirement_ = false;
    if (!db_->TableExists("Cards")) {
        return;
    }
    for (const char* index : kCardIndexes) {
        try {
            db_->Execute(index);
        } catch (const StoreError&) {
        }
    }
    for (const char* statement :
         {kCreateCardClaims, kCreateCardJournal, kCreateJournalSerialIndex}) {
        try {
            db_->Execute(statement);
        } catch (const StoreError&) {
        }
    }
    claimsTable_ = db_->TableExists("CardClaims");
    journalTable_ = db_->TableExists("CardJournal");
    claimsRetirement_ = claimsTable_ && ClaimsHaveRetirement();
    if (claimsTable_ && !claimsRetirement_) {
        try {
            db_->Execute(kAddClaimRetired);
            claimsRetirement_ = true;
        } catch (const StoreError&) {
        }
    }
}

bool TStoreSession::ClaimsHaveRetirement() {
    try {
        StoreStatement(Connection(), kProbeClaimRetired).Step();
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

bool TStoreSession::TakenNumbersStillKnown(std::optional<std::int64_t> dataVersion) {
    return taken_.from >= kFirstCardNumber && taken_.changes == db_->TotalChanges() &&
           taken_.dataVersion == (dataVersion ? *dataVersion : db_->DataVersion());
}

void TStoreSession::KnowTakenFrom(std::int64_t from, std::int64_t dataVersion) {
    taken_ = {from, dataVersion, db_->TotalChanges()};
}

// After a write of this session whose effect on the numbers is known: it freed no number below
// lowestFreed.
void TStoreSession::KeepTakenNumbersKnown(std::int64_t lowestFreed) {
    taken_.from = std::min(taken_.from, std::max(lowestFreed, kFirstCardNumber));
    taken_.changes = db_->TotalChanges();
}

void TStoreSession::Write(
    const std::function<std::int64_t(StoreConnection& db, bool known)>& write) {
    std::lock_guard lock(mutex_);
    try {
        StoreConnection& db = Connection();
        StoreTransaction transaction(db);
        TakeWriteTurn(db);
        const bool known = TakenNumbersStillKnown();
        const std::int64_t lowestFreed = write(db, known);
        transaction.Commit();
        if (known) {
            KeepTakenNumbersKnown(lowestFreed);
        }
    } catch (...) {
        taken_ = {};  // a walk inside the rolled-back write saw numbers that are not there
        throw;
    }
}

StoreWrite TStoreSession::TryWrite(
    const std::function<std::int64_t(StoreConnection& db, bool known)>& write) {
    try {
        Write(write);
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

}  // namespace vantel
