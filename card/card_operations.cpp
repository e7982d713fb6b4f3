#include "card/card_operations.h"

#include "card/card_steps.h"
#include "store/sec_profile.h"

namespace vantel {

namespace {

// Proves a sector that now carries the profile's trailer: it opens with the profile's Key A,
// the blocks written read back, the trailer carries the profile's access bytes, and the
// profile's Key B opens it too (a card whose Key B is wrong could never be erased).
TCardSteps& ProveProfileSector(TCardSteps& steps, const TSecProfile& profile,
                               const std::optional<CardBlock>& number,
                               const std::optional<CardBlock>& masterData) {
    const std::uint8_t s = profile.Sector;
    steps.ProveKey(profile.KeyA, TReaderLibrary::kAuthKeyA, NumberBlockOf(s));
    if (number) {
        steps.ProveBlock(NumberBlockOf(s), *number);
    }
    if (masterData) {
        steps.ProveBlock(MasterDataBlockOf(s), *masterData);
    }
    return steps.ProveAccessBytes(TrailerBlockOf(s), kProfileAccessBytes)
        .ProveKey(profile.KeyB, TReaderLibrary::kAuthKeyB, NumberBlockOf(s));
}

// Proves a sector returned to the transport state: it opens with the factory Key A, its
// access bytes are the factory's, and the blocks cleared read zero.
TCardSteps& ProveTransportSector(TCardSteps& steps, std::uint8_t s, bool numberCleared,
                                 bool masterDataCleared) {
    steps.ProveKey(DefaultTransportKey, TReaderLibrary::kAuthKeyA, NumberBlockOf(s), true);
    if (numberCleared) {
        steps.ProveBlock(NumberBlockOf(s), ClearedBlock());
    }
    if (masterDataCleared) {
        steps.ProveBlock(MasterDataBlockOf(s), ClearedBlock());
    }
    return steps.ProveAccessBytes(TrailerBlockOf(s), kTransportAccessBytes);
}

}  // namespace

ReaderStatus WriteCard(TReaderLibrary& lib, const TSecProfile& source,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength,
                       std::int64_t cardNumber, TCardWrites* writes) {
    if (!SectorInRange(source.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    TCardSteps steps(lib, UidReference(uid, uidLength), {}, writes);
    steps.Authenticate(DefaultTransportKey, TReaderLibrary::kAuthKeyA, NumberBlockOf(s));
    // A card known by its own serial carries no number. Whatever a write cut off in this
    // sector left goes: a new credential must carry no stale number, no other profile's keys,
    // nor pass for a master card. (Block 0 is the manufacturer's.)
    std::optional<CardBlock> number;
    if (source.UseOrigCardId == 0) {
        number = UserNumberBlock(cardNumber);
        steps.NumberWrite(NumberBlockOf(s), *number);
    } else if (s > 0) {
        number = ClearedBlock();
        steps.Write(NumberBlockOf(s), *number);
    }
    steps.Write(MasterDataBlockOf(s), ClearedBlock())
        .Write(TrailerBlockOf(s), ProfileTrailer(source));
    return ProveProfileSector(steps, source, number, ClearedBlock()).Halt();
}

ReaderStatus WriteMasterCard(TReaderLibrary& lib, const TSecProfile& source,
                             const TSecProfile& target, const TReaderLibrary::Uid& uid,
                             std::uint8_t uidLength, std::int64_t cardNumber, TCardWrites* writes) {
    // The target's sector goes onto the card for the door readers: it must be one too.
    if (!SectorInRange(source.Sector) || !SectorInRange(target.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    const CardBlock number = MasterNumberBlock(cardNumber);
    const CardBlock masterData = MasterDataBlock(target);
    TCardSteps steps(lib, UidReference(uid, uidLength), {}, writes);
    steps.Authenticate(DefaultTransportKey, TReaderLibrary::kAuthKeyA, NumberBlockOf(s))
        .NumberWrite(NumberBlockOf(s), number)
        .Write(MasterDataBlockOf(s), masterData)
        .Write(TrailerBlockOf(s), ProfileTrailer(source));
    return ProveProfileSector(steps, source, number, masterData).Halt();
}

ReaderStatus EraseCard(TReaderLibrary& lib, const TSecProfile& source,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength,
                       TCardWrites* writes) {
    if (!SectorInRange(source.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    TCardSteps steps(lib, UidReference(uid, uidLength), {}, writes);
    steps.Authenticate(source.KeyB, TReaderLibrary::kAuthKeyB, NumberBlockOf(s));
    const bool numbered = source.UseOrigCardId == 0;
    if (numbered) {
        steps.NumberWrite(NumberBlockOf(s), ClearedBlock());
    }
    steps.Write(MasterDataBlockOf(s), ClearedBlock()).Write(TrailerBlockOf(s), TransportTrailer());
    return ProveTransportSector(steps, s, numbered, true).Halt();
}

namespace {

// A move within one sector: the source Key B rewrites it in place, so the card holds the
// source's keys until the trailer write gives it the target's.
ReaderStatus MoveInPlace(TCardSteps& steps, const TSecProfile& source, const TSecProfile& target,
                         const CardBlock& number, TCardWrites* writes) {
    const std::uint8_t s = source.Sector;
    steps.Authenticate(source.KeyB, TReaderLibrary::kAuthKeyB, NumberBlockOf(s));
    // Block 0 is the manufacturer block and cannot be written.
    if (s > 0) {
        steps.NumberWrite(NumberBlockOf(s), number)
            .Pause()
            .Write(MasterDataBlockOf(s), ClearedBlock());
    }
    steps.Pause()
        .Mark(writes ? &writes->TargetTrailer : nullptr)
        .Write(TrailerBlockOf(s), ProfileTrailer(target))
        .Pause();
    // Block 0 was not written, so only the trailer proves in sector 0.
    const bool dataWritten = s > 0;
    ProveProfileSector(steps, target, dataWritten ? std::optional(number) : std::nullopt,
                       dataWritten ? std::optional(ClearedBlock()) : std::nullopt);
    return steps.Mark(writes ? &writes->TargetVerified : nullptr).Halt();
}

// A move to another sector: the target is written and proven before the source is cleared.
// The source's Key B is proven first, so that a card whose source cannot be cleared is not
// given the target's keys.
ReaderStatus MoveAcross(TCardSteps& steps, const TSecProfile& source, const TSecProfile& target,
                        const CardBlock& number, TCardWrites* writes) {
    const std::uint8_t s = source.Sector;
    const std::uint8_t t = target.Sector;
    steps.Authenticate(source.KeyB, TReaderLibrary::kAuthKeyB, NumberBlockOf(s));
    steps.CodeKey(DefaultTransportKey).Pause().AuthKey(TReaderLibrary::kAuthKeyA, NumberBlockOf(t));
    if (t > 0) {
        steps.Pause().NumberWrite(NumberBlockOf(t), number);
    }
    steps.Pause()
        .Mark(writes ? &writes->TargetTrailer : nullptr)
        .Write(TrailerBlockOf(t), ProfileTrailer(target));

    // The source is cleared only once the target proves whole.
    ProveProfileSector(steps, target, t > 0 ? std::optional(number) : std::nullopt, std::nullopt);
    steps.Mark(writes ? &writes->TargetVerified : nullptr);

    steps.Mark(writes ? &writes->SourceCleared : nullptr)
        .Authenticate(source.KeyB, TReaderLibrary::kAuthKeyB, NumberBlockOf(s));
    if (s > 0) {
        steps.Write(NumberBlockOf(s), ClearedBlock())
            .Pause()
            .Write(MasterDataBlockOf(s), ClearedBlock());
    }
    steps.Pause().Write(TrailerBlockOf(s), TransportTrailer()).Pause();
    return ProveTransportSector(steps, s, s > 0, s > 0).Halt();
}

}  // namespace

ReaderStatus ChangeCardProfile(TReaderLibrary& lib, const TSecProfile& source,
                               const TSecProfile& target, const TReaderLibrary::Uid& uid,
                               std::uint8_t uidLength, std::int64_t& cardNumber,
                               const std::function<void(int ms)>& sleep, int writeDelayMs,
                               TCardWrites* writes) {
    if (!SectorInRange(source.Sector) || !SectorInRange(target.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    TCardSteps steps(
        lib, UidReference(uid, uidLength),
        [&] {
            if (writeDelayMs > 0 && sleep) {
                sleep(writeDelayMs);
            }
        },
        writes);

    if (source.UseOrigCardId == 0) {
        CardBlock block{};
        if (const ReaderStatus status =
                steps.Authenticate(source.KeyA, TReaderLibrary::kAuthKeyA, NumberBlockOf(s))
                    .Read(NumberBlockOf(s), block)
                    .Status();
            status != 0) {
            return status;
        }
        // A damaged number must not be carried over to the new sector.
        if (block[4] != NumberCheck(block)) {
            return kCheckByteMismatch;
        }
        cardNumber = CardNumberFromBlock(block);
    }
    const CardBlock number = UserNumberBlock(cardNumber);
    return s == target.Sector ? MoveInPlace(steps, source, target, number, writes)
                              : MoveAcross(steps, source, target, number, writes);
}

}  // namespace vantel
