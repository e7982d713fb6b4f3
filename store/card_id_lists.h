#pragma once

#include "store/card_lines.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <span>

namespace vantel {

class StoreConnection;
class StoreStatement;

// The cards of some profiles by ID_CARD, read a part at a time: each part is a few statements of
// its own, so nothing of the database stays open in between, and the first cards of a big
// register come at once. Read from the profile index where the register has it, else by walking
// the cards. A card written while it reads may be listed or not; the others stay in order.
class CardIdListing {
public:
    CardIdListing() = default;  // lists nothing
    // The cards with ids up to `last`.
    explicit CardIdListing(std::span<const std::int64_t> profileIds,
                           std::int64_t last = std::numeric_limits<std::int64_t>::max());

    // Appends up to `count` more ids, after those read before. Throws StoreError; the ids
    // appended before the failure stay.
    void ReadNext(StoreConnection& db, std::size_t count, CardIds& ids);
    bool Done() const;

private:
    // One profile's ids, read ahead of the list up to a part.
    struct Source {
        std::int64_t profile = 0;
        std::int64_t from = std::numeric_limits<std::int64_t>::min();  // the next to read
        bool more = false;                                             // the register may hold more
        CardIds ahead;
        std::size_t next = 0;  // in ahead
        bool Drained() const { return next == ahead.size(); }
    };
    void ReadAhead(StoreConnection& db, Source& source, std::size_t count);
    void ReadByIndex(StoreConnection& db, std::size_t count, CardIds& ids);
    void Walk(StoreConnection& db, std::size_t count, CardIds& ids);

    std::vector<Source> sources_;
    std::int64_t last_ = 0;
    std::optional<bool> indexed_;  // asked at the first read
    Source walk_;                  // the walk's place, without the index
};

// The cards of these profiles, by ID_CARD, all at once. Throws StoreError.
CardIds CardsOfProfiles(StoreConnection& db, std::span<const std::int64_t> profileIds);

// The ids of the bound query's first column, sorted, without repeats. Throws StoreError.
CardIds SortedIds(StoreStatement& query);

// Ids in both, ids in either; each list sorted, and so is the result.
CardIds CommonIds(const CardIds& a, const CardIds& b);
CardIds AllIds(const CardIds& a, const CardIds& b);

}  // namespace vantel
