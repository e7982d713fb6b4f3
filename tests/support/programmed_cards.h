#pragma once

#include "dialogs/new_card_dialog.h"
#include "readers/simulated/card_image.h"
#include "tests/support/card_dialog_fixture.h"

#include <QByteArray>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vantel::testing {

// Card contents written out by hand from the card layout's rules, so that the tests that
// use them do not lean on the code they check.

inline std::string HexOf(const TReaderLibrary::Block& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()), 16)
        .toHex()
        .toUpper()
        .toStdString();
}

inline TReaderLibrary::Block BlockOfHex(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    TReaderLibrary::Block block{};
    std::copy(bytes.begin(), bytes.begin() + 16, block.begin());
    return block;
}

// The number block of a user card: the number least significant byte first, then the XOR
// of those four bytes.
inline std::string NumberBlockHex(std::uint32_t number) {
    TReaderLibrary::Block b{};
    for (int i = 0; i < 4; ++i) {
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number >> (8 * i));
    }
    b[4] = b[0] ^ b[1] ^ b[2] ^ b[3];
    return HexOf(b);
}

inline const std::string kZeroBlockHex(32, '0');
inline const std::string kTransportTrailerHex =
    "FFFFFFFFFFFF"
    "FF078069"
    "FFFFFFFFFFFF";

// A profile as a card meets it: its sector and keys, given as the hex of their six bytes.
struct CardProfile {
    int sector;
    const char* keyA;
    const char* keyB;
    std::string TrailerHex() const { return std::string(keyA) + "78778869" + keyB; }
};

// The transport profile of a new database with the test settings.
inline const CardProfile kTransport{1, "A1A2A3A4A5A6", "B1B2B3B4B5B6"};

// Operator profiles the card stories add to a new database: Door (Id 3) and Gate (Id 4), both
// with numbered cards.
inline const CardProfile kDoor{4, "C1C2C3C4C5C6", "D1D2D3D4D5D6"};
inline const CardProfile kGate{6, "E1E2E3E4E5E6", "F1F2F3F4F5F6"};
inline void AddDoorAndGate(TProfileDatabase& db) {
    ASSERT_EQ(
        db.Profiles().AddProfile("Door", 4, "door", 0xC1C2C3C4C5C6, 0xD1D2D3D4D5D6, 2, 1, 0, 0, 0),
        3);
    ASSERT_EQ(
        db.Profiles().AddProfile("Gate", 6, "gate", 0xE1E2E3E4E5E6, 0xF1F2F3F4F5F6, 3, 1, 0, 0, 0),
        4);
}

// Door and Gate, then Hall (Id 5, numbered cards, sector 9) and Serials (Id 6, cards known by
// their serial, sector 8).
inline void AddFourProfiles(TProfileDatabase& db) {
    AddDoorAndGate(db);
    ASSERT_EQ(
        db.Profiles().AddProfile("Hall", 9, "hall", 0x919293949596, 0x818283848586, 4, 1, 0, 0, 0),
        5);
    ASSERT_EQ(db.Profiles().AddProfile("Serials", 8, "ser", 0xA0A1A2A3A4A5, 0xB0B1B2B3B4B5, 5, 1, 0,
                                       1, 0),
              6);
}

// Instead, an operator profile whose cards are known by their serial: "Serials" (Id 3).
inline const CardProfile kBySerial{3, "C1C2C3C4C5C6", "D1D2D3D4D5D6"};
inline void AddBySerial(TProfileDatabase& db) {
    ASSERT_EQ(
        db.Profiles().AddProfile("Serials", 3, "pw", 0xC1C2C3C4C5C6, 0xD1D2D3D4D5D6, 2, 1, 0, 1, 0),
        3);
}

// The number block of a master card: a user card's number block with "MASTER" in its last
// six bytes.
inline std::string MasterNumberBlockHex(std::uint32_t number) {
    return NumberBlockHex(number).substr(0, 20) + "4D4153544552";
}

// The data block of a master card that moves readers to the target profile: its keys A and B
// and its sector, zeros, and last 0xA5 XOR the fifteen bytes before.
inline std::string MasterDataHex(const CardProfile& target) {
    TReaderLibrary::Block b =
        BlockOfHex((std::string(target.keyA) + target.keyB + std::string(8, '0')).c_str());
    b[12] = static_cast<std::uint8_t>(target.sector);
    b[15] = 0xA5;
    for (int i = 0; i < 15; ++i) {
        b[15] ^= b[static_cast<std::size_t>(i)];
    }
    return HexOf(b);
}

// A card as the fake reader holds it, programmed for a profile with a number.
inline test::FakeCard FakeProgrammed(std::initializer_list<std::uint8_t> uid,
                                     const CardProfile& profile, std::uint32_t number) {
    test::FakeCard card = test::BlankCard(uid);
    card.Blocks[static_cast<std::size_t>(4 * profile.sector)] =
        test::BlockFromHex(NumberBlockHex(number));
    card.Blocks[static_cast<std::size_t>(4 * profile.sector + 3)] =
        test::BlockFromHex(profile.TrailerHex());
    return card;
}

// The program on the simulated reader, with cards made as the program would have programmed
// them.
class CardStoryFixture : public CardDialogFixture {
protected:
    // Blank cards programmed one after the other through the new card dialog for the current
    // profile, and taken away again.
    void ProgramWithNewCardDialog(
        const std::vector<std::pair<QString, std::vector<std::uint8_t>>>& blanks) {
        TfrmCard& dialog = program->NewCardDialog();
        OpenCardDialog("lblCreateCard", dialog, AfterWorkerPass([&] {
                           for (const auto& [name, uid] : blanks) {
                               PresentBlank(dialog, name, uid);
                               EndMessageTime(dialog);
                               Take();
                           }
                       }));
    }

    // A card programmed for the profile, its number block written unless numbered is false,
    // lying nowhere.
    void MakeProgrammed(const QString& name, const std::vector<std::uint8_t>& uid,
                        const CardProfile& profile, std::uint32_t number, bool numbered = true) {
        ASSERT_TRUE(cards->CreateBlankCard(name, CardSize::Classic1K, uid));
        auto image = cards->Cards().LoadCard(name);
        ASSERT_TRUE(image.has_value());
        const int first = 4 * profile.sector;
        if (numbered) {
            image->WriteBlock(first, BlockOfHex(NumberBlockHex(number).c_str()));
        }
        image->WriteBlock(first + 3, BlockOfHex(profile.TrailerHex().c_str()));
        ASSERT_TRUE(cards->Cards().SaveCard(name, *image));
    }

    // The reader the program drives, to pull a card away in the middle of an operation.
    TSimulatedReader& ProgramReader() { return dynamic_cast<TSimulatedReader&>(program->Reader()); }

    // Presents the card so that it leaves the field after the given number of card commands
    // of the operation, the worker held still meanwhile so that it counts no idle polling.
    void PresentAndPullAfter(const QString& name, int commands) {
        Tmfrcthread& worker = program->Worker();
        worker.PauseWorker();
        Put(name);
        ProgramReader().LeaveFieldAfter(commands);
        worker.ResumeWorker();
    }
};

}  // namespace vantel::testing
