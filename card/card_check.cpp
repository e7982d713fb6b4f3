#include "card/card_check.h"

#include "card/card_layout.h"
#include "card/reader_memory.h"

#include <algorithm>
#include <set>

namespace vantel {

namespace {

using Kind = TSectorFinding::Kind;

constexpr std::uint64_t kKeyMask = 0xFFFF'FFFF'FFFFULL;
// The layout's sectors above these exist on a 4K card only.
constexpr std::uint8_t kSectorsOf1K = 16;

std::uint64_t Key48(std::uint64_t key) {
    return key & kKeyMask;
}

// The reader calls of one check. A card that refused a command has fallen back to idle, so it
// is selected again, once, before the next authentication. A card that left the field, or
// another card answering in its place, ends the check.
class TCardProbe {
public:
    TCardProbe(TReaderLibrary& lib, const TReaderLibrary::Uid& uid, std::uint8_t uidLength)
        : lib_(lib), uid_(uid), uidLength_(uidLength), uidRef_(UidReference(uid, uidLength)) {}

    // 0 when the key opens the sector.
    ReaderStatus Open(std::uint64_t key, std::uint8_t authMode, std::uint8_t sector) {
        if (ended_ != 0 || (refused_ && !SelectAgain())) {
            return ended_;
        }
        TReaderLibrary::CodedKey coded{};
        // Coding runs on the host: the card heard nothing and stays selected.
        if (const ReaderStatus status = lib_.Mf500HostCodeKey(KeyBytes(key), coded); status != 0) {
            return status;
        }
        return Note(lib_.Mf500PiccAuthKey(authMode, uidRef_, coded, NumberBlockOf(sector)));
    }
    ReaderStatus Read(std::uint8_t block, CardBlock& data) {
        if (ended_ != 0) {
            return ended_;
        }
        return Note(lib_.Mf500PiccRead(block, data));
    }
    // Non-zero once the check must end: the status it ends with.
    ReaderStatus Ended() const { return ended_; }

private:
    ReaderStatus Note(ReaderStatus status) {
        if (status != 0) {
            refused_ = true;
            if (lib_.CardLeftField(status)) {
                ended_ = status;
            }
        }
        return status;
    }
    bool SelectAgain() {
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        TReaderLibrary::Uid uid{};
        std::uint8_t uidLength = 0;
        if (const ReaderStatus status = lib_.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength);
            status != 0) {
            ended_ = status;
        } else if (uidLength != uidLength_ ||
                   !std::equal(uid.begin(),
                               uid.begin() + std::min<std::size_t>(uidLength, uid.size()),
                               uid_.begin())) {
            // What answered is not the card being checked: that one has gone.
            ended_ = kNoCardInField;
        } else {
            refused_ = false;
        }
        return ended_ == 0;
    }

    TReaderLibrary& lib_;
    const TReaderLibrary::Uid uid_;
    const std::uint8_t uidLength_;
    const TReaderLibrary::UidRef uidRef_;
    bool refused_ = false;
    ReaderStatus ended_ = 0;
};

// A cleared block passes the check byte too, yet carries no number; block 0 is the
// manufacturer's, whose byte 4 (the UID's check byte) would pass as well.
std::optional<std::int64_t> NumberOf(std::uint8_t sector, const CardBlock& block) {
    const bool cleared = std::all_of(block.begin(), block.end(), [](auto b) { return b == 0; });
    if (sector == 0 || cleared || block[4] != NumberCheck(block)) {
        return std::nullopt;
    }
    return CardNumberFromBlock(block);
}

std::int32_t MasterTargetOf(const CardBlock& data, const std::vector<TSecProfile>& profiles) {
    const auto target = MasterDataFromBlock(data);
    if (!target) {
        return 0;
    }
    const auto named = std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) {
        return Key48(p.KeyA) == target->KeyA && Key48(p.KeyB) == target->KeyB &&
               p.Sector == target->Sector;
    });
    return named == profiles.end() ? 0 : named->Id();
}

// The profile's Key A has just opened the sector.
TSectorFinding ReadProfileSector(TCardProbe& probe, const TSecProfile& profile,
                                 const std::vector<TSecProfile>& profiles) {
    const std::uint8_t s = profile.Sector;
    TSectorFinding finding;
    finding.Sector = s;
    finding.What = Kind::Blocked;
    finding.ProfileId = profile.Id();
    CardBlock number{};
    if (probe.Read(NumberBlockOf(s), number) != 0) {
        return finding;
    }
    if (s > 0 && IsMasterNumberBlock(number)) {
        CardBlock data{};
        if (probe.Read(MasterDataBlockOf(s), data) != 0) {
            return finding;
        }
        finding.What = Kind::Master;
        finding.MasterTargetId = MasterTargetOf(data, profiles);
    } else {
        finding.What = Kind::Profile;
    }
    finding.Number = NumberOf(s, number);
    finding.KeyBOpens = probe.Open(profile.KeyB, TReaderLibrary::kAuthKeyB, s) == 0;
    return finding;
}

// The factory Key A has just opened the sector: a blank sector, or the credential of a
// profile of the sector whose Key A is the factory key.
TSectorFinding ReadFactorySector(TCardProbe& probe, std::uint8_t s,
                                 const std::vector<TSecProfile>& profiles) {
    TSectorFinding finding;
    finding.Sector = s;
    finding.What = Kind::Blocked;
    CardBlock trailer{};
    if (probe.Read(TrailerBlockOf(s), trailer) != 0) {
        return finding;
    }
    const auto accessIs = [&](const std::array<std::uint8_t, 4>& bytes) {
        return std::equal(bytes.begin(), bytes.end(), trailer.begin() + 6);
    };
    if (accessIs(kProfileAccessBytes)) {
        const auto owner = std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) {
            return p.Sector == s && Key48(p.KeyA) == DefaultTransportKey;
        });
        if (owner != profiles.end()) {
            return ReadProfileSector(probe, *owner, profiles);
        }
    }
    CardBlock number{};
    if (probe.Read(NumberBlockOf(s), number) != 0) {
        return finding;
    }
    // Other access bits under the factory key are someone's credential whose Key B we lack.
    finding.What = accessIs(kTransportAccessBytes) ? Kind::Transport : Kind::UnknownKeys;
    finding.Number = NumberOf(s, number);
    return finding;
}

TSectorFinding CheckSector(TCardProbe& probe, std::uint8_t s,
                           const std::vector<TSecProfile>& profiles) {
    if (probe.Open(DefaultTransportKey, TReaderLibrary::kAuthKeyA, s) == 0) {
        return ReadFactorySector(probe, s, profiles);
    }
    std::set<std::uint64_t> tried{DefaultTransportKey};
    for (const TSecProfile& profile : profiles) {
        if (probe.Ended() != 0) {
            break;
        }
        if (profile.Sector != s || !tried.insert(Key48(profile.KeyA)).second) {
            continue;
        }
        if (probe.Open(profile.KeyA, TReaderLibrary::kAuthKeyA, s) == 0) {
            return ReadProfileSector(probe, profile, profiles);
        }
    }
    TSectorFinding finding;
    finding.Sector = s;
    finding.What = Kind::UnknownKeys;
    return finding;
}

}  // namespace

ReaderStatus CheckCard(TReaderLibrary& lib, const std::vector<TSecProfile>& profiles,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength, bool card4K,
                       TCardFindings& findings) {
    findings = TCardFindings{};
    findings.Uid = uid;
    findings.UidLength = uidLength;
    findings.Card4K = card4K;
    findings.Serial = CardSerialFromUid(uid, uidLength);
    std::set<std::uint8_t> sectors;
    for (const TSecProfile& profile : profiles) {
        if (SectorInRange(profile.Sector) && (card4K || profile.Sector < kSectorsOf1K)) {
            sectors.insert(profile.Sector);
        }
    }
    TCardProbe probe(lib, uid, uidLength);
    for (const std::uint8_t s : sectors) {
        TSectorFinding finding = CheckSector(probe, s, profiles);
        // A sector the card's leaving cut short is not known.
        if (probe.Ended() != 0) {
            return probe.Ended();
        }
        findings.Sectors.push_back(finding);
    }
    return 0;
}

}  // namespace vantel
