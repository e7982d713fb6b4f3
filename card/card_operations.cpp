#include "card/card_operations.h"

#include "card/card_steps.h"
#include "store/sec_profile.h"

namespace vantel {

ReaderStatus WriteCard(TReaderLibrary& lib, const TSecProfile& source,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength,
                       std::int64_t cardNumber) {
    if (!SectorInRange(source.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    TCardSteps steps(lib, UidReference(uid, uidLength));
    steps.Authenticate(DefaultTransportKey, TReaderLibrary::kAuthKeyA, NumberBlockOf(s));
    // A card known by its own serial carries no number.
    if (source.UseOrigCardId == 0) {
        steps.Write(NumberBlockOf(s), UserNumberBlock(cardNumber));
    }
    return steps.Write(TrailerBlockOf(s), ProfileTrailer(source)).Halt();
}

ReaderStatus WriteMasterCard(TReaderLibrary& lib, const TSecProfile& source,
                             const TSecProfile& target, const TReaderLibrary::Uid& uid,
                             std::uint8_t uidLength, std::int64_t cardNumber) {
    // The target's sector goes onto the card for the door readers: it must be one too.
    if (!SectorInRange(source.Sector) || !SectorInRange(target.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    return TCardSteps(lib, UidReference(uid, uidLength))
        .Authenticate(DefaultTransportKey, TReaderLibrary::kAuthKeyA, NumberBlockOf(s))
        .Write(NumberBlockOf(s), MasterNumberBlock(cardNumber))
        .Write(MasterDataBlockOf(s), MasterDataBlock(target))
        .Write(TrailerBlockOf(s), ProfileTrailer(source))
        .Halt();
}

ReaderStatus EraseCard(TReaderLibrary& lib, const TSecProfile& source,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength) {
    if (!SectorInRange(source.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    TCardSteps steps(lib, UidReference(uid, uidLength));
    steps.Authenticate(source.KeyB, TReaderLibrary::kAuthKeyB, NumberBlockOf(s));
    if (source.UseOrigCardId == 0) {
        steps.Write(NumberBlockOf(s), ClearedBlock());
    }
    return steps.Write(MasterDataBlockOf(s), ClearedBlock())
        .Write(TrailerBlockOf(s), TransportTrailer())
        .Halt();
}

ReaderStatus ChangeCardProfile(TReaderLibrary& lib, const TSecProfile& source,
                               const TSecProfile& target, const TReaderLibrary::Uid& uid,
                               std::uint8_t uidLength, std::int64_t& cardNumber,
                               const std::function<std::int64_t()>& nextCardNumber,
                               const std::function<void(int ms)>& sleep, int writeDelayMs) {
    if (!SectorInRange(source.Sector) || !SectorInRange(target.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    const std::uint8_t t = target.Sector;
    TCardSteps steps(lib, UidReference(uid, uidLength), [&] {
        if (writeDelayMs > 0 && sleep) {
            sleep(writeDelayMs);
        }
    });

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
    } else {
        if (!nextCardNumber) {
            return kCardNumberUnavailable;
        }
        try {
            cardNumber = nextCardNumber();
        } catch (...) {
            // The register's failure must not escape the worker thread.
            return kCardNumberUnavailable;
        }
    }

    steps.Authenticate(source.KeyB, TReaderLibrary::kAuthKeyB, NumberBlockOf(s));
    // Block 0 is the manufacturer block and cannot be cleared.
    if (s > 0) {
        steps.Write(NumberBlockOf(s), ClearedBlock())
            .Pause()
            .Write(MasterDataBlockOf(s), ClearedBlock());
    }
    steps.Pause().Write(TrailerBlockOf(s), TransportTrailer());

    steps.CodeKey(DefaultTransportKey).Pause().AuthKey(TReaderLibrary::kAuthKeyA, NumberBlockOf(t));
    if (t > 0) {
        steps.Pause().Write(NumberBlockOf(t), UserNumberBlock(cardNumber));
    }
    return steps.Pause().Write(TrailerBlockOf(t), ProfileTrailer(target)).Pause().Halt();
}

}  // namespace vantel
