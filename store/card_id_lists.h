#pragma once

#include "store/card_lines.h"

#include <span>

namespace vantel {

class StoreConnection;
class StoreStatement;

// The cards of these profiles, by ID_CARD. Read from the profile index where the file has it,
// else by one walk over the cards. Throws StoreError.
CardIds CardsOfProfiles(StoreConnection& db, std::span<const std::int64_t> profileIds);

// The ids of the bound query's first column, sorted, without repeats. Throws StoreError.
CardIds SortedIds(StoreStatement& query);

// Ids in both, ids in either; each list sorted, and so is the result.
CardIds CommonIds(const CardIds& a, const CardIds& b);
CardIds AllIds(const CardIds& a, const CardIds& b);

}  // namespace vantel
