#pragma once

#include "tools/virtual_pcd/storage_card_responder.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vantel {

// A virtual contactless reader for pcscd: a client of the vpcd driver (in its server mode,
// listening on a local port) that plays a MIFARE Classic card through TStorageCardResponder.
// Putting a card on the reader connects to the driver, taking it away closes the connection;
// pcscd notices either at its next poll of the reader. One thread answers the driver.
class TVirtualPcd {
public:
    explicit TVirtualPcd(std::uint16_t port) : port_(port) {}
    TVirtualPcd(const TVirtualPcd&) = delete;
    TVirtualPcd& operator=(const TVirtualPcd&) = delete;
    ~TVirtualPcd();

    // False, with a message, when a card is already there or nothing listens on the port.
    bool PutCard(TCardImage image, QString* error);
    // The card as it left the field; nothing when there was none.
    std::optional<TCardImage> TakeCard();
    bool CardInField() const;
    // The card leaves the field instead of answering the n-th further APDU (0: the next one);
    // it stays takeable, with every write made before.
    void LeaveFieldAfter(int apdus);
    // After honestFirst further block writes the card accepts, the next count of them (kEvery:
    // all) answer 90 00 and store nothing; it holds for every card put on this reader.
    void LieAboutWrites(int honestFirst = 0, int count = TWriteLies::kEvery);
    void WriteHonestly();
    // Block writes store nothing and answer this status word; 0 ends it.
    void RefuseWritesWith(std::uint16_t statusWord);
    // The key slot each GENERAL AUTHENTICATE named since the reader was made, oldest first.
    std::vector<std::uint8_t> AuthenticationSlots() const;
    // The image of the card on the reader or of the one that left on its own.
    std::optional<TCardImage> CardImage() const;
    // APDUs answered since the reader was made.
    std::uint64_t ApduCount() const;

private:
    void Serve(int socket);
    void Disconnect();

    const std::uint16_t port_;
    mutable std::mutex mutex_;
    TStorageCardResponder responder_;
    int socket_ = -1;
    bool connected_ = false;
    std::thread thread_;
    int leaveAfter_ = -1;
    std::uint64_t apdus_ = 0;
};

}  // namespace vantel
