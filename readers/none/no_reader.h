#pragma once

#include "card/reader_library.h"

namespace vantel {

// The back end for a machine without a reader: enumeration finds nothing.
class TNoReader final : public TReaderLibrary {
public:
    static constexpr ReaderStatus kNoDevice = -100;

    ReaderStatus Mf500StartEnumerate() override { return kNoDevice; }
    ReaderStatus Mf500EnumerateNext(std::uint32_t&) override { return kNoDevice; }
    ReaderStatus Mf500InterfaceOpen(std::uint32_t, std::uint32_t) override { return kNoDevice; }
    ReaderStatus Mf500PcdConfig() override { return kNoDevice; }
    ReaderStatus Mf500InterfaceClose() override { return kNoDevice; }
    ReaderStatus Mf500PiccActivateIdle(std::uint8_t, std::array<std::uint8_t, 2>&,
                                       std::array<std::uint8_t, 1>&, Uid&,
                                       std::uint8_t& uidLength) override;
    ReaderStatus Mf500HostCodeKey(const Key&, CodedKey&) override { return kNoDevice; }
    ReaderStatus Mf500PiccAuthKey(std::uint8_t, const UidRef&, const CodedKey&,
                                  std::uint8_t) override {
        return kNoDevice;
    }
    ReaderStatus Mf500PiccAuthE2(std::uint8_t, const UidRef&, std::uint8_t, std::uint8_t) override {
        return kNoDevice;
    }
    ReaderStatus Mf500PiccRead(std::uint8_t, Block&) override { return kNoDevice; }
    ReaderStatus Mf500PiccWrite(std::uint8_t, const Block&) override { return kNoDevice; }
    ReaderStatus Mf500PiccHalt() override { return kNoDevice; }
    ReaderStatus Mf500PcdLoadKeyE2(std::uint8_t, std::uint8_t, const Key&) override {
        return kNoDevice;
    }
    ReaderStatus PcdWriteE2(std::uint16_t, std::span<const std::uint8_t>) override {
        return kNoDevice;
    }
    ReaderStatus PcdReadE2(std::uint16_t, std::span<std::uint8_t>) override { return kNoDevice; }
};

}  // namespace vantel
