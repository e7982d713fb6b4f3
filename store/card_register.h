#pragma once

#include "store/card_claims.h"
#include "store/card_journal.h"
#include "store/store_write.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantel {

class StoreConnection;
class StoreStatement;
class TStoreSession;

// The register of cards and of the numbers claimed for cards being written. It keeps a number
// on one card: a number is claimed before a card is written with it, the claim names the card
// once the card may carry it, and becomes the card's row when the card is registered. Reads
// throw StoreError; writes answer whether they were done.
class TCardRegister {
public:
    TCardRegister(TStoreSession& session, TCardJournal& journal)
        : session_(session), journal_(journal) {}

    // Next free card number, 4096 at least; numbers claimed for cards being written count as
    // taken. Throws on failure.
    std::int64_t NextCardNumber();
    // A row written as it is given, without claims or journal (0, or -1 when refused).
    [[nodiscard]] int InsertCard(std::int32_t profileId, std::int32_t master, std::int64_t serial,
                                 std::int64_t cardNumber);
    [[nodiscard]] bool DeleteCardBySerial(std::int64_t serial);
    [[nodiscard]] bool UpdateCard(std::int32_t profileId, std::int64_t serial,
                                  std::int64_t cardNumber);

    // Claims the next free card number for a card about to be written with it.
    StoreWriteOf<std::int64_t> ClaimCardNumber();
    // Gives back a claim no card got (it is bound to none).
    StoreWrite ReleaseCardClaim(std::int64_t number);
    // The number may now be on this card, in that sector's number block, while the card is not
    // registered: the claim stays, and says which card.
    StoreWrite BindCardClaim(std::int64_t number, std::int64_t serial, std::uint8_t sector);
    // The number block of the card's sector now holds this number, and the register does not
    // list it there (a card written but refused by the register, a move cut off once the
    // target was written): the number is claimed for that card and sector, and claims bound
    // there for other numbers go.
    StoreWrite ClaimForCard(std::int64_t number, std::int64_t serial, std::uint8_t sector);
    // Every claim, lowest number first; none in a file without claims. Throws.
    std::vector<TCardClaim> CardClaims();
    // The claims a start reports as left by an interrupted write. In a file, every claim. On a
    // shared register, every claim bound to a card, and the unbound ones of stations with no
    // program running; this station's own only when no other program of it was running at open.
    // Throws.
    std::vector<TCardClaim> LeftCardClaims();
    // Gives back a number claimed for a card and sector, once the card is seen not to carry it
    // there, with the journal's row for it.
    StoreWrite ReleaseClaimOfCard(std::int64_t number, std::int64_t serial, std::uint8_t sector,
                                  const TJournalEntry& journal);
    // Whether claims of no card can be retired: a shared register set up before retirement
    // cannot (its set-up script adds the column).
    bool CanRetireClaims() const;
    // The operator stops the start from reporting these claims of no card. Each stays, so its
    // number stays taken, and gets the journal's row; all in one transaction. A claim bound to
    // a card is left as it is.
    StoreWrite RetireUnboundClaims(const std::vector<std::int64_t>& numbers);

    // Restoring a copy in place of the register file fileName (a file only): the numbers the
    // file holds, in a card's row or a claim, that the copy lacks. None when there is no such
    // file. Throws StoreError when either cannot be read.
    TNumbersAfterCopy NumbersMissingFromCopy(const QString& fileName, const QString& copy);
    // Claims those numbers in the copy before it takes the file's place, so that no other card
    // gets them: a card's number bound to that card in its profile's sector (unbound when the
    // sector is unknown), a claim as it was, each number with the journal's row, all in one
    // transaction of the copy. What it claimed; refused, the copy is as it was.
    StoreWriteOf<TNumbersAfterCopy> CarryNumbersIntoCopy(const QString& fileName,
                                                         const QString& copy);

    // The card's rows, in the order they were made; throws StoreError when they cannot be read.
    std::vector<TRegisteredCard> CardsOfSerial(std::int64_t serial);

    // One transaction each, so that the card's rows, the claims and the journal always agree:
    // each also writes the journal's row for the outcome, and a failure leaves neither. A written
    // card gets its row: its number's claim becomes that row, claims bound to the same card
    // and sector for another number go (its number block now holds this one), `release` (a
    // claim of the caller's that no card got) is given back, and with claimNext the number
    // for the next card is claimed.
    TRegisterResult RegisterWrittenCard(const TWrittenCard& card,
                                        std::optional<std::int64_t> release, bool claimNext,
                                        const TJournalEntry& journal);
    // An erased card loses its rows of the erased profile (a card may carry other profiles'
    // credentials, in other sectors, which keep theirs), and with its number block cleared the
    // claims bound to it and that sector.
    StoreWrite RegisterErasedCard(std::int64_t serial, std::int32_t profileId, std::uint8_t sector,
                                  bool numberCleared, const TJournalEntry& journal);
    // One row of the card that tells of what its profile's sector held before it was written
    // anew; the card's other rows, and every claim, stay.
    StoreWrite RemoveCardRow(std::int64_t serial, std::int32_t profileId, std::int32_t master,
                             std::int64_t cardNumber, const TJournalEntry& journal);
    // A moved card's rows of the source profile follow it to the target profile, as an
    // ordinary card (a move leaves no master data); a card without one gets a row. Claims bound to
    // the sectors the move rewrote go.
    TRegisterResult RegisterMovedCard(const TMovedCard& card, bool claimNext,
                                      const TJournalEntry& journal);

private:
    using CardsWrite = std::function<std::int64_t(StoreConnection& db, bool known)>;
    // A register write in its own transaction, with its journal row and, when asked, the
    // claim of the next number in it.
    TRegisterResult RegisterCard(bool claimNext, const TJournalEntry& journal,
                                 const CardsWrite& write);
    // The card's row as given.
    void InsertRow(StoreConnection& db, const TWrittenCard& card);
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
    // The claims, lowest number first; the retired ones only when asked.
    std::vector<TCardClaim> ReadClaims(bool withRetired);

    TStoreSession& session_;
    TCardJournal& journal_;
};

}  // namespace vantel
