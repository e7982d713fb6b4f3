// The card register's writes that keep card numbers claimed while their cards are written.

#include "store/card_register.h"
#include "store/card_insert.h"
#include "store/card_numbers.h"
#include "store/station_mark.h"
#include "store/store_error.h"
#include "store/store_session.h"

#include <algorithm>
#include <map>

namespace vantel {
namespace {

// The claim of a number becomes the card's row for that sector: an unbound claim, or one
// bound to this card there. The same number claimed in another sector of the card stays.
constexpr char kDropOwnClaim[] =
    "DELETE FROM CardClaims WHERE CARD_NUM = ?1 AND (SERIAL IS NULL OR (SERIAL = ?2 AND "
    "SECTOR = ?3))";
// The same, and every other claim bound to the card's sector, in one statement, when nobody
// keeps count of what it frees.
constexpr char kDropClaimsOfRow[] =
    "DELETE FROM CardClaims WHERE (CARD_NUM = ?1 AND SERIAL IS NULL) OR (SERIAL = ?2 AND "
    "SECTOR = ?3)";

// Deletes the claims a statement names by number (?1), card (?2) and sector (?3).
void DropClaims(StoreConnection& db, const char* sql, std::int64_t number, std::int64_t serial,
                std::uint8_t sector) {
    StoreStatement(db, sql)
        .Bind(1, Card32(number))
        .Bind(2, serial)
        .Bind(3, std::int64_t{sector})
        .Execute();
}

// Gives back a claim no card got; true when there was one and the caller keeps count.
bool DropUnboundClaim(StoreConnection& db, std::int64_t number, bool known = true) {
    StoreStatement(db, "DELETE FROM CardClaims WHERE CARD_NUM = ?1 AND SERIAL IS NULL")
        .Bind(1, Card32(number))
        .Execute();
    return known && db.Changes() > 0;  // a server would answer the count in a round trip
}

// A card is registered only under a profile that is there until the registration commits: a
// profile deleted by another station while a dialog was open refuses the card.
void HoldProfile(StoreConnection& db, std::int32_t profileId) {
    if (!db.HoldProfile(profileId)) {
        throw StoreError(StoreFailure::ProfileGone, ProfileGoneOperatorText(),
                         QStringLiteral("Profile %1 is not in the register").arg(profileId));
    }
}

// A registration's outcome as a write's answer.
StoreWrite Answer(const TRegisterResult& result) {
    return result.Committed ? StoreWrite() : StoreWrite(*result.Failure);
}

}  // namespace

std::int64_t TCardRegister::InsertClaim(StoreConnection& db) {
    const std::int64_t number = NextFreeNumber();
    StoreStatement(db, "INSERT INTO CardClaims (CARD_NUM, CLAIM_DATE, STATION) VALUES (?1, ?2, ?3)")
        .Bind(1, number)
        .Bind(2, session_.NowText())
        .Bind(3, session_.Station().Host)
        .Execute();
    return number;
}

void TCardRegister::SendNextClaim(StoreStatement& claim) {
    claim.Bind(1, session_.NowText()).Bind(2, session_.Station().Host).Send();
}

std::int64_t TCardRegister::ReleaseBoundClaims(StoreConnection& db, std::int64_t serial,
                                               std::uint8_t sector, std::int64_t keep, bool known) {
    // Unless somebody keeps count, the delete goes alone: no result to wait for on a server.
    std::int64_t lowest = kNoneFreed;
    if (known) {
        StoreStatement q(db,
                         "SELECT Min(CARD_NUM) FROM CardClaims WHERE SERIAL = ?1 AND SECTOR = ?2 "
                         "AND CARD_NUM <> ?3");
        q.Bind(1, serial).Bind(2, std::int64_t{sector}).Bind(3, Card32(keep));
        if (!q.Step() || q.IsNull(0)) {
            return kNoneFreed;
        }
        lowest = q.Int(0);
    }
    StoreStatement(db,
                   "DELETE FROM CardClaims WHERE SERIAL = ?1 AND SECTOR = ?2 AND CARD_NUM <> ?3")
        .Bind(1, serial)
        .Bind(2, std::int64_t{sector})
        .Bind(3, Card32(keep))
        .Execute();
    return lowest;
}

StoreWriteOf<std::int64_t> TCardRegister::ClaimCardNumber() {
    const auto lock = session_.Lock();
    if (!session_.HasClaims()) {
        return StoreError(QStringLiteral("The database cannot keep card number claims"));
    }
    std::int64_t number = 0;
    const StoreWrite written = session_.TryWrite([&](StoreConnection& db, bool) {
        number = InsertClaim(db);
        return kNoneFreed;
    });
    if (!written) {
        return *written.Failure();
    }
    return number;
}

StoreWrite TCardRegister::ReleaseCardClaim(std::int64_t number) {
    return session_.TryWrite([&](StoreConnection& db, bool) {
        return session_.HasClaims() && DropUnboundClaim(db, number) ? Card32(number) : kNoneFreed;
    });
}

StoreWrite TCardRegister::ReleaseClaimOfCard(std::int64_t number, std::int64_t serial,
                                             std::uint8_t sector, const TJournalEntry& journal) {
    const auto lock = session_.Lock();
    StoreWrite written = session_.TryWrite([&](StoreConnection& db, bool) {
        journal_.InsertRow(db, journal);
        if (!session_.HasClaims()) {
            return kNoneFreed;
        }
        StoreStatement(db,
                       "DELETE FROM CardClaims WHERE CARD_NUM = ?1 AND SERIAL = ?2 AND "
                       "SECTOR = ?3")
            .Bind(1, Card32(number))
            .Bind(2, serial)
            .Bind(3, std::int64_t{sector})
            .Execute();
        return Card32(number);
    });
    if (written) {
        session_.JournalMade();
    }
    return written;
}

StoreWrite TCardRegister::BindCardClaim(std::int64_t number, std::int64_t serial,
                                        std::uint8_t sector) {
    return session_.TryWrite([&](StoreConnection& db, bool) {
        StoreStatement(db,
                       "UPDATE CardClaims SET SERIAL = ?2, SECTOR = ?3 "
                       "WHERE CARD_NUM = ?1 AND SERIAL IS NULL")
            .Bind(1, Card32(number))
            .Bind(2, serial)
            .Bind(3, std::int64_t{sector})
            .Execute();
        return kNoneFreed;
    });
}

StoreWrite TCardRegister::ClaimForCard(std::int64_t number, std::int64_t serial,
                                       std::uint8_t sector) {
    if (Card32(number) < kFirstCardNumber) {
        return {};  // never handed out: nothing to keep from other cards
    }
    return session_.TryWrite([&](StoreConnection& db, bool known) {
        const std::int64_t freed = ReleaseBoundClaims(db, serial, sector, number, known);
        // An unbound claim of this number is bound to the card; a claim bound elsewhere
        // stays, and the card gets a claim of its own for this sector.
        StoreStatement(db,
                       "UPDATE CardClaims SET SERIAL = ?2, SECTOR = ?3 "
                       "WHERE CARD_NUM = ?1 AND SERIAL IS NULL")
            .Bind(1, Card32(number))
            .Bind(2, serial)
            .Bind(3, std::int64_t{sector})
            .Execute();
        if (db.Changes() == 0) {
            StoreStatement(db,
                           "INSERT INTO CardClaims (CARD_NUM, SERIAL, SECTOR, CLAIM_DATE, STATION) "
                           "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT DO NOTHING")
                .Bind(1, Card32(number))
                .Bind(2, serial)
                .Bind(3, std::int64_t{sector})
                .Bind(4, session_.NowText())
                .Bind(5, session_.Station().Host)
                .Execute();
        }
        return freed;
    });
}

std::vector<TCardClaim> TCardRegister::CardClaims() {
    const auto lock = session_.Lock();
    return ReadClaims(true);
}

std::vector<TCardClaim> TCardRegister::ReadClaims(bool withRetired) {
    std::vector<TCardClaim> claims;
    if (!session_.HasClaims()) {
        return claims;
    }
    StoreStatement q(session_.Connection(),
                     withRetired || !session_.ClaimsRetire()
                         ? "SELECT CARD_NUM, SERIAL, SECTOR, CLAIM_DATE, STATION FROM CardClaims "
                           "ORDER BY CARD_NUM, SECTOR"
                         : "SELECT CARD_NUM, SERIAL, SECTOR, CLAIM_DATE, STATION FROM CardClaims "
                           "WHERE RETIRED IS NULL ORDER BY CARD_NUM, SECTOR");
    while (q.Step()) {
        TCardClaim claim;
        claim.CardNumber = q.Int(0);
        if (!q.IsNull(1)) {
            claim.Serial = q.Int(1);
        }
        if (!q.IsNull(2) && q.Int(2) >= 0) {
            claim.Sector = static_cast<std::uint8_t>(q.Int(2));
        }
        claim.Date = QString::fromUtf8(q.Text(3));
        claim.Station = QString::fromUtf8(q.Text(4));
        claims.push_back(std::move(claim));
    }
    return claims;
}

std::vector<TCardClaim> TCardRegister::LeftCardClaims() {
    const auto lock = session_.Lock();
    std::vector<TCardClaim> claims = ReadClaims(false);
    if (!session_.IsShared()) {
        return claims;
    }
    // An unbound claim of a running station is a card being written there right now.
    std::map<QString, bool> running{{session_.Station().Host, !session_.StationAlone()}};
    const auto stationRunning = [&](const QString& station) {
        const auto [known, added] = running.try_emplace(station, false);
        if (added) {
            known->second = StationRunning(session_.Connection(), station);
        }
        return known->second;
    };
    std::erase_if(claims, [&](const TCardClaim& claim) {
        return !claim.Serial && stationRunning(claim.Station);
    });
    return claims;
}

bool TCardRegister::CanRetireClaims() const {
    return session_.ClaimsRetire();
}

StoreWrite TCardRegister::RetireUnboundClaims(const std::vector<std::int64_t>& numbers) {
    const auto lock = session_.Lock();
    if (!session_.ClaimsRetire()) {
        return StoreError(QStringLiteral("The register cannot retire claims"));
    }
    StoreWrite written = session_.TryWrite([&](StoreConnection& db, bool) {
        for (const std::int64_t number : numbers) {
            // A claim bound to a card may be on it: only the card check gives that one up.
            StoreStatement(db,
                           "UPDATE CardClaims SET RETIRED = ?2 WHERE CARD_NUM = ?1 AND SERIAL IS "
                           "NULL AND RETIRED IS NULL")
                .Bind(1, Card32(number))
                .Bind(2, session_.NowText())
                .Execute();
            if (db.Changes() > 0) {
                journal_.InsertRow(
                    db, {.Operation = TJournalOperation::ClaimRetired,
                         .CardNumber = Card32(number),
                         .Result = QStringLiteral("Номер выдан для записи карты, которая не была "
                                                  "внесена в БД; он остается занятым и больше не "
                                                  "напоминается при запуске.")});
            }
        }
        return kNoneFreed;
    });
    if (written) {
        session_.JournalMade();
    }
    return written;
}

std::vector<TRegisteredCard> TCardRegister::CardsOfSerial(std::int64_t serial) {
    const auto lock = session_.Lock();
    std::vector<TRegisteredCard> cards;
    StoreStatement q(
        session_.Connection(),
        "SELECT PROF_ID, MASTER, CARD_NUM FROM Cards WHERE SERIAL = ?1 ORDER BY ID_CARD");
    q.Bind(1, serial);
    while (q.Step()) {
        cards.push_back({static_cast<std::int32_t>(q.Int(0)), static_cast<std::int32_t>(q.Int(1)),
                         q.Int(2) & 0xFFFFFFFF});
    }
    return cards;
}

TRegisterResult TCardRegister::RegisterCard(bool claimNext, const TJournalEntry& journal,
                                            const CardsWrite& write) {
    // The card's row, its journal row and the next claim carry one moment, read once.
    const TStoreSession::Moment moment(session_);
    TRegisterResult result;
    std::optional<StoreStatement> sentClaim;
    const StoreWrite written = session_.TryWrite([&](StoreConnection& db, bool known) {
        const std::int64_t freed = write(db, known);
        journal_.InsertRow(db, journal);
        if (claimNext && session_.HasClaims()) {
            if (const char* claim = db.ClaimNextStatement()) {
                SendNextClaim(sentClaim.emplace(db, claim));
            } else {
                result.NextClaim = InsertClaim(db);
            }
        }
        return freed;
    });
    if (!written) {
        result.NextClaim.reset();
        result.Failure = written.Failure();
        return result;
    }
    result.Committed = true;
    session_.JournalMade();
    if (sentClaim) {
        // The card's row is committed whatever comes of its successor's claim.
        try {
            result.NextClaim = sentClaim->Step() ? sentClaim->Int(0) : ClaimCardNumber().Optional();
        } catch (const StoreError&) {
        }
    }
    return result;
}

void TCardRegister::InsertRow(StoreConnection& db, const TWrittenCard& card) {
    StoreStatement(db, kInsertCard)
        .Bind(1, std::int64_t{card.ProfileId})
        .Bind(2, session_.NowText())
        .Bind(3, card.Serial)
        .Bind(4, Card32(card.CardNumber))
        .Bind(5, std::int64_t{card.Master})
        .Execute();
}

TRegisterResult TCardRegister::RegisterWrittenCard(const TWrittenCard& card,
                                                   std::optional<std::int64_t> release,
                                                   bool claimNext, const TJournalEntry& journal) {
    const auto lock = session_.Lock();
    return RegisterCard(claimNext, journal, [&](StoreConnection& db, bool known) {
        HoldProfile(db, card.ProfileId);
        InsertRow(db, card);
        std::int64_t freed = kNoneFreed;
        if (session_.HasClaims()) {
            if (card.NumberWritten && known) {
                DropClaims(db, kDropOwnClaim, card.CardNumber, card.Serial, card.Sector);
                freed = ReleaseBoundClaims(db, card.Serial, card.Sector, card.CardNumber, true);
            } else if (card.NumberWritten) {
                DropClaims(db, kDropClaimsOfRow, card.CardNumber, card.Serial, card.Sector);
            }
            if (release && Card32(*release) != Card32(card.CardNumber) &&
                DropUnboundClaim(db, *release, known)) {
                freed = std::min(freed, Card32(*release));
            }
        }
        return freed;
    });
}

StoreWrite TCardRegister::RegisterErasedCard(std::int64_t serial, std::int32_t profileId,
                                             std::uint8_t sector, bool numberCleared,
                                             const TJournalEntry& journal) {
    const auto lock = session_.Lock();
    const TRegisterResult result =
        RegisterCard(false, journal, [&](StoreConnection& db, bool known) {
            std::int64_t freed = known ? LowestNumberOfSerial(db, serial) : kNoneFreed;
            StoreStatement(db, "DELETE FROM Cards WHERE SERIAL = ?1 AND PROF_ID = ?2")
                .Bind(1, serial)
                .Bind(2, std::int64_t{profileId})
                .Execute();
            if (session_.HasClaims() && numberCleared) {
                freed = std::min(freed, ReleaseBoundClaims(db, serial, sector, -1, known));
            }
            return freed;
        });
    return Answer(result);
}

StoreWrite TCardRegister::RemoveCardRow(std::int64_t serial, std::int32_t profileId,
                                        std::int32_t master, std::int64_t cardNumber,
                                        const TJournalEntry& journal) {
    const auto lock = session_.Lock();
    const TRegisterResult result = RegisterCard(false, journal, [&](StoreConnection& db, bool) {
        StoreStatement(db,
                       "DELETE FROM Cards WHERE SERIAL = ?1 AND PROF_ID = ?2 AND MASTER = ?3 AND "
                       "(CARD_NUM & 4294967295) = ?4")
            .Bind(1, serial)
            .Bind(2, std::int64_t{profileId})
            .Bind(3, std::int64_t{master})
            .Bind(4, Card32(cardNumber))
            .Execute();
        return Card32(cardNumber);
    });
    return Answer(result);
}

TRegisterResult TCardRegister::RegisterMovedCard(const TMovedCard& card, bool claimNext,
                                                 const TJournalEntry& journal) {
    const auto lock = session_.Lock();
    return RegisterCard(claimNext, journal, [&](StoreConnection& db, bool known) {
        HoldProfile(db, card.TargetProfileId);
        std::int64_t freed = known ? LowestNumberOfSerial(db, card.Serial) : kNoneFreed;
        StoreStatement(db,
                       "UPDATE Cards SET CARD_NUM = ?1, PROF_ID = ?2, CARD_DATE = ?3, "
                       "MASTER = 0 WHERE SERIAL = ?4 AND PROF_ID = ?5")
            .Bind(1, Card32(card.CardNumber))
            .Bind(2, std::int64_t{card.TargetProfileId})
            .Bind(3, session_.NowText())
            .Bind(4, card.Serial)
            .Bind(5, std::int64_t{card.SourceProfileId})
            .Execute();
        // A card the register never knew still carries a credential now: it gets a row.
        if (db.Changes() == 0) {
            InsertRow(db, {.ProfileId = card.TargetProfileId,
                           .Master = 0,
                           .Serial = card.Serial,
                           .CardNumber = card.CardNumber,
                           .Sector = card.TargetSector,
                           .NumberWritten = false});
        }
        if (session_.HasClaims()) {
            if (card.Claimed) {
                // The row takes the number, unless the target knows cards by serial.
                DropClaims(db, kDropOwnClaim, *card.Claimed, card.Serial, card.TargetSector);
                if (Card32(card.CardNumber) != Card32(*card.Claimed)) {
                    freed = std::min(freed, Card32(*card.Claimed));
                }
            }
            if (card.SourceNumberCleared && card.SourceSector != card.TargetSector) {
                freed = std::min(freed,
                                 ReleaseBoundClaims(db, card.Serial, card.SourceSector, -1, known));
            }
            if (card.TargetNumber) {
                // A claim a cut-off move left for this number there is now the row's.
                if (card.CardNumber != 0 && Card32(card.CardNumber) == Card32(*card.TargetNumber)) {
                    DropClaims(db, kDropOwnClaim, *card.TargetNumber, card.Serial,
                               card.TargetSector);
                }
                freed = std::min(freed, ReleaseBoundClaims(db, card.Serial, card.TargetSector,
                                                           *card.TargetNumber, known));
            }
        }
        return freed;
    });
}

std::int64_t TCardRegister::NextCardNumber() {
    const auto lock = session_.Lock();
    return NextFreeNumber();
}

std::int64_t TCardRegister::NextFreeNumber() {
    StoreConnection& db = session_.Connection();
    const auto largestOf = [&db](const char* sql) -> std::int64_t {
        StoreStatement q(db, sql);
        return q.Step() ? q.Int(0) : 0;
    };
    std::int64_t largest = largestOf(kLargestCardNum);
    if (session_.HasClaims()) {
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
    const bool known = session_.TakenNumbersStillKnown(version);
    std::int64_t candidate = known ? session_.TakenFrom() : kFirstCardNumber;
    // Both lists ascend: the cards' numbers and the claimed ones, walked side by side.
    TakenNumberWalk cards(db, kCardNumsFrom, candidate);
    std::optional<TakenNumberWalk> claims;
    if (session_.HasClaims()) {
        claims.emplace(db, kClaimNumsFrom, candidate);
    }
    while (cards.Holds(candidate) || (claims && claims->Holds(candidate))) {
        ++candidate;
    }
    if (candidate > kLargestCardNumber) {
        throw StoreError(QStringLiteral("No free card number is left"));
    }
    session_.KnowTakenFrom(candidate, version);
    return candidate;
}

// The outward face of the register writes: a row as given, or a card's rows gone or changed,
// each in its own transaction, with no claim or journal row.
int TCardRegister::InsertCard(std::int32_t profileId, std::int32_t master, std::int64_t serial,
                              std::int64_t cardNumber) {
    const StoreWrite written = session_.TryWrite([&](StoreConnection& db, bool) {
        HoldProfile(db, profileId);
        InsertRow(db, {.ProfileId = profileId,
                       .Master = master,
                       .Serial = serial,
                       .CardNumber = cardNumber,
                       .Sector = 0,
                       .NumberWritten = false});
        return kNoneFreed;
    });
    return written ? 0 : -1;
}

bool TCardRegister::DeleteCardBySerial(std::int64_t serial) {
    return session_
        .TryWrite([&](StoreConnection& db, bool known) {
            const std::int64_t freed = known ? LowestNumberOfSerial(db, serial) : kNoneFreed;
            StoreStatement(db, "DELETE FROM Cards WHERE SERIAL = ?1").Bind(1, serial).Execute();
            return freed;
        })
        .Done();
}

bool TCardRegister::UpdateCard(std::int32_t profileId, std::int64_t serial,
                               std::int64_t cardNumber) {
    return session_
        .TryWrite([&](StoreConnection& db, bool known) {
            const std::int64_t freed = known ? LowestNumberOfSerial(db, serial) : kNoneFreed;
            StoreStatement(db,
                           "UPDATE Cards SET CARD_NUM = ?1, PROF_ID = ?2, CARD_DATE = ?3 WHERE "
                           "SERIAL = ?4")
                .Bind(1, Card32(cardNumber))
                .Bind(2, std::int64_t{profileId})
                .Bind(3, session_.NowText())
                .Bind(4, serial)
                .Execute();
            return freed;
        })
        .Done();
}

}  // namespace vantel
