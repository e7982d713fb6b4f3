#include "store/profile_database.h"

#include "store/card_insert.h"
#include "store/card_list_indexes.h"
#include "store/card_numbers.h"
#include "store/database_file.h"
#include "store/date_text.h"
#include "store/operator_station.h"
#include "store/pg_connection.h"
#include "store/register_locks.h"
#include "store/sec_profile.h"
#include "store/sqlite_connection.h"
#include "store/station_mark.h"
#include "store/store_error.h"
#include "store/store_notifier.h"

#include <QFileInfo>

namespace vantel {
namespace {

// An advisory lock of the server session, held across transactions until released.
class SessionLock {
public:
    SessionLock(StoreConnection& db, std::int64_t key) : db_(db), key_(key) {
        StoreStatement(db_, "SELECT pg_advisory_lock(?1)").Bind(1, key_).Step();
    }
    ~SessionLock() {
        try {
            StoreStatement(db_, "SELECT pg_advisory_unlock(?1)").Bind(1, key_).Step();
        } catch (const StoreError&) {
            // a lost connection has released it
        }
    }
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

private:
    StoreConnection& db_;
    std::int64_t key_;
};

constexpr char kCreateProfiles[] =
    "CREATE TABLE Profiles ([ID_PROF] INTEGER PRIMARY KEY, [CAPTION] VARCHAR (64), "
    "[PREV_PROF_ID] INTEGER, [MODIF_DATE] VARCHAR (32), [KEYDATA] VARCHAR (128), "
    "[USE_ORIG_CARD_ID] INTEGER, [PROTECTED] INTEGER);";
constexpr char kCreateCards[] =
    "CREATE TABLE Cards ([ID_CARD] INTEGER PRIMARY KEY, [CARD_DATE] VARCHAR (32), "
    "[PROF_ID] INTEGER, [SERIAL] INT64, [CARD_NUM] INT64, [MASTER] INTEGER);";

constexpr const char* kCardIndexes[] = {kCreateCardNumIndex, kCreateSerialIndex,
                                        kCreateCardProfileIndex, kCreateCardDayIndex,
                                        kCreateOddCardValuesIndex};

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

TProfileDatabase::TProfileDatabase(StoreSettings settings, StoreNotifier& notifier,
                                   TOperatorStation station)
    : settings_(std::move(settings)), notifier_(notifier), station_(std::move(station)) {}

TProfileDatabase::~TProfileDatabase() = default;

void TProfileDatabase::SetRegionalSettings(const RegionalSettings& regional) {
    std::lock_guard lock(mutex_);
    regional_ = regional;
}

StoreConnection& TProfileDatabase::connection() {
    if (!db_) {
        throw StoreError(QStringLiteral("The database is not open"));
    }
    return *db_;
}

void TProfileDatabase::CloseProfileDatabase() {
    std::lock_guard lock(mutex_);
    db_.reset();
    taken_ = {};
    claimsTable_ = false;
    claimsRetirement_ = false;
    stationAlone_ = false;
}

bool TProfileDatabase::IsOpen() const {
    return db_ != nullptr;
}

QDateTime TProfileDatabase::Now() const {
    return writeMoment_ ? *writeMoment_ : QDateTime::currentDateTime();
}

QString TProfileDatabase::NowText() const {
    return FormatDateText(DateTimeToDayCount(Now()), regional_.decimalSeparator);
}

void TProfileDatabase::OpenProfileDatabase(const QString& fileName) {
    std::lock_guard lock(mutex_);
    db_.reset();
    taken_ = {};
    fileName_ = fileName;
    if (IsShared()) {
        OpenSharedRegister();
        return;
    }
    if (!QFileInfo::exists(fileName)) {
        CreateDatabaseFile(fileName);
    }
    db_ = std::make_unique<SqliteConnection>(fileName, false);
    EnsureIndexes();
}

// All or nothing: the new file is built beside the final one and takes the final name only
// when schema and built-in profiles are in, so a start killed at any moment leaves either no
// database or a complete one. A building file left by such a start is replaced.
void TProfileDatabase::CreateDatabaseFile(const QString& fileName) {
    const QString building = BuildingFileName(fileName);
    RemoveDatabaseFiles(building);
    CreateOwnerOnlyFile(building, fileName);
    BuildingFile guard(building);
    db_ = std::make_unique<SqliteConnection>(building, false);
    db_->Execute(kCreateProfiles);
    if (!AddBuiltInProfiles()) {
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

bool TProfileDatabase::AddBuiltInProfiles() {
    return AddProfile(QStringLiteral("Пустой"), 1, settings_.defaultProfilePassword,
                      kFactoryCardKey, kFactoryCardKey, -1, 1, kFactoryCardKey, 0, 1) > 0 &&
           AddProfile(QStringLiteral("Транспортный"), 1, settings_.defaultProfilePassword,
                      settings_.transportProfileKeyA, settings_.transportProfileKeyB, 1, 1,
                      kFactoryCardKey, 0, 1) > 0;
}

// The register's owner made the tables; a station only checks them, and writes the built-in
// profiles into an empty register as the first station of a new file would.
void TProfileDatabase::OpenSharedRegister() {
    auto db = std::make_unique<PgConnection>(settings_.connection);
    fileName_ = db->Name();
    for (const char* table :
         {"Profiles", "Cards", "CardClaims", "CardJournal", "ProfilesVersion"}) {
        if (!db->TableExists(table)) {
            throw StoreError(QStringLiteral("The register \"%1\" has no table %2: it is made "
                                            "with scripts/postgres-register.sh")
                                 .arg(fileName_, QString::fromUtf8(table)));
        }
    }
    // The mark tells other stations that this one's claims are of cards being written now.
    stationAlone_ = HoldStationMark(*db, station_.Host);
    db->OnReconnect([host = station_.Host](PgConnection& c) { HoldStationMark(c, host); });
    db_ = std::move(db);
    claimsTable_ = true;
    journalTable_ = true;
    claimsRetirement_ = ClaimsHaveRetirement();
    // Two stations opening a new register at once write one pair of built-in profiles.
    const SessionLock setUp(*db_, kRegisterSetUpLock);
    const bool empty = !StoreStatement(*db_, "SELECT 1 FROM Profiles LIMIT 1").Step();
    if (empty && !AddBuiltInProfiles()) {
        throw StoreError(QStringLiteral("Failed to set up the new register \"%1\"").arg(fileName_));
    }
}

void TProfileDatabase::TakeWriteTurn(StoreConnection& db) {
    if (db.Backend() == StoreBackend::PostgreSql) {
        // One lock for all register writes: they are short, and numbers and ids are computed
        // from what is committed.
        StoreStatement(db, "SELECT pg_advisory_xact_lock(?1)")
            .Bind(1, kRegisterWriteLock)
            .Execute();
    }
}

KeyDataForm TProfileDatabase::NewKeyDataForm() const {
    return IsShared() ? KeyDataForm::Sealed : settings_.keyDataForm;
}

// The indexes only speed up card numbering and the cards page, and the claims only guard the
// numbering: a file that cannot take them (read-only, another writer busy, an older Cards table
// without CARD_NUM) still opens as it is; its cards are then numbered from the register alone
// and the page reads the table itself.
// The journal likewise: a file that cannot take it now gets it with its first row.
void TProfileDatabase::EnsureIndexes() {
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

std::int32_t TProfileDatabase::AddProfile(const QString& caption, std::uint8_t sector,
                                          const QString& password, std::uint64_t keyA,
                                          std::uint64_t keyB, std::int32_t prevProfileId,
                                          std::uint8_t keyDataFlag, std::uint64_t prevKeyB,
                                          std::int32_t useOrigCardId, std::int32_t isProtected) {
    TSecProfile profile;
    profile.Caption = caption;
    profile.Sector = sector;
    profile.KeyA = keyA;
    profile.KeyB = keyB;
    profile.Password = password;
    profile.PrevProfileId = prevProfileId;
    profile.KeyDataFlag = keyDataFlag;
    profile.PrevKeyB = prevKeyB;
    profile.UseOrigCardId = useOrigCardId;
    profile.Protected = isProtected;
    profile.ModifDate = NowDayCount();
    profile.SetProfileId(-1);
    return InsertProfile(profile);
}

// Above every id the register or a profile chain still names, so a new profile never
// inherits a deleted one's cards.
std::int32_t TProfileDatabase::NextProfileId() {
    const bool hasCards = db_->TableExists("Cards");
    // Read as integers: a stray text would otherwise rank above every number.
    static constexpr char kProfileIds[] =
        "SELECT Max(m) FROM (SELECT Max(ID_PROF) AS m FROM Profiles "
        "UNION ALL SELECT Max(CAST(PREV_PROF_ID AS INTEGER)) FROM Profiles) AS ids";
    static constexpr char kProfileAndCardIds[] =
        "SELECT Max(m) FROM (SELECT Max(ID_PROF) AS m FROM Profiles "
        "UNION ALL SELECT Max(CAST(PREV_PROF_ID AS INTEGER)) FROM Profiles "
        "UNION ALL SELECT Max(CAST(PROF_ID AS INTEGER)) FROM Cards) AS ids";
    StoreStatement q(*db_, hasCards ? kProfileAndCardIds : kProfileIds);
    q.Step();
    const std::int64_t largest = std::max<std::int64_t>(q.Int(0), 0);
    if (largest >= INT32_MAX) {
        throw StoreError(QStringLiteral("No free profile id"));
    }
    return static_cast<std::int32_t>(largest + 1);
}

std::int32_t TProfileDatabase::InsertProfile(const TSecProfile& profile) {
    std::lock_guard lock(mutex_);
    try {
        StoreConnection& db = connection();
        StoreTransaction transaction(db);
        TakeWriteTurn(db);
        const std::int32_t id = NextProfileId();
        TSecProfile stored = profile;  // a sealed text is bound to the id the row gets
        stored.SetProfileId(id);
        StoreStatement insert(db,
                              "INSERT INTO Profiles (ID_PROF, CAPTION, PREV_PROF_ID, MODIF_DATE, "
                              "KEYDATA, USE_ORIG_CARD_ID, PROTECTED) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        insert.Bind(1, std::int64_t{id})
            .Bind(2, profile.Caption)
            .Bind(3, std::int64_t{std::max(profile.PrevProfileId, 0)})
            .Bind(4, FormatDateText(profile.ModifDate, regional_.decimalSeparator))
            .Bind(5, stored.BuildKeyData(settings_.keyDataScrambleKey, NewKeyDataForm()))
            .Bind(6, std::int64_t{profile.UseOrigCardId})
            .Bind(7, std::int64_t{profile.Protected});
        insert.Execute();
        transaction.Commit();
        return id;
    } catch (const StoreError&) {
        return -1;
    }
}

bool TProfileDatabase::LoadProfiles(TSecProfileList& list,
                                    std::vector<TUnreadableProfile>* damaged) {
    std::lock_guard lock(mutex_);
    list.Clear();
    // In id order: a server returns rows as they lie, and an edited row moves.
    StoreStatement q(connection(), "SELECT * FROM Profiles ORDER BY ID_PROF");
    if (!q.Step()) {
        return false;
    }
    const int idCol = q.ColumnIndex("ID_PROF");
    const int captionCol = q.ColumnIndex("CAPTION");
    const int dateCol = q.ColumnIndex("MODIF_DATE");
    const int prevCol = q.ColumnIndex("PREV_PROF_ID");
    const int origCol = q.ColumnIndex("USE_ORIG_CARD_ID");
    const int protCol = q.ColumnIndex("PROTECTED");
    const int keyCol = q.ColumnIndex("KEYDATA");
    const double now = NowDayCount();
    do {
        auto profile = std::make_unique<TSecProfile>();
        profile->SetProfileId(static_cast<std::int32_t>(q.Int(idCol)));
        profile->Caption = QString::fromUtf8(q.Text(captionCol));
        profile->ModifDate =
            ParseDateText(QString::fromUtf8(q.Text(dateCol)), regional_.decimalSeparator)
                .value_or(now);
        profile->PrevProfileId = static_cast<std::int32_t>(q.Int(prevCol));
        profile->UseOrigCardId = static_cast<std::int32_t>(q.Int(origCol));
        profile->Protected = static_cast<std::int32_t>(q.Int(protCol));
        const KeyDataOpening opening =
            profile->ApplyKeyData(q.Text(keyCol), settings_.keyDataScrambleKey);
        if (opening == KeyDataOpening::WrongKey) {
            throw ForeignKeyDataError(
                QStringLiteral("The key data of profile %1 are sealed with another installation "
                               "key")
                    .arg(profile->Id()));
        }
        if (opening == KeyDataOpening::Damaged) {
            // Never a profile with keys that are not its own.
            if (damaged != nullptr) {
                damaged->push_back({profile->Id(), profile->Caption});
            }
            continue;
        }
        profile->Activated = false;
        list.Add(std::move(profile));
    } while (q.Step());
    return true;
}

bool TProfileDatabase::DeleteProfile(std::int32_t id) {
    std::lock_guard lock(mutex_);
    try {
        StoreConnection& db = connection();
        StoreTransaction transaction(db);
        TakeWriteTurn(db);
        StoreStatement(db, "DELETE FROM Profiles WHERE ID_PROF = ?1")
            .Bind(1, std::int64_t{id})
            .Execute();
        transaction.Commit();
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

std::optional<std::int64_t> TProfileDatabase::ProfilesVersion() {
    std::lock_guard lock(mutex_);
    if (!IsShared() || !db_) {
        return std::nullopt;
    }
    StoreStatement q(*db_, "SELECT VERSION FROM ProfilesVersion");
    if (!q.Step()) {
        throw StoreError(
            QStringLiteral("The register \"%1\" has no profiles version").arg(fileName_));
    }
    return q.Int(0);
}

std::int64_t TProfileDatabase::NextCardNumber() {
    std::lock_guard lock(mutex_);
    return NextFreeNumber();
}

std::int64_t TProfileDatabase::NextFreeNumber() {
    StoreConnection& db = connection();
    const auto largestOf = [&db](const char* sql) -> std::int64_t {
        StoreStatement q(db, sql);
        return q.Step() ? q.Int(0) : 0;
    };
    std::int64_t largest = largestOf(kLargestCardNum);
    if (claimsTable_) {
        largest = std::max(largest, largestOf(kLargestClaim));
    }
    if (largest < kFirstCardNumber) {
        return kFirstCardNumber;
    }
    if (largest < kLargestCardNumber) {
        return largest + 1;
    }
    // The top number is taken: hand out the lowest gap instead of wrapping onto used numbers.
    // The walk starts where the last one ended while nothing can have freed a number below
    // it, so a register numbered without gaps is not walked from 4096 for every card.
    const std::int64_t version = db.DataVersion();  // before the walk: later commits count
    const bool known = TakenNumbersStillKnown(version);
    std::int64_t candidate = known ? taken_.from : kFirstCardNumber;
    // Both lists ascend: the cards' numbers and the claimed ones, walked side by side.
    TakenNumberWalk cards(db, kCardNumsFrom, candidate);
    std::optional<TakenNumberWalk> claims;
    if (claimsTable_) {
        claims.emplace(db, kClaimNumsFrom, candidate);
    }
    while (cards.Holds(candidate) || (claims && claims->Holds(candidate))) {
        ++candidate;
    }
    if (candidate > kLargestCardNumber) {
        throw StoreError(QStringLiteral("No free card number is left"));
    }
    taken_ = {candidate, version, db.TotalChanges()};
    return candidate;
}

bool TProfileDatabase::TakenNumbersStillKnown(std::optional<std::int64_t> dataVersion) {
    return taken_.from >= kFirstCardNumber && taken_.changes == db_->TotalChanges() &&
           taken_.dataVersion == (dataVersion ? *dataVersion : db_->DataVersion());
}

// After a write of this store whose effect on the numbers is known: it freed no number below
// lowestFreed.
void TProfileDatabase::KeepTakenNumbersKnown(std::int64_t lowestFreed) {
    taken_.from = std::min(taken_.from, std::max(lowestFreed, kFirstCardNumber));
    taken_.changes = db_->TotalChanges();
}

void TProfileDatabase::WriteCards(
    const std::function<std::int64_t(StoreConnection& db, bool known)>& write) {
    try {
        StoreConnection& db = connection();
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

int TProfileDatabase::InsertCard(std::int32_t profileId, std::int32_t master, std::int64_t serial,
                                 std::int64_t cardNumber) {
    std::lock_guard lock(mutex_);
    try {
        WriteCards([&](StoreConnection& db, bool) {
            StoreStatement insert(db, kInsertCard);
            insert.Bind(1, std::int64_t{profileId})
                .Bind(2, NowText())
                .Bind(3, serial)
                .Bind(4, Card32(cardNumber))
                .Bind(5, std::int64_t{master});
            insert.Execute();
            return kNoneFreed;
        });
        return 0;
    } catch (const StoreError&) {
        return -1;
    }
}

bool TProfileDatabase::DeleteCardBySerial(std::int64_t serial) {
    std::lock_guard lock(mutex_);
    try {
        WriteCards([&](StoreConnection& db, bool known) {
            const std::int64_t freed = known ? LowestNumberOfSerial(db, serial) : kNoneFreed;
            StoreStatement(db, "DELETE FROM Cards WHERE SERIAL = ?1").Bind(1, serial).Execute();
            return freed;
        });
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

bool TProfileDatabase::UpdateCard(std::int32_t profileId, std::int64_t serial,
                                  std::int64_t cardNumber) {
    std::lock_guard lock(mutex_);
    try {
        WriteCards([&](StoreConnection& db, bool known) {
            const std::int64_t freed = known ? LowestNumberOfSerial(db, serial) : kNoneFreed;
            StoreStatement update(
                db,
                "UPDATE Cards SET CARD_NUM = ?1, PROF_ID = ?2, CARD_DATE = ?3 WHERE SERIAL = ?4");
            update.Bind(1, Card32(cardNumber))
                .Bind(2, std::int64_t{profileId})
                .Bind(3, NowText())
                .Bind(4, serial);
            update.Execute();
            return freed;
        });
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

}  // namespace vantel
