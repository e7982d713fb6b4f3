#pragma once

#include "card/reader_library.h"
#include "readers/simulated/card_image.h"
#include "readers/simulated/write_lies.h"

#include <functional>
#include <optional>

namespace vantel {

// One MIFARE Classic card in a reader's field: its memory and its ISO/IEC 14443-3 state, with
// the datasheet's rules for authentication, read and write. It knows nothing of files or of
// how a card enters and leaves the field, so every simulated reader can hold its cards in it.
// Statuses are those of readers/simulated/reader_status.h.
//
// A card the field has just powered is idle; activation selects it unless it is halted; a
// halt sends a selected card to the halt state, where it stays until it leaves the field.
// Any command the card refuses (a failed authentication, a read or write outside the
// authenticated sector or against the access conditions) sends it back to idle, as the
// standard says of a card in an error state: it answers nothing more, ignores a halt, and
// the next idle activation selects it again. A sector whose access bytes do not match their
// inverted copies is blocked for good: its keys still authenticate, every read and write in
// it is refused.
class TMifareCard {
public:
    using Block = TReaderLibrary::Block;
    using Key = TReaderLibrary::Key;
    using UidRef = TReaderLibrary::UidRef;
    // Keeps the image a successful write produced; false refuses the write.
    using Persist = std::function<bool(const TCardImage&)>;

    explicit TMifareCard(TCardImage image);

    const TCardImage& Image() const { return image_; }
    // What the card answers to the request (ATQA, low byte first) and to the select (SAK).
    std::array<std::uint8_t, 2> Atqa() const;
    std::uint8_t Sak() const;
    bool IsSelected() const { return state_ == State::Selected; }
    bool IsHalted() const { return state_ == State::Halted; }

    // Request, anticollision and select: false when the card is halted.
    bool ActivateIdle();
    ReaderStatus Authenticate(bool keyB, const UidRef& uid, const std::optional<Key>& key,
                              int block);
    ReaderStatus Read(int block, Block& data);
    // When the card accepts the write, persist (if given) keeps the new image before the card
    // takes it; its refusal fails the write with kStorageError and changes nothing.
    // lies (if given) belongs to the reader, so that it holds for whichever card is in the field
    // and across a card read again from its file: an accepted write takes its turn there, and a
    // lie answers kOk without changing the image or calling persist.
    ReaderStatus Write(int block, const Block& data, const Persist& persist = {},
                       TWriteLies* lies = nullptr);
    ReaderStatus Halt();
    // The field goes off and on again: the card starts afresh, idle.
    void PowerCycle();

private:
    enum class State { Idle, Selected, Halted };

    // The card refuses a command: back to idle, authentication gone.
    ReaderStatus Refuse(ReaderStatus status);
    ReaderStatus CheckBlockCommand(int block);
    ReaderStatus WriteTrailer(int block, const Block& data, const Persist& persist,
                              TWriteLies* lies);
    ReaderStatus Store(int block, const Block& data, const Persist& persist, TWriteLies* lies);

    TCardImage image_;
    State state_ = State::Idle;
    std::optional<int> authSector_;
    bool authKeyB_ = false;
};

}  // namespace vantel
