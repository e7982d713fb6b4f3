#pragma once

#include "store/sqlite_connection.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace vantel::testing {

// The first column of the first row of a query; -1 when there is no row.
inline std::int64_t Scalar(StoreConnection& c, const char* sql) {
    StoreStatement q(c, sql);
    return q.Step() ? q.Int(0) : -1;
}

// Bare profile rows for tests that register cards under profiles of their own: a card is
// registered only under a profile that is there.
inline void AddProfileRows(StoreConnection& c, std::initializer_list<std::int64_t> ids) {
    for (const std::int64_t id : ids) {
        StoreStatement(c, "INSERT INTO Profiles (ID_PROF, CAPTION) VALUES (?1, 'test')")
            .Bind(1, id)
            .Execute();
    }
}

// One row of the card register.
struct CardRow {
    std::int64_t profileId;
    std::int64_t master;
    std::int64_t serial;
    std::int64_t cardNumber;
    bool operator==(const CardRow&) const = default;
};

inline void PrintTo(const CardRow& r, std::ostream* os) {
    *os << "{prof " << r.profileId << ", master " << r.master << ", serial 0x" << std::hex
        << r.serial << ", number 0x" << r.cardNumber << std::dec << "}";
}

// The card register in the order the cards were entered.
inline std::vector<CardRow> CardRows(StoreConnection& c) {
    std::vector<CardRow> rows;
    StoreStatement q(c, "SELECT PROF_ID, MASTER, SERIAL, CARD_NUM FROM Cards ORDER BY ID_CARD");
    while (q.Step()) {
        rows.push_back({q.Int(0), q.Int(1), q.Int(2), q.Int(3)});
    }
    return rows;
}

}  // namespace vantel::testing
