#pragma once

#include "store/register_schema.h"
#include "store/store_connection.h"

#include <cstdint>
#include <optional>

namespace vantel {

// What the store's card-number queries share: the 32-bit form of a number, the claims table
// and the ascending walks over taken numbers.

inline constexpr std::int64_t kFirstCardNumber = 4096;
inline constexpr std::int64_t kLargestCardNumber = 0xFFFFFFFF;
// Returned by a write that freed no number.
inline constexpr std::int64_t kNoneFreed = kLargestCardNumber + 1;

// A card holds the low 32 bits of its number.
constexpr std::int64_t Card32(std::int64_t number) {
    return number & kLargestCardNumber;
}

// The lowest card number of 4096 or more that the serial's rows hold; kNoneFreed when they
// hold none.
std::int64_t LowestNumberOfSerial(StoreConnection& db, std::int64_t serial);

// Walks an ascending list of taken numbers from a start, one query's rows at a time.
class TakenNumberWalk {
public:
    TakenNumberWalk(StoreConnection& db, const char* sql, std::int64_t from);
    // Whether number is in the list; numbers must be asked in ascending order.
    bool Holds(std::int64_t number);

private:
    StoreStatement q_;
    std::optional<std::int64_t> head_;
};

}  // namespace vantel
