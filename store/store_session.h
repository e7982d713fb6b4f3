#pragma once

#include "store/card_journal.h"
#include "store/date_text.h"
#include "store/key_data_form.h"
#include "store/operator_station.h"
#include "store/regional_settings.h"
#include "store/sqlite_connection.h"
#include "store/store_connection.h"
#include "store/store_write.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vantel {

// Values a new database is set up with; they come from the deployment settings.
struct StoreSettings {
    QByteArray keyDataScrambleKey;  // the installation key of the profiles' key data
    KeyDataForm keyDataForm = KeyDataForm::Scrambled;  // how new key data are written
    QString defaultProfilePassword;
    std::uint64_t transportProfileKeyA = 0;
    std::uint64_t transportProfileKeyB = 0;
    // Where the register lives; a PostgreSQL register is reached by its libpq connection.
    StoreBackend backend = StoreBackend::Sqlite;
    QString connection;
    // How long a file held by another program is waited for; tests that hold it often wait less.
    int busyTimeoutMs = kSqliteBusyTimeoutMs;
    // How long a shared register's server is waited for before a call fails.
    std::chrono::milliseconds serverWait = kDefaultServerWait;
};

// What the profiles, the card register and the journal share: one connection, used by the
// user-interface thread and the card worker alike, its lock (each operation holds it for its
// whole length), the write turn among stations, and what is known of the taken card numbers.
// It never waits for the operator.
class TStoreSession {
public:
    TStoreSession(StoreSettings settings, TOperatorStation station);
    ~TStoreSession();
    TStoreSession(const TStoreSession&) = delete;
    TStoreSession& operator=(const TStoreSession&) = delete;

    const StoreSettings& Settings() const { return settings_; }
    const TOperatorStation& Station() const { return station_; }
    void SetRegionalSettings(const RegionalSettings& regional);
    const RegionalSettings& Regional() const { return regional_; }
    // How the register's date columns are written and read.
    DateTextForm DateForm() const;
    bool IsShared() const { return settings_.backend == StoreBackend::PostgreSql; }

    // Opens the file, creating it when it does not exist; a new file appears only complete,
    // with what populate writes into it (false: the file is not made). A shared register is
    // opened by its connection and populated when it has no profile yet. Throws StoreError.
    void Open(const QString& fileName, const std::function<bool()>& populate);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    QString FileName() const { return fileName_; }

    // Throws StoreError when nothing is open.
    StoreConnection& Connection();
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mutex_); }
    // Who hears of a long wait for a shared register's server, now and after every open.
    void ObserveWaits(StoreWaitObserver observer);

    // What the open register holds besides profiles and cards.
    bool HasClaims() const { return claimsTable_; }
    bool ClaimsRetire() const { return claimsRetirement_; }
    bool HasJournal() const { return journalTable_; }
    // On a shared register: no other program of this station was running at open.
    bool StationAlone() const { return stationAlone_; }

    // One write in its own transaction, the write turn taken first; after it the numbers known
    // to be taken stay known. write(db, known) returns the lowest card number it may have freed
    // (kNoneFreed for none; known says whether anybody keeps count). Throws StoreError, having
    // rolled everything back.
    void Write(const std::function<std::int64_t(StoreConnection& db, bool known)>& write);
    // The same, answering instead of throwing.
    StoreWrite TryWrite(const std::function<std::int64_t(StoreConnection& db, bool known)>& write);

    // Card numbers from 4096 up to From() are all taken, as long as no other connection has
    // written since and this one has made no change it did not account for.
    bool TakenNumbersStillKnown(std::optional<std::int64_t> dataVersion = std::nullopt);
    std::int64_t TakenFrom() const { return taken_.from; }
    void KnowTakenFrom(std::int64_t from, std::int64_t dataVersion);

    // The moment a write gives its rows: while a Moment lives, every row written carries the
    // one it began at (a registration's card row, journal row and next claim).
    class Moment {
    public:
        explicit Moment(TStoreSession& session) : session_(session) {
            session_.writeMoment_ = QDateTime::currentDateTime();
        }
        ~Moment() { session_.writeMoment_.reset(); }
        Moment(const Moment&) = delete;
        Moment& operator=(const Moment&) = delete;

    private:
        TStoreSession& session_;
    };
    QDateTime Now() const;
    QString NowText() const;  // as the register's date columns hold it

    // A journal table made by a row's first write.
    void JournalMade() { journalTable_ = true; }

private:
    void CreateDatabaseFile(const QString& fileName, const std::function<bool()>& populate);
    void OpenSharedRegister(const std::function<bool()>& populate);
    void EnsureIndexes();
    bool ClaimsHaveRetirement();
    void TakeWriteTurn(StoreConnection& db);
    void KeepTakenNumbersKnown(std::int64_t lowestFreed);

    StoreSettings settings_;
    // Who and where, as every journal row names them; on a shared register the station is its
    // login, as the server writes it into the rows.
    TOperatorStation station_;
    RegionalSettings regional_;
    QString fileName_;
    std::unique_ptr<StoreConnection> db_;
    bool claimsTable_ = false;
    bool claimsRetirement_ = false;  // the claims table can mark a claim retired
    bool journalTable_ = false;
    bool stationAlone_ = false;
    std::optional<QDateTime> writeMoment_;
    StoreWaitObserver waitObserver_;
    struct TakenNumbers {
        std::int64_t from = 0;
        std::int64_t dataVersion = -1;
        std::int64_t changes = -1;
    } taken_;
    std::recursive_mutex mutex_;
};

}  // namespace vantel
