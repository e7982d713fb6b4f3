/*
 * Compares what was found on one card with the register's rows for it, and words the differences
 * together with the repairs an operator may be offered. ReviewCard hands the caller's data to a
 * short-lived Reviewer, whose Run describes both sides, pairs credentials with rows, then looks at
 * the claimed numbers. The pairing goes from an exact match to looser explanations and marks the
 * rows it has accounted for, so the order of its passes decides how a difference is explained.
 * Nothing is changed here: repairs are only proposals, and ReviewText leaves them out of its text.
 */
#include "dialogs/card_review.h"

#include "ui/card_text.h"

#include <algorithm>

namespace vantel {

namespace {

using Kind = TSectorFinding::Kind;

// A credential the card carries, in the register's terms.
struct Credential {
    // Points into the caller's findings, so comparing addresses tells whether two things concern
    // the same sector.
    const TSectorFinding* finding;
    std::int32_t profileId;
    // 1 or 0, compared directly with a row's Master.
    std::int32_t master;
    std::int64_t rowNumber;  // what its row holds: 0 for a profile known by serials
};

// Keeps the low 32 bits, so numbers that differ only above them give the same text: -1 and
// 0xFFFFFFFF both reach HexCardText as 0xFFFFFFFF. Claims and other cards' rows are compared
// through this text, while the pairing of rows in Compare() uses the full 64-bit values.
QString Number(std::int64_t number) {
    return HexCardText(static_cast<std::uint64_t>(number) & 0xFFFFFFFF);
}

class Reviewer {
public:
    Reviewer(const TCardFindings& findings, const std::vector<TRegisteredCard>& rows,
             const std::vector<TSecProfile>& profiles, const std::vector<TCardClaim>& claims,
             const std::vector<TNumberHolder>& holders)
        : findings_(findings),
          rows_(rows),
          profiles_(profiles),
          claims_(claims),
          holders_(holders) {}

    // Compare() and ReviewClaims() both append to the same lists, so their order here is the order
    // in which the operator sees the disagreements and repairs. ReviewClaims() looks at the rows
    // as they were passed in, not as the proposed repairs would leave them.
    TCardReview Run() {
        Describe();
        Compare();
        ReviewClaims();
        // A member is not moved from implicitly on return. The move empties review_, so a Reviewer
        // serves one Run().
        return std::move(review_);
    }

private:
    // The pointer leads into the caller's vector; null means that no profile has this id, which a
    // row or a finding may well name.
    const TSecProfile* Profile(std::int32_t id) const {
        const auto it = std::find_if(profiles_.begin(), profiles_.end(),
                                     [id](const TSecProfile& p) { return p.Id() == id; });
        return it == profiles_.end() ? nullptr : &*it;
    }
    QString Name(std::int32_t id) const {
        const TSecProfile* p = Profile(id);
        return p != nullptr ? QStringLiteral("«%1»").arg(p->Caption)
                            : QStringLiteral("с кодом %1 (нет такого профиля)").arg(id);
    }
    // Looks up the finding by the sector the profile uses, not by the profile found there. The
    // sector may hold another profile, a master card or nothing, so callers must check What, and
    // ProfileId where it matters. Null when the profile is unknown or its sector is not among the
    // findings.
    const TSectorFinding* SectorOf(std::int32_t profileId) const {
        const TSecProfile* p = Profile(profileId);
        if (p == nullptr) {
            return nullptr;
        }
        for (const TSectorFinding& f : findings_.Sectors) {
            if (f.Sector == p->Sector) {
                return &f;
            }
        }
        return nullptr;
    }
    // False for an unknown profile too, which is then treated like one known by serials and gets
    // row number 0.
    bool Numbered(std::int32_t profileId) const {
        const TSecProfile* p = Profile(profileId);
        return p != nullptr && p->UseOrigCardId == 0;
    }
    // The serial of another card whose row holds the number.
    std::optional<std::int64_t> OtherHolder(std::int64_t number) const {
        // The card's own serial is skipped, so a number it holds itself is no conflict. Callers
        // leave out number 0, which is what rows of profiles known by serials hold.
        for (const TNumberHolder& h : holders_) {
            if (h.Serial != findings_.Serial && Number(h.CardNumber) == Number(number)) {
                return h.Serial;
            }
        }
        return std::nullopt;
    }
    static QString SerialText(std::int64_t serial) {
        return HexCardText(static_cast<std::uint64_t>(serial));
    }

    void Describe() {
        QString uid;
        for (int i = 0; i < findings_.UidLength; ++i) {
            // Two hex digits padded with a zero, so byte 0x0A gives "0a " here; the trailing space
            // and the lower case are put right when the line is built.
            uid += QStringLiteral("%1 ").arg(findings_.Uid[static_cast<std::size_t>(i)], 2, 16,
                                             QLatin1Char('0'));
        }
        review_.Card << QStringLiteral("Карта MIFARE Classic %1, UID %2, серийный номер %3")
                            .arg(findings_.Card4K ? QStringLiteral("4K") : QStringLiteral("1K"),
                                 uid.trimmed().toUpper(),
                                 HexCardText(static_cast<std::uint64_t>(findings_.Serial)));
        for (const TSectorFinding& f : findings_.Sectors) {
            review_.Card << QStringLiteral("Сектор %1: %2").arg(f.Sector).arg(SectorText(f));
        }
        for (const TRegisteredCard& r : rows_) {
            // One arg() call with all three texts substitutes them in a single pass, so a caption
            // that happens to contain %2 is not taken for a placeholder.
            review_.Register << QStringLiteral("В БД: профиль %1, номер карты %2%3")
                                    .arg(Name(r.ProfileId), Number(r.CardNumber),
                                         r.Master != 0 ? QStringLiteral(", мастер-карта")
                                                       : QString());
        }
        if (rows_.empty()) {
            review_.Register << QStringLiteral("В БД записей этой карты нет");
        }
    }

    // Also used by Compare() to say what a sector holds in place of a registered credential, so
    // the wording must read well after a colon in the middle of a sentence.
    QString SectorText(const TSectorFinding& f) const {
        switch (f.What) {
            case Kind::Transport:
                return f.Number ? QStringLiteral(
                                      "транспортное состояние (в блоке номера "
                                      "остался номер %1)")
                                      .arg(Number(*f.Number))
                                : QStringLiteral("транспортное состояние");
            case Kind::Profile: {
                QString text = QStringLiteral("профиль %1").arg(Name(f.ProfileId));
                // The profile's kind is tested before the number: a card known by its serial has
                // no need of a number, and a missing one must not be called damaged.
                if (!Numbered(f.ProfileId)) {
                    text += QStringLiteral(" (карта по серийному номеру)");
                } else if (f.Number) {
                    text += QStringLiteral(", номер карты %1").arg(Number(*f.Number));
                } else {
                    text += QStringLiteral(", номер карты не читается (испорчен)");
                }
                return text + KeyBText(f);
            }
            case Kind::Master:
                return QStringLiteral("мастер-карта профиля %1%2, переводит считыватели на %3%4")
                    .arg(Name(f.ProfileId),
                         f.Number ? QStringLiteral(" с номером %1").arg(Number(*f.Number))
                                  : QString(),
                         f.MasterTargetId != 0
                             ? QStringLiteral("профиль %1").arg(Name(f.MasterTargetId))
                             : QStringLiteral("неизвестный профиль"),
                         KeyBText(f));
            case Kind::UnknownKeys:
                return QStringLiteral("не открывается ни одним известным ключом");
            case Kind::Blocked:
                return QStringLiteral("открывается ключом A %1, но не читается (заблокирован)")
                    .arg(f.ProfileId != 0 ? QStringLiteral("профиля %1").arg(Name(f.ProfileId))
                                          : QStringLiteral("транспортным"));
        }
        return {};
    }
    // Empty when key B opens the sector. The warning lives only in the sector's description; it
    // raises no disagreement and no repair.
    static QString KeyBText(const TSectorFinding& f) {
        return f.KeyBOpens ? QString()
                           : QStringLiteral(
                                 "; ключ B профиля его не открывает, карту "
                                 "нельзя будет очистить");
    }

    // Pairs credentials with rows in passes: exact matches, moves whose source was only partly
    // cleared, moves finished on the card but not in the register, then what is left of the
    // credentials and finally of the rows. A row taken by one pass is closed to the later
    // pairings, so a looser explanation never takes a row that an exact match has used.
    void Compare() {
        std::vector<Credential> creds;
        for (const TSectorFinding& f : findings_.Sectors) {
            // Sectors in other states carry no credential. In this method they matter only through
            // a row whose profile uses the sector.
            if (f.What != Kind::Profile && f.What != Kind::Master) {
                continue;
            }
            const bool master = f.What == Kind::Master;
            // A master card needs a number whatever its profile's kind. -1 marks a number that
            // should be there but cannot be read, and 0 a profile known by serials; the later
            // tests for below zero and for non-zero rest on this.
            const std::int64_t number = master || Numbered(f.ProfileId) ? f.Number.value_or(-1) : 0;
            creds.push_back({&f, f.ProfileId, master ? 1 : 0, number});
        }
        std::vector<bool> rowUsed(rows_.size(), false);
        // Holds pointers into creds, which must not grow from here on.
        std::vector<const Credential*> unmatched;
        for (const Credential& c : creds) {
            bool found = false;
            for (std::size_t i = 0; i < rows_.size() && !found; ++i) {
                const TRegisteredCard& r = rows_[i];
                // Profile, master flag and number must all agree, and a row is used once, so two
                // equal credentials need two rows.
                if (!rowUsed[i] && r.ProfileId == c.profileId && r.Master == c.master &&
                    r.CardNumber == c.rowNumber) {
                    rowUsed[i] = true;
                    found = true;
                }
            }
            // Two rows with one number: which card should keep it is not the check's to say.
            if (const auto other =
                    found && c.rowNumber > 0 ? OtherHolder(c.rowNumber) : std::nullopt) {
                review_.Disagreements
                    << QStringLiteral(
                           "Номер %1 в БД записан и за другой картой (серийный номер %2).")
                           .arg(Number(c.rowNumber), SerialText(*other));
            }
            if (!found) {
                unmatched.push_back(&c);
            }
        }
        // A move registered under its source: the card carries the target with the number the
        // source's row holds, and the source sector is back in the transport state; or the
        // clearing of the source was cut off after its number block.
        for (const Credential* c : std::vector<const Credential*>(unmatched)) {
            // Example: the row says profile 1 with number 5, sector 1 still opens as profile 1 but
            // its number is gone, and sector 2 holds profile 2 with number 5. Neither credential
            // matched exactly, and here the row ties them together as one interrupted move. The
            // outer loop walks a copy because unmatched shrinks inside it; a source already erased
            // may still come up, but it has no number, so this loop does not run for it.
            for (std::size_t i = 0; i < rows_.size() && c->master == 0 && c->finding->Number; ++i) {
                const TRegisteredCard& r = rows_[i];
                const TSectorFinding* source = SectorOf(r.ProfileId);
                if (rowUsed[i] || r.Master != 0 || source == nullptr || source == c->finding ||
                    source->What != Kind::Profile || source->ProfileId != r.ProfileId ||
                    source->Number || r.CardNumber != *c->finding->Number) {
                    continue;
                }
                rowUsed[i] = true;
                review_.Disagreements
                    << QStringLiteral(
                           "Смена профиля не завершена: карта несет профиль %1 с "
                           "номером %2, а сектор профиля %3 очищен не до конца; в "
                           "БД карта записана под профилем %3.")
                           .arg(Name(c->profileId), Number(r.CardNumber), Name(r.ProfileId));
                AddFinishMove(r, *source, *c);
                // Both ends of the move go. If the source's credential stayed, it would be
                // reported again below as a card with an unreadable number.
                std::erase_if(unmatched,
                              [&](const Credential* u) { return u == c || u->finding == source; });
                break;
            }
        }
        for (auto it = unmatched.begin(); it != unmatched.end();) {
            const Credential& c = **it;
            bool moved = false;
            // Looks for a row whose own sector is back in the transport state. A row with a number
            // fits only if the target's number block holds that same number, even when the target
            // is known by serials: a row with 7 fits a target block holding 7, and the repair then
            // sets the row's number to 0. A row with 0 fits a target with any readable number that
            // no other card's row holds.
            for (std::size_t i = 0; i < rows_.size() && !moved && c.master == 0; ++i) {
                const TRegisteredCard& r = rows_[i];
                const TSectorFinding* source = SectorOf(r.ProfileId);
                const TSecProfile* target = Profile(c.profileId);
                // The row takes the card's number: never an unreadable one, nor one another
                // card's row holds.
                if (rowUsed[i] || r.Master != 0 || source == nullptr || target == nullptr ||
                    source->What != Kind::Transport || source == c.finding || c.rowNumber < 0 ||
                    (r.CardNumber != 0 && c.finding->Number != r.CardNumber) ||
                    (r.CardNumber != c.rowNumber && c.rowNumber != 0 && OtherHolder(c.rowNumber))) {
                    continue;
                }
                rowUsed[i] = true;
                moved = true;
                review_.Disagreements << QStringLiteral(
                                             "Карта несет профиль %1, а в БД записана под "
                                             "профилем %2, сектор которого на карте в "
                                             "транспортном состоянии: смена профиля не внесена "
                                             "в БД.")
                                             .arg(Name(c.profileId), Name(r.ProfileId));
                TCardRepair repair;
                repair.What = TCardRepair::Kind::MoveRow;
                repair.ProfileId = r.ProfileId;
                repair.TargetProfileId = c.profileId;
                repair.CardNumber = c.rowNumber;
                repair.Sector = source->Sector;
                repair.TargetSector = c.finding->Sector;
                // True when the source's number block is empty, the reverse of what the flag means
                // for AddRow.
                repair.NumberInSector = !source->Number.has_value();
                repair.TargetNumber = c.finding->Number;
                repair.Text =
                    QStringLiteral("Перенести запись карты в БД с профиля %1 на профиль %2")
                        .arg(Name(r.ProfileId), Name(c.profileId));
                review_.Repairs.push_back(repair);
            }
            // erase() returns the element after the removed one, so the iterator must not be
            // advanced as well.
            it = moved ? unmatched.erase(it) : it + 1;
        }
        for (const Credential* c : unmatched) {
            const TSectorFinding& f = *c->finding;
            // The same number registered under another profile the card also carries: a move
            // cut off after the target was written.
            bool halfMoved = false;
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                const TSectorFinding* other = SectorOf(rows_[i].ProfileId);
                // Example: the row says profile 1 with number 5, and the card carries 5 under both
                // profile 1 and profile 2. The first credential took the row, so the second is the
                // target of an unfinished move. Without this test it would go on to the checks for
                // a new row, as if it were a separate credential.
                if (rowUsed[i] && other != nullptr && other != &f && other->What == Kind::Profile &&
                    f.Number && other->Number == f.Number && c->master == 0 &&
                    rows_[i].Master == 0) {
                    halfMoved = true;
                    review_.Disagreements
                        << QStringLiteral(
                               "Смена профиля не завершена: карта несет и профиль %1, и профиль "
                               "%2 с одним номером %3, а в БД записана под профилем %1.")
                               .arg(Name(rows_[i].ProfileId), Name(c->profileId),
                                    Number(*f.Number));
                    AddFinishMove(rows_[i], *other, *c);
                }
            }
            if (halfMoved) {
                continue;
            }
            // Only a missing number gives a negative value here; a profile known by serials has 0
            // and goes on.
            if (c->rowNumber < 0) {
                review_.Disagreements
                    << QStringLiteral(
                           "Карта несет профиль %1, но ее номер не читается: в БД ее "
                           "внести нельзя, карту нужно очистить.")
                           .arg(Name(c->profileId));
                continue;
            }
            if (c->master != 0 && f.MasterTargetId == 0) {
                review_.Disagreements
                    << QStringLiteral(
                           "Карта несет мастер-карту профиля %1, но та переводит считыватели на "
                           "неизвестный профиль: в БД ее внести нельзя, карту нужно очистить.")
                           .arg(Name(c->profileId));
                continue;
            }
            // 0 is shared by the cards known by serials and so cannot collide. A number held by
            // another card rules out AddRow, leaving only the disagreement.
            if (const auto other = c->rowNumber != 0 ? OtherHolder(c->rowNumber) : std::nullopt) {
                review_.Disagreements
                    << QStringLiteral(
                           "Карта несет %1 профиля %2 с номером %3, но в БД этот номер записан "
                           "за другой картой (серийный номер %4): внести карту в БД с ним "
                           "нельзя.")
                           .arg(c->master != 0 ? QStringLiteral("мастер-карту")
                                               : QStringLiteral("учетную запись"),
                                Name(c->profileId), Number(c->rowNumber), SerialText(*other));
                continue;
            }
            review_.Disagreements
                << QStringLiteral(
                       "Карта несет %1 профиля %2%3, а в БД ее "
                       "записи под ним нет.")
                       .arg(c->master != 0 ? QStringLiteral("мастер-карту")
                                           : QStringLiteral("учетную запись"),
                            Name(c->profileId),
                            c->rowNumber != 0
                                ? QStringLiteral(" с номером %1").arg(Number(c->rowNumber))
                                : QString());
            TCardRepair repair;
            repair.What = TCardRepair::Kind::AddRow;
            repair.ProfileId = c->profileId;
            repair.Master = c->master;
            repair.CardNumber = c->rowNumber;
            repair.Sector = f.Sector;
            repair.NumberInSector = f.Number.has_value();
            repair.Text =
                QStringLiteral("Внести карту в БД под профилем %1").arg(Name(c->profileId));
            review_.Repairs.push_back(repair);
        }
        // Rows that no credential explains. What the operator is offered depends on what the
        // sector of the row's profile holds now.
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rowUsed[i]) {
                continue;
            }
            const TRegisteredCard& r = rows_[i];
            const TSectorFinding* f = SectorOf(r.ProfileId);
            const QString row = QStringLiteral("В БД карта записана под профилем %1 с номером %2")
                                    .arg(Name(r.ProfileId), Number(r.CardNumber));
            if (f == nullptr) {
                review_.Disagreements << row + QStringLiteral(", но такого профиля нет.");
            } else if (f->What == Kind::Transport) {
                review_.Disagreements
                    << row + QStringLiteral(", а сектор %1 карты в транспортном состоянии.")
                                 .arg(f->Sector);
                TCardRepair repair;
                repair.What = TCardRepair::Kind::RemoveRow;
                repair.ProfileId = r.ProfileId;
                repair.CardNumber = r.CardNumber;
                repair.Sector = f->Sector;
                repair.NumberInSector = !f->Number.has_value();
                repair.Text = QStringLiteral("Удалить из БД запись карты под профилем %1")
                                  .arg(Name(r.ProfileId));
                review_.Repairs.push_back(repair);
                // An ordinary card gets two alternatives for the same row, removing it or
                // programming the card again with the registered number. A master row gets only
                // the removal.
                if (r.Master == 0) {
                    TCardRepair rewrite = repair;
                    rewrite.What = TCardRepair::Kind::Rewrite;
                    rewrite.Text =
                        QStringLiteral("Записать карту заново под профилем %1 с номером %2")
                            .arg(Name(r.ProfileId), Number(r.CardNumber));
                    review_.Repairs.push_back(rewrite);
                }
            } else {
                review_.Disagreements << row + QStringLiteral(", а на карте в секторе %1: %2.")
                                                   .arg(f->Sector)
                                                   .arg(SectorText(*f));
                // The sector was written anew since the row was made: what the row tells of is
                // no longer on the card. That row alone goes; the sector's number block holds
                // another credential, whose claims stay.
                if (f->What == Kind::Profile || f->What == Kind::Master) {
                    TCardRepair repair;
                    repair.What = TCardRepair::Kind::RemoveStaleRow;
                    repair.ProfileId = r.ProfileId;
                    repair.Master = r.Master;
                    repair.CardNumber = r.CardNumber;
                    repair.Sector = f->Sector;
                    repair.Text =
                        QStringLiteral("Удалить из БД запись карты под профилем %1 с номером %2")
                            .arg(Name(r.ProfileId), Number(r.CardNumber));
                    review_.Repairs.push_back(repair);
                }
            }
        }
    }

    // Both callers have checked that the target's number block was read, so the target's row
    // number is never the -1 of an unreadable one.
    void AddFinishMove(const TRegisteredCard& row, const TSectorFinding& source,
                       const Credential& target) {
        TCardRepair repair;
        repair.What = TCardRepair::Kind::FinishMove;
        repair.ProfileId = row.ProfileId;
        repair.TargetProfileId = target.profileId;
        // 0 when the target profile is known by serials, although its number block holds a number;
        // TargetNumber keeps what was read there.
        repair.CardNumber = target.rowNumber;
        repair.Sector = source.Sector;
        repair.TargetSector = target.finding->Sector;
        // Follows from the source profile's kind, not from the finding, so it is the same whether
        // the source's number block was already cleared or still holds the number.
        repair.NumberInSector = Numbered(row.ProfileId);
        repair.TargetNumber = target.finding->Number;
        repair.Text = QStringLiteral(
                          "Завершить смену профиля: очистить на карте сектор профиля %1 и "
                          "перенести запись в БД на профиль %2")
                          .arg(Name(row.ProfileId), Name(target.profileId));
        review_.Repairs.push_back(repair);
    }

    // A number claimed for this card stays claimed while the card may carry it in that sector:
    // a sector read and found to hold another number (or none) gives it back.
    void ReviewClaims() {
        for (const TCardClaim& claim : claims_) {
            // Claims without a serial or a sector cannot be checked against this card. Past this
            // test both optionals hold a value, which the code below and AddRelease() rely on.
            if (!claim.Serial || *claim.Serial != findings_.Serial || !claim.Sector) {
                continue;
            }
            const auto f =
                std::find_if(findings_.Sectors.begin(), findings_.Sectors.end(),
                             [&](const TSectorFinding& s) { return s.Sector == *claim.Sector; });
            const QString held = QStringLiteral("Номер %1 удерживается для этой карты (сектор %2)")
                                     .arg(Number(claim.CardNumber))
                                     .arg(*claim.Sector);
            // A sector that was not checked, does not open or cannot be read may still hold the
            // number, so the claim stays and nothing is said.
            if (f == findings_.Sectors.end() ||
                (f->What != Kind::Transport && f->What != Kind::Profile &&
                 f->What != Kind::Master)) {
                continue;
            }
            const bool carried = f->Number && Number(*f->Number) == Number(claim.CardNumber);
            if (carried && f->What == Kind::Transport) {
                // No credential carries it: a write cut off before the sector's trailer.
                review_.Disagreements << held + QStringLiteral(
                                                    ": он остался в блоке номера сектора в "
                                                    "транспортном состоянии, карта с ним не "
                                                    "записана.");
                AddRelease(claim);
                continue;
            }
            if (carried) {
                // The number alone is not enough: the row's profile must also use the claimed
                // sector. Both pointers lead into findings_.Sectors, so comparing addresses is
                // valid.
                const bool registered =
                    std::any_of(rows_.begin(), rows_.end(), [&](const TRegisteredCard& r) {
                        return Number(r.CardNumber) == Number(claim.CardNumber) &&
                               SectorOf(r.ProfileId) == &*f;
                    });
                if (!registered) {
                    review_.Disagreements << held + QStringLiteral(
                                                        ": он записан на карте, но карта с ним "
                                                        "не внесена в БД.");
                    // The claim is kept, since the card carries a number that no row of it records
                    // for this sector.
                    continue;
                }
            }
            review_.Disagreements << held + (carried ? QStringLiteral(
                                                           ", хотя карта с ним уже внесена в БД.")
                                                     : QStringLiteral(", а на карте его нет."));
            // Reached when the number is carried and registered, so the claim has done its work,
            // or when the sector was read and does not hold it.
            AddRelease(claim);
        }
    }

    // ProfileId stays 0, so no profile's password is asked for. The claim must have a sector.
    void AddRelease(const TCardClaim& claim) {
        TCardRepair repair;
        repair.What = TCardRepair::Kind::ReleaseClaim;
        repair.CardNumber = claim.CardNumber;
        repair.Sector = *claim.Sector;
        repair.Text = QStringLiteral("Освободить номер %1").arg(Number(claim.CardNumber));
        review_.Repairs.push_back(repair);
    }

    // The inputs are references to the caller's data and must outlive the Reviewer; only review_
    // is its own.
    const TCardFindings& findings_;
    const std::vector<TRegisteredCard>& rows_;
    const std::vector<TSecProfile>& profiles_;
    const std::vector<TCardClaim>& claims_;
    const std::vector<TNumberHolder>& holders_;
    TCardReview review_;
};

}  // namespace

TCardReview ReviewCard(const TCardFindings& findings, const std::vector<TRegisteredCard>& rows,
                       const std::vector<TSecProfile>& profiles,
                       const std::vector<TCardClaim>& claims,
                       const std::vector<TNumberHolder>& holders) {
    // The Reviewer is a temporary that ends with this statement, so the references it holds,
    // including those to default empty vectors, stay valid throughout.
    return Reviewer(findings, rows, profiles, claims, holders).Run();
}

QString ReviewText(const TCardReview& review) {
    QStringList lines = review.Card;
    lines << QString() << review.Register << QString();
    // Each repair is added along with a disagreement, so this line never hides one. The reverse
    // does not hold: some disagreements come without a repair.
    if (review.Disagreements.isEmpty()) {
        lines << QStringLiteral("Карта и БД согласуются.");
    } else {
        lines << QStringLiteral("Расхождения:");
        for (const QString& d : review.Disagreements) {
            lines << QStringLiteral("– ") + d;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace vantel
