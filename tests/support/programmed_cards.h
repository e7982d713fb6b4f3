#pragma once

#include "readers/simulated/card_image.h"
#include "tests/support/card_dialog_fixture.h"
#include "tests/support/simulator_options.h"

#include <QByteArray>
#include <cstdint>
#include <string>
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

// The program on the simulated reader at full speed, with cards made as the program would
// have programmed them.
class CardStoryFixture : public CardDialogFixture {
protected:
    void StartStory(TearingMode tearing = TearingMode::Off) {
        WriteSimulatorOptionsFor(dir.path(), {SimulatorTiming::Instant, tearing});
        StartWithReader();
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
        worker.WaitWhileBusy();
        Put(name);
        ProgramReader().LeaveFieldAfter(commands);
        worker.ResumeWorker();
    }
};

}  // namespace vantel::testing
