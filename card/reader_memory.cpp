#include "card/reader_memory.h"

#include "card/card_layout.h"
#include "store/sec_profile.h"

#include <algorithm>

namespace vantel {

namespace {

ReaderStatus ReadStoredSector(TReaderLibrary& lib, ProtectedReadResult& result) {
    std::array<std::uint8_t, 5> record{};
    if (lib.PcdReadE2(kReaderProfileRecordAddress, record) != 0) {
        return kReaderMemoryReadFailed;
    }
    if (record[0] != kReaderProfileMarker) {
        return kReaderNotActivated;
    }
    const std::uint8_t sector = record[2];

    std::array<std::uint8_t, 2> atq{};
    std::array<std::uint8_t, 1> sak{};
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    if (lib.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength) != 0 || uidLength == 0) {
        return kNoCardInField;
    }
    std::copy(uid.begin(), uid.end(), result.Uid.begin());
    result.UidLength = uidLength;

    if (lib.Mf500PiccAuthE2(TReaderLibrary::kAuthKeyA, UidReference(uid, uidLength), kReaderKeySlot,
                            NumberBlockOf(sector)) != 0) {
        return kStoredKeyAuthFailed;
    }
    CardBlock block{};
    if (lib.Mf500PiccRead(NumberBlockOf(sector), block) != 0) {
        return kCardBlockReadFailed;
    }
    std::copy_n(block.begin(), 4, result.ProtectedNumber.begin());
    result.ProtectedLength = 4;
    return 0;
}

}  // namespace

ReaderStatus ActivateReader(TReaderLibrary& lib, const TSecProfile& profile) {
    // A reader holding a sector beyond the card layout would read the wrong blocks later.
    if (!SectorInRange(profile.Sector)) {
        return kReaderMemoryWriteFailed;
    }
    if (lib.Mf500PcdLoadKeyE2(0, kReaderKeySlot, KeyBytes(profile.KeyA)) != 0) {
        return kReaderMemoryWriteFailed;
    }
    const std::array<std::uint8_t, 4> record{
        kReaderProfileMarker, static_cast<std::uint8_t>(profile.Id() & 0xFF), profile.Sector, 0};
    if (lib.PcdWriteE2(kReaderProfileRecordAddress, record) != 0) {
        return kReaderMemoryWriteFailed;
    }
    // The record read back proves the write took; the key cannot be read back from the reader.
    std::array<std::uint8_t, 4> stored{};
    if (lib.PcdReadE2(kReaderProfileRecordAddress, stored) != 0 || stored != record) {
        return kReaderMemoryWriteFailed;
    }
    return 0;
}

ReaderStatus ReadProtectedNumber(TReaderLibrary& lib, ProtectedReadResult& result) {
    const ReaderStatus status = ReadStoredSector(lib, result);
    // Halted whatever happened: a card that was read waits for its next presentation, while one
    // that refused has gone silent, ignores the halt and is tried again on the next pass.
    lib.Mf500PiccHalt();
    return status;
}

}  // namespace vantel
