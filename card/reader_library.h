#pragma once

#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace vantel {

using ReaderStatus = std::int16_t;

// The desktop reader library: 15 operations, each returning a 16-bit status, 0 for success.
// Keys are 6 bytes, most significant first; UIDs are delivered first byte first.
class TReaderLibrary {
public:
    static constexpr std::uint8_t kAuthKeyA = 0x60;
    static constexpr std::uint8_t kAuthKeyB = 0x61;
    static constexpr std::uint32_t kInterfaceUsb = 48;
    static constexpr ReaderStatus kAlreadyOpen = -20;  // InterfaceOpen: counts as open

    using Key = std::array<std::uint8_t, 6>;
    using CodedKey = std::array<std::uint8_t, 12>;
    using Uid = std::array<std::uint8_t, 7>;
    using UidRef = std::array<std::uint8_t, 4>;
    using Block = std::array<std::uint8_t, 16>;

    virtual ~TReaderLibrary() = default;

    // What went wrong while the back end started (a damaged state file, say), in the
    // operator's language and naming the file and the fault; empty when nothing did. The
    // program tells the operator once, when it opens the reader, and goes on: the back end
    // may still work, or find no reader.
    virtual QString StartupProblem() const { return {}; }
    // Whether a card command's status says the card was not in the field (taken away), as
    // against a card that answered and refused.
    virtual bool CardLeftField(ReaderStatus /*status*/) const { return false; }

    virtual ReaderStatus Mf500StartEnumerate() = 0;
    virtual ReaderStatus Mf500EnumerateNext(std::uint32_t& serial) = 0;
    virtual ReaderStatus Mf500InterfaceOpen(std::uint32_t interfaceType, std::uint32_t serial) = 0;
    virtual ReaderStatus Mf500PcdConfig() = 0;
    virtual ReaderStatus Mf500InterfaceClose() = 0;

    virtual ReaderStatus Mf500PiccActivateIdle(std::uint8_t baudRate,
                                               std::array<std::uint8_t, 2>& atq,
                                               std::array<std::uint8_t, 1>& sak, Uid& uid,
                                               std::uint8_t& uidLength) = 0;
    virtual ReaderStatus Mf500HostCodeKey(const Key& key, CodedKey& coded) = 0;
    virtual ReaderStatus Mf500PiccAuthKey(std::uint8_t authMode, const UidRef& uid,
                                          const CodedKey& coded, std::uint8_t block) = 0;
    virtual ReaderStatus Mf500PiccAuthE2(std::uint8_t authMode, const UidRef& uid,
                                         std::uint8_t keySlot, std::uint8_t block) = 0;
    virtual ReaderStatus Mf500PiccRead(std::uint8_t block, Block& data) = 0;
    virtual ReaderStatus Mf500PiccWrite(std::uint8_t block, const Block& data) = 0;
    virtual ReaderStatus Mf500PiccHalt() = 0;

    virtual ReaderStatus Mf500PcdLoadKeyE2(std::uint8_t keyType, std::uint8_t keySlot,
                                           const Key& key) = 0;
    virtual ReaderStatus PcdWriteE2(std::uint16_t address, std::span<const std::uint8_t> data) = 0;
    virtual ReaderStatus PcdReadE2(std::uint16_t address, std::span<std::uint8_t> data) = 0;
};

// The 4 UID bytes every authentication names: the last four, so a 4-byte UID itself and bytes
// 3..6 of a 7-byte UID. Zeros for a UID shorter than that.
inline TReaderLibrary::UidRef UidReferenceOf(std::span<const std::uint8_t> uid) {
    TReaderLibrary::UidRef ref{};
    if (uid.size() >= ref.size()) {
        std::copy(uid.end() - static_cast<std::ptrdiff_t>(ref.size()), uid.end(), ref.begin());
    }
    return ref;
}

// The same for a UID as ActivateIdle delivers it: any length but 4 counts as 7 bytes.
inline TReaderLibrary::UidRef UidReference(const TReaderLibrary::Uid& uid, std::uint8_t uidLength) {
    return UidReferenceOf(std::span(uid).first(uidLength == 4 ? 4 : uid.size()));
}

// What a MIFARE Classic 1K or 4K card answers to activation: ATQA (low byte first), where a
// 7-byte UID sets the double-size bit, and SAK.
inline std::array<std::uint8_t, 2> ClassicAtqa(bool large, bool doubleSizeUid) {
    return {static_cast<std::uint8_t>((large ? 0x02 : 0x04) | (doubleSizeUid ? 0x40 : 0)), 0x00};
}
inline std::uint8_t ClassicSak(bool large) {
    return large ? 0x18 : 0x08;
}

}  // namespace vantel
