// The card register's writes that keep card numbers claimed while their cards are written.

#include "store/card_insert.h"
#include "store/card_numbers.h"
#include "store/profile_database.h"
#include "store/station_mark.h"
#include "store/store_error.h"

#include <QScopeGuard>
#include <algorithm>
#include <map>

namespace vantel {
namespace {

// The next number claimed where the register is, without a round trip for its maxima. No
// row when the top number is taken: the gaps are then walked here. The largest number is
// read as kLargestCardNum reads it, rows without a number left out.
constexpr char kClaimNextNumber[] =
    "INSERT INTO CardClaims (CARD_NUM, CLAIM_DATE, STATION) SELECT next.n, ?1, ?2 FROM (SELECT "
    "GREATEST(4096, (SELECT (CARD_NUM & 4294967295) FROM Cards WHERE (CARD_NUM & 4294967295) IS "
    "NOT NULL ORDER BY (CARD_NUM & 4294967295) DESC LIMIT 1) + 1, (SELECT Max(CARD_NUM) FROM "
    "CardClaims) + 1) AS n) AS next WHERE next.n <= 4294967295 RETURNING CARD_NUM";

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

}  // namespace

std::int64_t TProfileDatabase::InsertClaim(StoreConnection& db) {
    const std::int64_t number = NextFreeNumber();
    StoreStatement(db, "INSERT INTO CardClaims (CARD_NUM, CLAIM_DATE, STATION) VALUES (?1, ?2, ?3)")
        .Bind(1, number)
        .Bind(2, NowText())
        .Bind(3, station_.Host)
        .Execute();
    return number;
}

void TProfileDatabase::SendNextClaim(StoreStatement& claim) {
    claim.Bind(1, NowText()).Bind(2, station_.Host).Send();
}

std::int64_t TProfileDatabase::ReleaseBoundClaims(StoreConnection& db, std::int64_t serial,
                                                  std::uint8_t sector, std::int64_t keep,
                                                  bool known) {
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

std::int64_t TProfileDatabase::ClaimCardNumber() {
    std::lock_guard lock(mutex_);
    if (!claimsTable_) {
        throw StoreError(QStringLiteral("The database cannot keep card number claims"));
    }
    std::int64_t number = 0;
    WriteCards([&](StoreConnection& db, bool) {
        number = InsertClaim(db);
        return kNoneFreed;
    });
    return number;
}

bool TProfileDatabase::TryWriteCards(
    const std::function<std::int64_t(StoreConnection& db, bool known)>& write) {
    try {
        WriteCards(write);
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

bool TProfileDatabase::ReleaseCardClaim(std::int64_t number) {
    std::lock_guard lock(mutex_);
    return TryWriteCards([&](StoreConnection& db, bool) {
        return claimsTable_ && DropUnboundClaim(db, number) ? Card32(number) : kNoneFreed;
    });
}

bool TProfileDatabase::ReleaseClaimOfCard(std::int64_t number, std::int64_t serial,
                                          std::uint8_t sector, const TJournalEntry& journal) {
    std::lock_guard lock(mutex_);
    const bool written = TryWriteCards([&](StoreConnection& db, bool) {
        InsertJournalRow(db, journal);
        if (!claimsTable_) {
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
    journalTable_ = journalTable_ || written;
    return written;
}

bool TProfileDatabase::BindCardClaim(std::int64_t number, std::int64_t serial,
                                     std::uint8_t sector) {
    std::lock_guard lock(mutex_);
    return TryWriteCards([&](StoreConnection& db, bool) {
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

bool TProfileDatabase::ClaimForCard(std::int64_t number, std::int64_t serial, std::uint8_t sector) {
    std::lock_guard lock(mutex_);
    if (Card32(number) < kFirstCardNumber) {
        return true;  // never handed out: nothing to keep from other cards
    }
    return TryWriteCards([&](StoreConnection& db, bool known) {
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
                .Bind(4, NowText())
                .Bind(5, station_.Host)
                .Execute();
        }
        return freed;
    });
}

std::vector<TCardClaim> TProfileDatabase::CardClaims() {
    std::lock_guard lock(mutex_);
    return ReadClaims(true);
}

std::vector<TCardClaim> TProfileDatabase::ReadClaims(bool withRetired) {
    std::vector<TCardClaim> claims;
    if (!claimsTable_) {
        return claims;
    }
    StoreStatement q(connection(),
                     withRetired || !claimsRetirement_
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

std::vector<TCardClaim> TProfileDatabase::LeftCardClaims() {
    std::lock_guard lock(mutex_);
    std::vector<TCardClaim> claims = ReadClaims(false);
    if (!IsShared()) {
        return claims;
    }
    // An unbound claim of a running station is a card being written there right now.
    std::map<QString, bool> running{{station_.Host, !stationAlone_}};
    const auto stationRunning = [&](const QString& station) {
        const auto [known, added] = running.try_emplace(station, false);
        if (added) {
            known->second = StationRunning(connection(), station);
        }
        return known->second;
    };
    std::erase_if(claims, [&](const TCardClaim& claim) {
        return !claim.Serial && stationRunning(claim.Station);
    });
    return claims;
}

bool TProfileDatabase::CanRetireClaims() const {
    return claimsRetirement_;
}

bool TProfileDatabase::ClaimsHaveRetirement() {
    try {
        StoreStatement(connection(), kProbeClaimRetired).Step();
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

bool TProfileDatabase::RetireUnboundClaims(const std::vector<std::int64_t>& numbers) {
    std::lock_guard lock(mutex_);
    if (!claimsRetirement_) {
        return false;
    }
    const bool written = TryWriteCards([&](StoreConnection& db, bool) {
        for (const std::int64_t number : numbers) {
            // A claim bound to a card may be on it: only the card check gives that one up.
            StoreStatement(db,
                           "UPDATE CardClaims SET RETIRED = ?2 WHERE CARD_NUM = ?1 AND SERIAL IS "
                           "NULL AND RETIRED IS NULL")
                .Bind(1, Card32(number))
                .Bind(2, NowText())
                .Execute();
            if (db.Changes() > 0) {
                InsertJournalRow(
                    db, {.Operation = TJournalOperation::ClaimRetired,
                         .CardNumber = Card32(number),
                         .Result = QStringLiteral("Номер выдан для записи карты, которая не была "
                                                  "внесена в БД; он остается занятым и больше не "
                                                  "напоминается при запуске.")});
            }
        }
        return kNoneFreed;
    });
    journalTable_ = journalTable_ || written;
    return written;
}

std::vector<TRegisteredCard> TProfileDatabase::CardsOfSerial(std::int64_t serial) {
    std::lock_guard lock(mutex_);
    std::vector<TRegisteredCard> cards;
    StoreStatement q(
        connection(),
        "SELECT PROF_ID, MASTER, CARD_NUM FROM Cards WHERE SERIAL = ?1 ORDER BY ID_CARD");
    q.Bind(1, serial);
    while (q.Step()) {
        cards.push_back({static_cast<std::int32_t>(q.Int(0)), static_cast<std::int32_t>(q.Int(1)),
                         q.Int(2) & 0xFFFFFFFF});
    }
    return cards;
}

TRegisterResult TProfileDatabase::RegisterCard(
    bool claimNext, const TJournalEntry& journal,
    const std::function<std::int64_t(StoreConnection& db, bool known)>& write) {
    // The card's row, its journal row and the next claim carry one moment, read once.
    writeMoment_ = QDateTime::currentDateTime();
    const auto forget = qScopeGuard([this] { writeMoment_.reset(); });
    TRegisterResult result;
    std::optional<StoreStatement> sentClaim;
    try {
        WriteCards([&](StoreConnection& db, bool known) {
            const std::int64_t freed = write(db, known);
            InsertJournalRow(db, journal);
            if (claimNext && claimsTable_) {
                if (IsShared()) {
                    SendNextClaim(sentClaim.emplace(db, kClaimNextNumber));
                } else {
                    result.NextClaim = InsertClaim(db);
                }
            }
            return freed;
        });
        result.Committed = true;
        journalTable_ = true;
    } catch (const StoreError&) {
        result.NextClaim.reset();
        return result;
    }
    if (sentClaim) {
        // The card's row is committed whatever comes of its successor's claim.
        try {
            result.NextClaim = sentClaim->Step() ? sentClaim->Int(0) : ClaimCardNumber();
        } catch (const StoreError&) {
        }
    }
    return result;
}

TRegisterResult TProfileDatabase::RegisterWrittenCard(const TWrittenCard& card,
                                                      std::optional<std::int64_t> release,
                                                      bool claimNext,
                                                      const TJournalEntry& journal) {
    std::lock_guard lock(mutex_);
    const TRegisterResult result =
        RegisterCard(claimNext, journal, [&](StoreConnection& db, bool known) {
            StoreStatement(db, kInsertCard)
                .Bind(1, std::int64_t{card.ProfileId})
                .Bind(2, NowText())
                .Bind(3, card.Serial)
                .Bind(4, Card32(card.CardNumber))
                .Bind(5, std::int64_t{card.Master})
                .Execute();
            std::int64_t freed = kNoneFreed;
            if (claimsTable_) {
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
    return result;
}

bool TProfileDatabase::RegisterErasedCard(std::int64_t serial, std::int32_t profileId,
                                          std::uint8_t sector, bool numberCleared,
                                          const TJournalEntry& journal) {
    std::lock_guard lock(mutex_);
    return RegisterCard(
               false, journal,
               [&](StoreConnection& db, bool known) {
                   std::int64_t freed = known ? LowestNumberOfSerial(db, serial) : kNoneFreed;
                   StoreStatement(db, "DELETE FROM Cards WHERE SERIAL = ?1 AND PROF_ID = ?2")
                       .Bind(1, serial)
                       .Bind(2, std::int64_t{profileId})
                       .Execute();
                   if (claimsTable_ && numberCleared) {
                       freed = std::min(freed, ReleaseBoundClaims(db, serial, sector, -1, known));
                   }
                   return freed;
               })
        .Committed;
}

TRegisterResult TProfileDatabase::RegisterMovedCard(const TMovedCard& card, bool claimNext,
                                                    const TJournalEntry& journal) {
    std::lock_guard lock(mutex_);
    return RegisterCard(claimNext, journal, [&](StoreConnection& db, bool known) {
        std::int64_t freed = known ? LowestNumberOfSerial(db, card.Serial) : kNoneFreed;
        StoreStatement(db,
                       "UPDATE Cards SET CARD_NUM = ?1, PROF_ID = ?2, CARD_DATE = ?3, "
                       "MASTER = 0 WHERE SERIAL = ?4 AND PROF_ID = ?5")
            .Bind(1, Card32(card.CardNumber))
            .Bind(2, std::int64_t{card.TargetProfileId})
            .Bind(3, NowText())
            .Bind(4, card.Serial)
            .Bind(5, std::int64_t{card.SourceProfileId})
            .Execute();
        // A card the register never knew still carries a credential now: it gets a row.
        if (db.Changes() == 0) {
            StoreStatement(db, kInsertCard)
                .Bind(1, std::int64_t{card.TargetProfileId})
                .Bind(2, NowText())
                .Bind(3, card.Serial)
                .Bind(4, Card32(card.CardNumber))
                .Bind(5, std::int64_t{0})
                .Execute();
        }
        if (claimsTable_) {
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

}  // namespace vantel
