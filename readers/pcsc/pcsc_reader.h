#pragma once

#include "card/reader_library.h"
#include "readers/pcsc/kept_reader_memory.h"
#include "readers/pcsc/pcsc_handles.h"
#include "readers/pcsc/pcsc_status.h"
#include "readers/pcsc/reader_family.h"
#include "readers/pcsc/storage_card.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantel {

// A contactless reader reached through the PC/SC service (pcsc-lite), driven with the
// storage-card pseudo-APDUs of PC/SC Part 3. Statuses are in readers/pcsc/pcsc_status.h.
//
// A card is connected when it is activated and released when it is halted; a halted card is
// not connected again until the reader's event counter shows that it left the field. The
// reader memory the interface expects (the record at address 112, the activation key in
// slot 0) is kept by the program in an owner-only file, per reader name, and the key is
// loaded into the family's activation slot before each protected read. Losing the reader or
// the service gives failure statuses; the next call tries again, so a reader plugged back in
// (or a restarted service) works without reopening.
class TPcscReader final : public TReaderLibrary {
public:
    // nameFilter: part of a reader's name, any reader when empty; memoryFile: where the
    // reader memory is kept; scrambleKey: the installation's key for the key in that file.
    TPcscReader(QString nameFilter, QString memoryFile, QByteArray scrambleKey);

    // The reader memory file of the reader opened could not be read.
    QString StartupProblem() const override { return startupProblem_; }
    bool CardLeftField(ReaderStatus status) const override {
        return status == pcsc_status::kNoCard;
    }

    ReaderStatus Mf500StartEnumerate() override;
    ReaderStatus Mf500EnumerateNext(std::uint32_t& serial) override;
    ReaderStatus Mf500InterfaceOpen(std::uint32_t interfaceType, std::uint32_t serial) override;
    ReaderStatus Mf500PcdConfig() override;
    ReaderStatus Mf500InterfaceClose() override;

    ReaderStatus Mf500PiccActivateIdle(std::uint8_t baudRate, std::array<std::uint8_t, 2>& atq,
                                       std::array<std::uint8_t, 1>& sak, Uid& uid,
                                       std::uint8_t& uidLength) override;
    ReaderStatus Mf500HostCodeKey(const Key& key, CodedKey& coded) override;
    ReaderStatus Mf500PiccAuthKey(std::uint8_t authMode, const UidRef& uid, const CodedKey& coded,
                                  std::uint8_t block) override;
    ReaderStatus Mf500PiccAuthE2(std::uint8_t authMode, const UidRef& uid, std::uint8_t keySlot,
                                 std::uint8_t block) override;
    ReaderStatus Mf500PiccRead(std::uint8_t block, Block& data) override;
    ReaderStatus Mf500PiccWrite(std::uint8_t block, const Block& data) override;
    ReaderStatus Mf500PiccHalt() override;

    ReaderStatus Mf500PcdLoadKeyE2(std::uint8_t keyType, std::uint8_t keySlot,
                                   const Key& key) override;
    ReaderStatus PcdWriteE2(std::uint16_t address, std::span<const std::uint8_t> data) override;
    ReaderStatus PcdReadE2(std::uint16_t address, std::span<std::uint8_t> data) override;

    // The open reader's name, empty when none is open.
    QString ReaderName() const { return open_ ? readerName_ : QString(); }

    // A stable, non-zero number for a reader: the USB serial pcscd shows in parentheses in
    // the name when it is a number, else a hash of that serial or of the whole name.
    static std::uint32_t SerialOfReaderName(const QString& name);

private:
    ReaderStatus EnsureContext();
    ReaderStatus ListReaders(QStringList& names);
    // The reader's state and event counter; kOk only when the reader is there.
    ReaderStatus ReaderState(DWORD& state, std::uint16_t& eventCounter);
    ReaderStatus Transmit(const storage_card::Apdu& apdu, std::vector<std::uint8_t>& data,
                          std::uint16_t& statusWord);
    // Turns a failed PC/SC call into a status; drops what the failure made useless.
    ReaderStatus Failure(LONG result);
    ReaderStatus Authenticate(const TKeySlot& slot, std::uint8_t authMode, const UidRef& uid,
                              const Key& key, std::uint8_t block);
    void DropCard();

    const QString nameFilter_;
    TKeptReaderMemory memory_;
    bool memoryLoaded_ = false;
    QString startupProblem_;
    TPcscContext context_;
    QStringList enumerated_;
    bool open_ = false;
    QString readerName_;
    const TReaderFamily* family_ = nullptr;
    TPcscCardHandle card_;
    UidRef uidRef_{};
    std::uint16_t cardEvent_ = 0;               // event counter when the card was connected
    std::optional<std::uint16_t> haltedEvent_;  // same, for a halted card still in the field
};

}  // namespace vantel
