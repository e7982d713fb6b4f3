/*
 * Answers which card numbers are taken: the lowest one a serial's rows hold, and, by stepping one
 * open ascending query, whether each rising candidate is in its list.
 */
#include "store/card_numbers.h"

namespace vantel {

std::int64_t LowestNumberOfSerial(StoreConnection& db, std::int64_t serial) {
    StoreStatement q(db,
                     "SELECT Min(CARD_NUM & 4294967295) FROM Cards WHERE SERIAL = ?1 "
                     "AND (CARD_NUM & 4294967295) >= 4096");
    q.Bind(1, serial);
    return q.Step() && !q.IsNull(0) ? q.Int(0) : kNoneFreed;
}

TakenNumberWalk::TakenNumberWalk(StoreConnection& db, const char* sql, std::int64_t from)
    : q_(db, sql) {
    q_.Bind(1, from);
    if (q_.Step()) {
        head_ = q_.Int(0);
    }
}

bool TakenNumberWalk::Holds(std::int64_t number) {
    // Rows passed over are lost, hence the ascending order. With 4097 and 4099 listed, asking 4098
    // moves head_ to 4099 and answers false.
    while (head_ && *head_ < number) {
        head_ = q_.Step() ? std::optional(q_.Int(0)) : std::nullopt;
    }
    return head_ == number;
}

}  // namespace vantel
