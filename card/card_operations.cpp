#include "card/card_operations.h"

#include "store/sec_profile.h"

namespace vantel {

namespace {

ReaderStatus Authenticate(TReaderLibrary& lib, std::uint64_t key, std::uint8_t authMode,
                          const TReaderLibrary::UidRef& uidRef, std::uint8_t block) {
    TReaderLibrary::CodedKey coded{};
    if (const ReaderStatus status = lib.Mf500HostCodeKey(KeyBytes(key), coded); status != 0) {
        return status;
    }
    return lib.Mf500PiccAuthKey(authMode, uidRef, coded, block);
}

}  // namespace

ReaderStatus WriteCard(TReaderLibrary& lib, const TSecProfile& source,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength,
                       std::int64_t cardNumber) {
    if (!SectorInRange(source.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    if (const ReaderStatus status =
            Authenticate(lib, DefaultTransportKey, TReaderLibrary::kAuthKeyA,
                         UidReference(uid, uidLength), NumberBlockOf(s));
        status != 0) {
        return status;
    }
    // A card known by its own serial carries no number.
    if (source.UseOrigCardId == 0) {
        if (const ReaderStatus status =
                lib.Mf500PiccWrite(NumberBlockOf(s), UserNumberBlock(cardNumber));
            status != 0) {
            return status;
        }
    }
    if (const ReaderStatus status = lib.Mf500PiccWrite(TrailerBlockOf(s), ProfileTrailer(source));
        status != 0) {
        return status;
    }
    lib.Mf500PiccHalt();
    return 0;
}

ReaderStatus WriteMasterCard(TReaderLibrary& lib, const TSecProfile& source,
                             const TSecProfile& target, const TReaderLibrary::Uid& uid,
                             std::uint8_t uidLength, std::int64_t cardNumber) {
    // The target's sector goes onto the card for the door readers: it must be one too.
    if (!SectorInRange(source.Sector) || !SectorInRange(target.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    if (const ReaderStatus status =
            Authenticate(lib, DefaultTransportKey, TReaderLibrary::kAuthKeyA,
                         UidReference(uid, uidLength), NumberBlockOf(s));
        status != 0) {
        return status;
    }
    if (const ReaderStatus status =
            lib.Mf500PiccWrite(NumberBlockOf(s), MasterNumberBlock(cardNumber));
        status != 0) {
        return status;
    }
    if (const ReaderStatus status =
            lib.Mf500PiccWrite(MasterDataBlockOf(s), MasterDataBlock(target));
        status != 0) {
        return status;
    }
    if (const ReaderStatus status = lib.Mf500PiccWrite(TrailerBlockOf(s), ProfileTrailer(source));
        status != 0) {
        return status;
    }
    lib.Mf500PiccHalt();
    return 0;
}

ReaderStatus EraseCard(TReaderLibrary& lib, const TSecProfile& source,
                       const TReaderLibrary::Uid& uid, std::uint8_t uidLength) {
    if (!SectorInRange(source.Sector)) {
        return kSectorOutOfRange;
    }
    const std::uint8_t s = source.Sector;
    if (const ReaderStatus status = Authenticate(lib, source.KeyB, TReaderLibrary::kAuthKeyB,
                                                 UidReference(uid, uidLength), NumberBlockOf(s));
        status != 0) {
        return status;
    }
    if (source.UseOrigCardId == 0) {
        if (const ReaderStatus status = lib.Mf500PiccWrite(NumberBlockOf(s), ClearedBlock());
            status != 0) {
            return status;
        }
    }
    if (const ReaderStatus status = lib.Mf500PiccWrite(MasterDataBlockOf(s), ClearedBlock());
        status != 0) {
        return status;
    }
    if (const ReaderStatus status = lib.Mf500PiccWrite(TrailerBlockOf(s), TransportTrailer());
        status != 0) {
        return status;
    }
    lib.Mf500PiccHalt();
    return 0;
}

ReaderStatus ChangeCardProfile(TReaderLibrary& lib, const TSecProfile& source,
                               const TSecProfile& target, const TReaderLibrary::Uid& uid,
                               std::uint8_t uidLength, std::int64_t& cardNumber,
                               const std::function<std::int64_t()>& nextCardNumber,
                               const std::function<void(int ms)>& sleep, int writeDelayMs) {
    if (!SectorInRange(source.Sector) || !SectorInRange(target.Sector)) {
        return kSectorOutOfRange;
    }
    const auto pause = [&] {
        if (writeDelayMs > 0 && sleep) {
            sleep(writeDelayMs);
        }
    };
    const std::uint8_t s = source.Sector;
    const std::uint8_t t = target.Sector;
    const TReaderLibrary::UidRef uidRef = UidReference(uid, uidLength);

    if (source.UseOrigCardId == 0) {
        if (const ReaderStatus status =
                Authenticate(lib, source.KeyA, TReaderLibrary::kAuthKeyA, uidRef, NumberBlockOf(s));
            status != 0) {
            return status;
        }
        CardBlock block{};
        if (const ReaderStatus status = lib.Mf500PiccRead(NumberBlockOf(s), block); status != 0) {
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

    if (const ReaderStatus status =
            Authenticate(lib, source.KeyB, TReaderLibrary::kAuthKeyB, uidRef, NumberBlockOf(s));
        status != 0) {
        return status;
    }
    // Block 0 is the manufacturer block and cannot be cleared.
    if (s > 0) {
        if (const ReaderStatus status = lib.Mf500PiccWrite(NumberBlockOf(s), ClearedBlock());
            status != 0) {
            return status;
        }
        pause();
        if (const ReaderStatus status = lib.Mf500PiccWrite(MasterDataBlockOf(s), ClearedBlock());
            status != 0) {
            return status;
        }
    }
    pause();
    if (const ReaderStatus status = lib.Mf500PiccWrite(TrailerBlockOf(s), TransportTrailer());
        status != 0) {
        return status;
    }

    const CardBlock numberBlock = UserNumberBlock(cardNumber);
    TReaderLibrary::CodedKey coded{};
    if (const ReaderStatus status = lib.Mf500HostCodeKey(KeyBytes(DefaultTransportKey), coded);
        status != 0) {
        return status;
    }
    pause();
    if (const ReaderStatus status =
            lib.Mf500PiccAuthKey(TReaderLibrary::kAuthKeyA, uidRef, coded, NumberBlockOf(t));
        status != 0) {
        return status;
    }
    if (t > 0) {
        pause();
        if (const ReaderStatus status = lib.Mf500PiccWrite(NumberBlockOf(t), numberBlock);
            status != 0) {
            return status;
        }
    }
    pause();
    if (const ReaderStatus status = lib.Mf500PiccWrite(TrailerBlockOf(t), ProfileTrailer(target));
        status != 0) {
        return status;
    }
    pause();
    lib.Mf500PiccHalt();
    return 0;
}

}  // namespace vantel
