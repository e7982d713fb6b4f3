#pragma once

#include "card/reader_library.h"
#include "readers/simulated/card_image.h"
#include "readers/simulated/mifare_card.h"
#include "readers/simulated/reader_state_file.h"
#include "readers/simulated/simulated_reader_timing.h"
#include "readers/simulated/simulator_options.h"
#include "readers/simulated/virtual_card_folder.h"

#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace vantel {

// How a simulated reader behaves beyond the cards themselves.
struct TSimulatedReaderSetup {
    TSimulatedReaderTiming timing;  // none: full speed
    TearingMode tearing = TearingMode::Off;
    QByteArray scrambleKey;    // the installation's key, for the key memory in reader.json
    TWriteLies lyingWrites{};  // an honest card unless set
};

// A desktop MIFARE reader with virtual MIFARE Classic cards, kept in a state directory:
//   <dir>/reader.json      serial number, key memory (16 Key A and 16 Key B slots) and
//                          512 bytes of data memory, the memories scrambled with the
//                          installation's key (see reader_state_file.h)
//   <dir>/cards/NAME.mfd   the cards (see TVirtualCardFolder)
//   <dir>/field            which card is on the reader
//   <dir>/simulator.ini    optional options (see simulator_options.h)
// Folders are owner-only (0700), files too (0600).
// The field file is looked at before every card command, so a card put on or taken away by
// vantel-vcard (or a test) is seen at once; a card that the field file says leaves after N
// more block writes stays for N writes the card answers as done and leaves during the next,
// which is torn as the tearing mode says. A card's file is read when the card enters the
// field (a put, also of the card already there), and every successful block write goes
// straight back to it. Thread-safe: one thread may run commands while others put and take
// cards. HostCodeKey runs on the host and needs no open reader; every other command does.
//
// The card in the field behaves as TMifareCard says (MIFARE Classic, ISO/IEC 14443-3); the
// reader adds the field, the files and the checks a host library makes before it talks to a
// card. Statuses are in readers/simulated/reader_status.h.
class TSimulatedReader final : public TReaderLibrary {
public:
    explicit TSimulatedReader(const QString& stateDir, const TSimulatedReaderSetup& setup = {});
    // The reader as the program uses it: timing and tearing from the options file in the
    // state folder (realistic timing when there is none).
    static std::unique_ptr<TSimulatedReader> FromOptionsFile(const QString& stateDir,
                                                             const QByteArray& scrambleKey);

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

    // The reader's serial number; 0 when its state file could not be read or created, in which
    // case the reader is not found by enumeration and StartupProblem() says why.
    std::uint32_t Serial() const;
    // A state file that cannot be used, and what is wrong with the options file.
    QString StartupProblem() const override;
    bool CardLeftField(ReaderStatus status) const override;
    const TSimulatedReaderTiming& Timing() const { return timing_; }

    // In-process control of the virtual cards, for tests and tools.
    const TVirtualCardFolder& Cards() const { return folder_; }
    bool CreateBlankCard(const QString& name, CardSize size, std::span<const std::uint8_t> uid,
                         QString* error = nullptr);
    bool PutCard(const QString& name, QString* error = nullptr);
    bool TakeCard(QString* error = nullptr);
    // The card on the reader leaves the field once this many further card commands
    // (activate, authenticate, read, write, halt) have run; the next one finds no card. When
    // that next one is a block write, the tearing mode decides what the card keeps.
    void LeaveFieldAfter(int commands);
    TearingMode Tearing() const;
    void SetTearing(TearingMode tearing);
    // After honestFirst further block writes the card accepts, the next count of them (kEvery:
    // all) answer success and change neither the card nor its file; trailer writes included.
    // Kept by the reader rather than the card, so it holds for whichever card is in the field
    // and counts on when a card is put down again and read afresh from its file.
    void LieAboutWrites(int honestFirst = 0, int count = TWriteLies::kEvery);
    void WriteHonestly();
    TWriteLies WriteLies() const;  // the writes still to come
    // A block of a card's image as stored (true keys included); nothing when there is no such
    // card or block.
    std::optional<Block> CardBlock(const QString& name, int block) const;

private:
    struct FieldCard {
        QString name;
        std::uint64_t presentation = 0;
        TMifareCard card;
    };

    static void Delay(std::chrono::microseconds duration);
    // Runs before every card command: counts down a pending removal and follows the field
    // file. A card due to leave leaves before the command, unless leavesDuring is given: then
    // it is still there and *leavesDuring tells the command that it leaves during it.
    ReaderStatus BeginCardCommand(bool* leavesDuring = nullptr);
    // The checks a card command (Command: ReaderStatus(TMifareCard&)) or a reader memory
    // command (Command: ReaderStatus()) makes before it runs; see the .cpp.
    template <typename Command>
    ReaderStatus RunOnCard(std::chrono::microseconds duration, bool soundArguments,
                           Command command);
    template <typename Command>
    ReaderStatus RunOnMemory(bool soundArguments, Command command);
    void LeaveField();
    void FollowField();
    TMifareCard::Persist SaveTo(const QString& name) const;
    ReaderStatus SaveMemory(const TReaderState& changed);

    mutable std::mutex mutex_;
    const TVirtualCardFolder folder_;
    const TSimulatedReaderTiming timing_;
    TearingMode tearing_;
    TWriteLies lies_;
    QString optionsProblem_;
    const QByteArray scrambleKey_;
    const QString memoryPath_;
    TReaderState memory_;
    bool usable_ = false;
    QString stateError_;
    bool open_ = false;
    bool enumerating_ = false;
    FieldFileStamp fieldStamp_;
    std::optional<FieldCard> card_;
    int leaveAfter_ = -1;
    std::optional<int> writesLeft_;  // from the field file: writes before the card leaves
};

}  // namespace vantel
