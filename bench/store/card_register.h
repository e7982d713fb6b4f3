#pragma once

#include "store/profile_database.h"
#include "store/sqlite_connection.h"

#include <cstdint>

namespace vantel::bench {

// Adds a register of cards numbered from 4096 in one transaction, so building a million
// takes seconds rather than a million disk syncs.
inline void FillCards(TProfileDatabase& db, int rows) {
    db.WithConnection([rows](StoreConnection& c) {
        StoreTransaction t(c);
        StoreStatement insert(c,
                               "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, "
                               "MASTER) VALUES (2, '46000,5', ?1, ?2, 0)");
        for (int i = 0; i < rows; ++i) {
            insert.Bind(1, std::int64_t{0x04000000} + i).Bind(2, std::int64_t{4096} + i);
            insert.Execute();
            insert.Reset();
        }
        t.Commit();
    });
}

}  // namespace vantel::bench
