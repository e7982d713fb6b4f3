#pragma once

#include "store/card_claims.h"
#include "store/card_journal.h"
#include "store/key_data_form.h"
#include "store/operator_station.h"
#include "store/regional_settings.h"
#include "store/sec_profile_list.h"
#include "store/store_connection.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vantel {

class StoreNotifier;

// A profile whose sealed key data do not open; it is left out of the list.
struct TUnreadableProfile {
    std::int32_t id = 0;
    QString caption;
};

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
};

// The profile database: one connection shared by the user-interface thread and the card
// worker; each operation holds the lock for its whole length.
class TProfileDatabase {
public:
    // The station names its claims and journal rows; tests name other stations.
    TProfileDatabase(StoreSettings settings, StoreNotifier& notifier,
                     TOperatorStation station = ThisOperatorStation());
    ~TProfileDatabase();

    void SetRegionalSettings(const RegionalSettings& regional);
    const RegionalSettings& Regional() const { return regional_; }
    const StoreSettings& Settings() const { return settings_; }

    // Opens the given file, creating and setting it up when it does not exist; a new file
    // appears only complete. A PostgreSQL register is opened by its connection instead, the file
    // left alone. Throws StoreError on failure.
    void OpenProfileDatabase(const QString& fileName);
    // Whether the register is shared with other stations on a server.
    bool IsShared() const { return settings_.backend == StoreBackend::PostgreSql; }
    // Closes the connection, so that the file can be replaced; OpenProfileDatabase opens it again.
    void CloseProfileDatabase();
    bool IsOpen() const;
    QString DatabaseFileName() const { return fileName_; }

    // Both return the new profile's id (captions need not be unique, so callers find it by
    // that), or -1 after the failure message.
    std::int32_t AddProfile(const QString& caption, std::uint8_t sector, const QString& password,
                            std::uint64_t keyA, std::uint64_t keyB, std::int32_t prevProfileId,
                            std::uint8_t keyDataFlag, std::uint64_t prevKeyB,
                            std::int32_t useOrigCardId, std::int32_t isProtected);
    std::int32_t InsertProfile(const TSecProfile& profile);
    // Throws on a failed query or a key-data conversion failure, and ForeignKeyDataError for
    // key data sealed under another installation key; the list keeps what it got. A profile whose
    // sealed key data are damaged is left out, and named in damaged when that is given.
    bool LoadProfiles(TSecProfileList& list, std::vector<TUnreadableProfile>* damaged = nullptr);
    bool DeleteProfile(std::int32_t id);
    // Counts every change of the profiles on a shared register, whichever station made it, so
    // that a station sees another's before its next command; nullopt where no other station
    // writes (a file). Throws StoreError when it cannot be read.
    std::optional<std::int64_t> ProfilesVersion();

    // Next free card number, 4096 at least; numbers claimed for cards being written count as
    // taken. Throws on failure.
    std::int64_t NextCardNumber();
    int InsertCard(std::int32_t profileId, std::int32_t master, std::int64_t serial,
                   std::int64_t cardNumber);
    bool DeleteCardBySerial(std::int64_t serial);
    bool UpdateCard(std::int32_t profileId, std::int64_t serial, std::int64_t cardNumber);

    // Claims the next free card number for a card about to be written with it. Throws.
    std::int64_t ClaimCardNumber();
    // Gives back a claim no card got (it is bound to none). False on failure.
    bool ReleaseCardClaim(std::int64_t number);
    // The number may now be on this card, in that sector's number block, while the card is not
    // registered: the claim stays, and says which card. False on failure.
    bool BindCardClaim(std::int64_t number, std::int64_t serial, std::uint8_t sector);
    // The number block of the card's sector now holds this number, and the register does not
    // list it there (a card written but refused by the register, a move cut off once the
    // target was written): the number is claimed for that card and sector, and claims bound
    // there for other numbers go. False on failure.
    bool ClaimForCard(std::int64_t number, std::int64_t serial, std::uint8_t sector);
    // Every claim, lowest number first; none in a file without claims. Throws.
    std::vector<TCardClaim> CardClaims();
    // The claims a start reports as left by an interrupted write. In a file, every claim. On a
    // shared register, every claim bound to a card, and the unbound ones of stations with no
    // program running; this station's own only when no other program of it was running at open.
    // Throws.
    std::vector<TCardClaim> LeftCardClaims();
    // Gives back a number claimed for a card and sector, once the card is seen not to carry it
    // there, with the journal's row for it. False on failure (no message).
    bool ReleaseClaimOfCard(std::int64_t number, std::int64_t serial, std::uint8_t sector,
                            const TJournalEntry& journal);
    // Whether claims of no card can be retired: a shared register set up before retirement
    // cannot (its set-up script adds the column).
    bool CanRetireClaims() const;
    // The operator stops the start from reporting these claims of no card. Each stays, so its
    // number stays taken, and gets the journal's row; all in one transaction. A claim bound to
    // a card is left as it is. False on failure (no message).
    [[nodiscard]] bool RetireUnboundClaims(const std::vector<std::int64_t>& numbers);

    // Restoring a copy in place of the register file fileName (a file only): the numbers the
    // file holds, in a card's row or a claim, that the copy lacks. None when there is no such
    // file. Throws StoreError when either cannot be read.
    TNumbersAfterCopy NumbersMissingFromCopy(const QString& fileName, const QString& copy);
    // Claims those numbers in the copy before it takes the file's place, so that no other card
    // gets them: a card's number bound to that card in its profile's sector (unbound when the
    // sector is unknown), a claim as it was, each number with the journal's row, all in one
    // transaction of the copy. What it claimed, or nullopt on failure, the copy then as it was.
    [[nodiscard]] std::optional<TNumbersAfterCopy> CarryNumbersIntoCopy(const QString& fileName,
                                                                        const QString& copy);

    // The card's rows, in the order they were made; throws StoreError when they cannot be read.
    std::vector<TRegisteredCard> CardsOfSerial(std::int64_t serial);

    // One transaction each, so that the card's rows, the claims and the journal always agree:
    // each also writes the journal's row for the outcome, and a failure leaves neither. A written
    // card gets its row: its number's claim becomes that row, claims bound to the same card
    // and sector for another number go (its number block now holds this one), `release` (a
    // claim of the caller's that no card got) is given back, and with claimNext the number
    // for the next card is claimed. A failure changes nothing and shows InsertCard's message.
    TRegisterResult RegisterWrittenCard(const TWrittenCard& card,
                                        std::optional<std::int64_t> release, bool claimNext,
                                        const TJournalEntry& journal);
    // An erased card loses its rows of the erased profile (a card may carry other profiles'
    // credentials, in other sectors, which keep theirs), and with its number block cleared the
    // claims bound to it and that sector. False on failure (no message).
    bool RegisterErasedCard(std::int64_t serial, std::int32_t profileId, std::uint8_t sector,
                            bool numberCleared, const TJournalEntry& journal);
    // A moved card's rows of the source profile follow it to the target profile, as an
    // ordinary card (a move leaves no master data); a card without one gets a row. Claims bound to
    // the sectors the move rewrote go. No message on failure.
    TRegisterResult RegisterMovedCard(const TMovedCard& card, bool claimNext,
                                      const TJournalEntry& journal);

    // The journal's row of an outcome that changed no register row (a failed card, a card the
    // register refused, a read), on its own. A failure shows the journal's failure message.
    // A card that fails while it lies on the reader is tried on every pass of the worker: the
    // same outcome coming back within a second of the last is that same outcome, not a row.
    bool JournalCardOutcome(const TJournalEntry& entry);
    // Every journal row of the card, newest first; none in a file without a journal. Throws.
    std::vector<TJournalRow> CardHistory(std::int64_t serial);
    // Every journal row, oldest first, one at a time under the lock. Throws.
    void ForEachJournalRow(const std::function<void(const TJournalRow&)>& fn);

    // Runs a read-only query for the list views under the connection's lock.
    template <typename Fn>
    void WithConnection(Fn&& fn) {
        std::lock_guard lock(mutex_);
        fn(connection());
    }

    // The raw connection, for tests that need to make SQLite fail on purpose.
    StoreConnection& connection();

private:
    void CreateDatabaseFile(const QString& fileName);
    // Connects to the shared register, checks its tables and, when it has no profile yet,
    // writes the built-in ones.
    void OpenSharedRegister();
    // The built-in profiles of a new register; false when one could not be written.
    bool AddBuiltInProfiles();
    // On a shared register, writes of the profiles and the card numbers take turns across
    // stations; called first in the writing transaction.
    void TakeWriteTurn(StoreConnection& db);
    // How new key data are written: sealed on a register that leaves the station.
    KeyDataForm NewKeyDataForm() const;
    std::int32_t NextProfileId();
    // dataVersion: the connection's data version when the caller has just read it.
    bool TakenNumbersStillKnown(std::optional<std::int64_t> dataVersion = std::nullopt);
    void KeepTakenNumbersKnown(std::int64_t lowestFreed);
    // One write to the cards in its own transaction, after which the numbers known to be taken
    // stay known. write(db, known) returns the lowest number it may have freed (when known).
    void WriteCards(const std::function<std::int64_t(StoreConnection& db, bool known)>& write);
    // The same, false on failure instead of throwing.
    bool TryWriteCards(const std::function<std::int64_t(StoreConnection& db, bool known)>& write);
    // A register write in its own transaction, claiming the next number in it when asked.
    // The journal's row goes into the same transaction.
    TRegisterResult RegisterCard(
        bool claimNext, const TJournalEntry& journal,
        const std::function<std::int64_t(StoreConnection& db, bool known)>& write);
    // The lowest free number under the lock, claims counted.
    std::int64_t NextFreeNumber();
    std::int64_t InsertClaim(StoreConnection& db);
    // On a server: the claim of the next number, computed there, its number read with Step once
    // the write committed (no row when the top number is taken and gaps must be walked).
    void SendNextClaim(StoreStatement& claim);
    // Releases the claims bound to the card and sector for numbers other than keep; returns
    // the lowest released when the caller keeps the taken numbers known, else kNoneFreed.
    std::int64_t ReleaseBoundClaims(StoreConnection& db, std::int64_t serial, std::uint8_t sector,
                                    std::int64_t keep, bool known);
    // The journal's row, in the caller's transaction.
    void InsertJournalRow(StoreConnection& db, const TJournalEntry& entry);
    void EnsureIndexes();
    // Whether the claims table has the retirement column.
    bool ClaimsHaveRetirement();
    // The claims, lowest number first; the retired ones only when asked.
    std::vector<TCardClaim> ReadClaims(bool withRetired);
    // The moment a write gives its rows: a registration's rows all carry the one it began at.
    QDateTime Now() const;
    QString NowText() const;

    StoreSettings settings_;
    StoreNotifier& notifier_;
    RegionalSettings regional_;
    QString fileName_;
    std::unique_ptr<StoreConnection> db_;
    bool claimsTable_ = false;
    bool claimsRetirement_ = false;  // the claims table can mark a claim retired
    bool journalTable_ = false;
    // On a shared register: no other program of this station was running at open.
    bool stationAlone_ = false;
    const TOperatorStation station_;  // who and where, as every journal row names them
    // The last outcome journaled on its own, and when it last came.
    struct RepeatedOutcome {
        TJournalEntry entry;
        std::chrono::steady_clock::time_point seen;
    };
    std::optional<RepeatedOutcome> lastAlone_;
    std::optional<QDateTime> writeMoment_;  // while a registration writes
    // Card numbers from 4096 up to `from` are all taken, as long as no other connection has
    // written since (data version) and this one has made no change it did not account for.
    struct TakenNumbers {
        std::int64_t from = 0;
        std::int64_t dataVersion = -1;
        std::int64_t changes = -1;
    } taken_;
    std::recursive_mutex mutex_;
};

}  // namespace vantel
