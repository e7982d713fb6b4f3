#pragma once

namespace vantel {

// A card that answers a block write as done and keeps nothing, as some clone cards and worn
// cards do: after honestFirst further writes the card accepts, the next count of them are
// such lies, then it is honest again. Only accepted writes count; a write the card refuses
// (access conditions, manufacturer block, no authentication) is refused as ever. The default
// is an honest card.
class TWriteLies {
public:
    static constexpr int kEvery = -1;  // a count without end

    TWriteLies() = default;
    // Negative honestFirst counts as 0; a negative count is kEvery.
    TWriteLies(int honestFirst, int count);

    int HonestFirst() const { return honestFirst_; }
    int Count() const { return count_; }
    bool Lying() const { return count_ != 0; }  // some write still to come will lie
    bool NextWriteLies() const { return honestFirst_ == 0 && count_ != 0; }
    // The card accepted a write and answered it done; the write takes its turn.
    void WriteAnswered();

    friend bool operator==(const TWriteLies&, const TWriteLies&) = default;

private:
    int honestFirst_ = 0;
    int count_ = 0;
};

}  // namespace vantel
