#include "card/card_operations.h"

#include "card/card_steps.h"
#include "store/sec_profile.h"

namespace vantel {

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
    if (source.UseOrigCardId == 0) {
        steps.NumberWrite(NumberBlockOf(s), UserNumberBlock(cardNumber));
    } else if (s > 0) {
        steps.Write(NumberBlockOf(s), ClearedBlock());
    }
    return steps.Write(MasterDataBlockOf(s), ClearedBlock())
        .Write(TrailerBlockOf(s), ProfileTrailer(source))
        .Halt();
}

ReaderStatus WriteMasterCard(TReaderLibrary& lib, const TSecProfile& source,
                             const TSecProfile& target, const TReaderLibrary::Uid& uid,
                             std::uint8_t uidLength, std::int64_t cardNumber, TCardWrites* writes) {
    // The target's sector goes onto the card for the door readers: it must be one too.
    if (!SectorInRange(source.Sector) || !SectorInRange(target.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    return TCardSteps(lib, UidReference(uid, uidLength), {}, writes)
        .Authenticate(DefaultTransportKey, TReaderLibrary::kAuthKeyA, NumberBlockOf(s))
        .NumberWrite(NumberBlockOf(s), MasterNumberBlock(cardNumber))
        .Write(MasterDataBlockOf(s), MasterDataBlock(target))
        .Write(TrailerBlockOf(s), ProfileTrailer(source))
        .Halt();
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
    if (source.UseOrigCardId == 0) {
        steps.NumberWrite(NumberBlockOf(s), ClearedBlock());
    }
    return steps.Write(MasterDataBlockOf(s), ClearedBlock())
        .Write(TrailerBlockOf(s), TransportTrailer())
        .Halt();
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
    return steps.Pause()
        .Mark(writes ? &writes->TargetTrailer : nullptr)
        .Write(TrailerBlockOf(s), ProfileTrailer(target))
        .Pause()
        .Halt();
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

    steps.Authenticate(target.KeyA, TReaderLibrary::kAuthKeyA, NumberBlockOf(t));
    if (t > 0) {
        steps.ReadBack(NumberBlockOf(t), number);
    }
    steps.Mark(writes ? &writes->TargetVerified : nullptr);

    steps.Mark(writes ? &writes->SourceCleared : nullptr)
        .Authenticate(source.KeyB, TReaderLibrary::kAuthKeyB, NumberBlockOf(s));
    if (s > 0) {
        steps.Write(NumberBlockOf(s), ClearedBlock())
            .Pause()
            .Write(MasterDataBlockOf(s), ClearedBlock());
    }
    return steps.Pause().Write(TrailerBlockOf(s), TransportTrailer()).Pause().Halt();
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
