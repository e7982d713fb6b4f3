#pragma once

#include "readers/simulated/card_image.h"
#include "readers/simulated/virtual_card_folder.h"
#include "store/card_claims.h"
#include "tests/support/database_reads.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantel::testing {

// Every virtual card decoded from its bytes, by rules written out here from the card layout,
// and held against the register: whether the card in the operator's hand and the register
// tell the same story.

// A profile as its cards carry it.
struct CensusProfile {
    std::int32_t id;
    int sector;
    QByteArray keyA;  // 12 hex digits
    QByteArray keyB;
    bool numbered;  // cards carry a number (not known by their serial)
};

// A profile's credential on a card: its trailer is in the sector, and its number block.
struct Credential {
    std::int32_t profileId;
    std::optional<std::int64_t> number;  // a number block with a sound check byte
    bool master;                         // "MASTER" in the number block
    // A numbered profile's trailer over a cleared number block, or a master card's number block
    // over cleared master data: an erase cut off after its first write. Its row may still be
    // there or not, as the dialog reported.
    bool voided = false;
};

struct CensusCard {
    QString name;
    std::int64_t serial = 0;
    std::vector<Credential> credentials;
    // Numbers of 4096 or more that the card carries as a credential: in the number blocks of
    // numbered profiles' sectors, and of master cards. (A sector in the transport state may hold
    // a number left by a write cut off, or by an erase that leaves the number block; it opens
    // no door. Such a number stays claimed while it may be on the card.)
    std::map<int, std::int64_t> numbers;
    // The same for every sector of the profiles, whoever's trailer it has.
    std::map<int, std::int64_t> rawNumbers;
    // A write cut off in the sector may or may not have taken: it is in the transport state,
    // or a numbered profile's with its number block cleared (an erase cut off).
    bool cutOffAt(int sector) const { return cutOff.count(sector) != 0; }
    std::set<int> cutOff;
};

inline QByteArray CensusHex(const TReaderLibrary::Block& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()), 16).toHex().toUpper();
}

// The number a number block holds when its check byte is sound.
inline std::optional<std::int64_t> CensusNumber(const TReaderLibrary::Block& b) {
    if ((b[0] ^ b[1] ^ b[2] ^ b[3]) != b[4]) {
        return std::nullopt;
    }
    return std::int64_t{b[0]} | std::int64_t{b[1]} << 8 | std::int64_t{b[2]} << 16 |
           std::int64_t{b[3]} << 24;
}

inline std::vector<CensusCard> TakeCensus(const TVirtualCardFolder& folder,
                                          const std::vector<CensusProfile>& profiles) {
    std::vector<CensusCard> census;
    const QByteArray transportTrailer = "FFFFFFFFFFFFFF078069FFFFFFFFFFFF";
    for (const QString& name : folder.CardNames()) {
        const auto image = folder.LoadCard(name);
        if (!image) {
            continue;
        }
        CensusCard card;
        card.name = name;
        const std::vector<std::uint8_t> uid = image->Uid();
        for (std::size_t i = 0; i < uid.size(); ++i) {
            card.serial |= std::int64_t{uid[i]} << (8 * i);
        }
        std::set<int> sectors;
        for (const CensusProfile& p : profiles) {
            sectors.insert(p.sector);
        }
        for (const int sector : sectors) {
            const auto number = image->ReadBlock(4 * sector);
            const auto masterData = image->ReadBlock(4 * sector + 1);
            const QByteArray trailer = CensusHex(image->ReadBlock(4 * sector + 3));
            // A master card: "MASTER" after its number and master data with a sound check.
            // An erase for a profile known by serials leaves the number block as it was.
            std::uint8_t masterCheck = 0xA5;
            for (int i = 0; i < 15; ++i) {
                masterCheck ^= masterData[static_cast<std::size_t>(i)];
            }
            const bool masterBlock = CensusHex(number).endsWith("4D4153544552");
            const bool master = masterBlock && masterCheck == masterData[15];
            const bool transport = trailer == transportTrailer;
            bool numberedHere = false;
            if (transport) {
                card.cutOff.insert(sector);
            }
            for (const CensusProfile& p : profiles) {
                if (p.sector == sector && trailer == p.keyA + "78778869" + p.keyB) {
                    // Its number block cleared, or a master card's data cleared under it.
                    const bool voided = (p.numbered && CensusHex(number) == QByteArray(32, '0')) ||
                                        (masterBlock && !master);
                    card.credentials.push_back({p.id, CensusNumber(number), master, voided});
                    if (voided) {
                        card.cutOff.insert(sector);
                    }
                    numberedHere = p.numbered || master;
                }
            }
            const auto n = CensusNumber(number);
            if (n && *n >= 4096) {
                card.rawNumbers[sector] = *n;
                if (numberedHere) {
                    card.numbers[sector] = *n;
                }
            }
        }
        census.push_back(card);
    }
    return census;
}

// What does not agree between the cards and the register; empty when everything does.
// unboundClaimsAllowed: a crash may leave a claim that names no card. toCheck: serials of cards
// the operator was told not to hand out before they are checked (a write not proven); their
// rows, credentials and the claims bound to them may disagree, but their numbers still count.
inline QStringList RegisterDisagreements(const std::vector<CensusCard>& census,
                                         const std::vector<CardRow>& rows,
                                         const std::vector<TCardClaim>& claims,
                                         const std::vector<CensusProfile>& profiles,
                                         const std::set<std::int64_t>& customNumbers,
                                         bool unboundClaimsAllowed,
                                         const std::set<std::int64_t>& toCheck = {}) {
    QStringList faults;
    const auto profile = [&](std::int64_t id) -> const CensusProfile* {
        for (const CensusProfile& p : profiles) {
            if (p.id == id) {
                return &p;
            }
        }
        return nullptr;
    };
    const auto cardOf = [&](std::int64_t serial) -> const CensusCard* {
        for (const CensusCard& c : census) {
            if (c.serial == serial) {
                return &c;
            }
        }
        return nullptr;
    };
    // A master card is registered with its number, whatever its profile.
    const auto matches = [&](const CardRow& r, const CensusCard& c, const Credential& cr) {
        const CensusProfile* p = profile(cr.profileId);
        if (p == nullptr || r.serial != c.serial || r.profileId != cr.profileId) {
            return false;
        }
        return cr.voided ||
               (r.master == (cr.master ? 1 : 0) &&
                r.cardNumber == (p->numbered || cr.master ? cr.number.value_or(-1) : 0));
    };
    const auto hasRow = [&](const CensusCard& c, const Credential& cr) {
        for (const CardRow& r : rows) {
            if (matches(r, c, cr)) {
                return true;
            }
        }
        return false;
    };
    const auto claimed = [&](std::int64_t number, std::int64_t serial) {
        for (const TCardClaim& claim : claims) {
            if (claim.CardNumber == number &&
                (!claim.Serial ? unboundClaimsAllowed : *claim.Serial == serial)) {
                return true;
            }
        }
        return false;
    };
    const auto name = [](const CensusCard& c) {
        return c.name + QStringLiteral(" (0x%1)").arg(c.serial, 0, 16);
    };

    // Every row is a credential the card carries, with its number and kind.
    for (const CardRow& r : rows) {
        const CensusCard* c = cardOf(r.serial);
        bool carried = false;
        if (c != nullptr) {
            for (const Credential& cr : c->credentials) {
                carried = carried || matches(r, *c, cr);
            }
        }
        if (!carried && toCheck.count(r.serial) == 0) {
            faults << QStringLiteral(
                          "row of profile %1, number %2, serial 0x%3 names no such "
                          "credential on a card")
                          .arg(r.profileId)
                          .arg(r.cardNumber)
                          .arg(r.serial, 0, 16);
        }
    }
    // Every credential has its row, unless a move was cut off (the same number in two sectors,
    // the row under one of them) or its number is claimed for this card (written, not yet
    // registered).
    for (const CensusCard& c : census) {
        for (const Credential& cr : c.credentials) {
            if (cr.voided || hasRow(c, cr) || toCheck.count(c.serial) != 0) {
                continue;
            }
            bool excused = cr.number && claimed(*cr.number, c.serial);
            // The operator's own number on two cards: once the register lost one card's row
            // (a restore), the card check does not register the number a second time.
            for (const CardRow& r : rows) {
                excused = excused || (cr.number && customNumbers.count(*cr.number) != 0 &&
                                      r.serial != c.serial && r.cardNumber == *cr.number);
            }
            for (const Credential& other : c.credentials) {
                excused = excused ||
                          (&other != &cr && other.number && cr.number &&
                           *other.number == *cr.number && *cr.number >= 4096 && hasRow(c, other));
            }
            if (!excused) {
                faults << name(c) + QStringLiteral(" carries profile %1 (number %2%3) with no row")
                                        .arg(cr.profileId)
                                        .arg(cr.number.value_or(-1))
                                        .arg(cr.master ? QStringLiteral(", master") : QString());
            }
        }
    }
    // A claim bound to a card is on it, or a write cut off in that sector may or may not have
    // left the number there.
    for (const TCardClaim& claim : claims) {
        if (!claim.Serial) {
            if (!unboundClaimsAllowed) {
                faults << QStringLiteral("claim %1 names no card").arg(claim.CardNumber);
            }
            continue;
        }
        const CensusCard* c = cardOf(*claim.Serial);
        const int sector = claim.Sector.value_or(-1);
        const bool on = c != nullptr && c->rawNumbers.count(sector) != 0 &&
                        c->rawNumbers.at(sector) == claim.CardNumber;
        if (!on && !(c != nullptr && c->cutOffAt(sector)) && toCheck.count(*claim.Serial) == 0) {
            faults << QStringLiteral(
                          "claim %1 is bound to 0x%2, sector %3, which does not "
                          "carry it")
                          .arg(claim.CardNumber)
                          .arg(*claim.Serial, 0, 16)
                          .arg(sector);
        }
    }
    // No number is on two cards, but for the operator's own.
    std::map<std::int64_t, QStringList> holders;
    for (const CensusCard& c : census) {
        std::set<std::int64_t> own;
        for (const auto& [sector, number] : c.numbers) {
            own.insert(number);
        }
        for (const std::int64_t n : own) {
            holders[n] << name(c);
        }
    }
    for (const auto& [number, cards] : holders) {
        if (cards.size() > 1 && customNumbers.count(number) == 0) {
            faults << QStringLiteral("number %1 is on %2").arg(number).arg(cards.join(", "));
        }
    }
    return faults;
}

}  // namespace vantel::testing
