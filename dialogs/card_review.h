#pragma once

#include "card/card_check.h"
#include "store/card_claims.h"
#include "store/sec_profile.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantel {

// A change of the register that makes it agree with the card the check found, where what is
// right is clear. It asks the password of every profile it names.
struct TCardRepair {
    enum class Kind {
        AddRow,          // the card carries a credential the register does not list
        RemoveRow,       // the register lists a credential whose sector is in the transport state
        RemoveStaleRow,  // a row of what the profile's sector held before it was written anew
        MoveRow,         // a move that wrote the target and cleared the source, registered under
                         // the source
        ReleaseClaim,    // a number claimed for the card in a sector that does not hold it
        // Written on the card (the same card presented again):
        Rewrite,     // the register lists a credential whose sector is in the transport state:
                     // the card is programmed again with its registered number
        FinishMove,  // a move cut off with both credentials on the card: the source sector is
                     // cleared and the row follows the target
    };
    Kind What = Kind::AddRow;
    std::int32_t ProfileId = 0;        // the row's profile; for MoveRow the source; 0: none asked
    std::int32_t TargetProfileId = 0;  // MoveRow
    std::int32_t Master = 0;           // AddRow, RemoveStaleRow
    // AddRow, MoveRow: as the row gets it; RemoveStaleRow: as the row holds it; ReleaseClaim:
    // the claim.
    std::int64_t CardNumber = 0;
    std::uint8_t Sector = 0;        // the profile's sector; for MoveRow the source's
    std::uint8_t TargetSector = 0;  // MoveRow
    // AddRow: the sector's number block holds CardNumber; RemoveRow, MoveRow: the (source)
    // sector's number block was cleared; MoveRow: what the target's holds.
    bool NumberInSector = false;
    std::optional<std::int64_t> TargetNumber;
    QString Text;  // what the operator is offered, in plain words

    bool operator==(const TCardRepair&) const = default;
};

// Whether the repair writes on the card.
constexpr bool WritesCard(const TCardRepair& repair) {
    return repair.What == TCardRepair::Kind::Rewrite ||
           repair.What == TCardRepair::Kind::FinishMove;
}

// What the check found, put in words next to the register's rows for the card.
struct TCardReview {
    QStringList Card;           // the card and each sector the profiles use
    QStringList Register;       // the register's rows for the card
    QStringList Disagreements;  // empty when card and register agree
    std::vector<TCardRepair> Repairs;
};

// A register row of another card holding a number this card carries.
struct TNumberHolder {
    std::int64_t CardNumber = 0;
    std::int64_t Serial = 0;
};

// profiles: every profile whose keys the check tried, and whose captions name the findings;
// claims: the number claims bound to the card; holders: the rows of other cards that hold the
// numbers the card carries.
TCardReview ReviewCard(const TCardFindings& findings, const std::vector<TRegisteredCard>& rows,
                       const std::vector<TSecProfile>& profiles,
                       const std::vector<TCardClaim>& claims = {},
                       const std::vector<TNumberHolder>& holders = {});

// The whole review as the dialog shows it.
QString ReviewText(const TCardReview& review);

}  // namespace vantel
