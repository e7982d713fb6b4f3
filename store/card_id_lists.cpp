#include "store/card_id_lists.h"

#include "store/sqlite_connection.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace vantel {
namespace {

bool HasIndex(StoreConnection& db, const char* name) {
    StoreStatement q(db, db.Backend() == StoreBackend::Sqlite
                             ? "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1"
                             : "SELECT 1 FROM pg_catalog.pg_indexes WHERE schemaname = "
                               "current_schema() AND indexname = lower(?1)");
    q.Bind(1, QByteArray(name));
    return q.Step();
}

// Sorted runs laid end to end become one sorted list, pairs of neighbours merged at a time.
void MergeRuns(CardIds& ids, std::vector<std::size_t> starts) {
    starts.push_back(ids.size());
    while (starts.size() > 2) {
        std::vector<std::size_t> merged;
        for (std::size_t i = 0; i + 1 < starts.size(); i += 2) {
            merged.push_back(starts[i]);
            if (i + 2 < starts.size()) {
                std::inplace_merge(ids.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                                   ids.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]),
                                   ids.begin() + static_cast<std::ptrdiff_t>(starts[i + 2]));
            }
        }
        merged.push_back(ids.size());
        starts = std::move(merged);
    }
}

// How many ids the register's lowest to highest card hold, at most a bound: room for every card
// at once, so a big list is not copied as it grows. Room never written is never faulted in.
std::size_t IdSpan(StoreConnection& db) {
    constexpr std::uint64_t kMostRoom = std::uint64_t{1} << 24;
    // Each subquery alone is read from the end of the key.
    StoreStatement q(db,
                     "SELECT (SELECT min(ID_CARD) FROM Cards), (SELECT max(ID_CARD) FROM Cards)");
    if (!q.Step() || q.IsNull(0) || q.IsNull(1)) {
        return 0;
    }
    // Unsigned, so that the ends of the integer range do not overflow.
    const std::uint64_t span =
        static_cast<std::uint64_t>(q.Int(1)) - static_cast<std::uint64_t>(q.Int(0));
    return static_cast<std::size_t>(std::min(span, kMostRoom - 1) + 1);
}

}  // namespace

CardIds CardsOfProfiles(StoreConnection& db, std::span<const std::int64_t> profileIds) {
    CardIds ids;
    ids.reserve(IdSpan(db));
    if (HasIndex(db, "CardsProfile")) {
        // The index holds each profile's cards in ID_CARD order: no table row is read.
        StoreStatement q(db, "SELECT ID_CARD FROM Cards WHERE PROF_ID = ?1 ORDER BY ID_CARD");
        q.ReadIntegersOnly();
        std::vector<std::size_t> starts;
        for (const std::int64_t profile : profileIds) {
            starts.push_back(ids.size());
            q.Bind(1, profile);
            while (q.Step()) {
                ids.push_back(q.Int(0));
            }
            q.Reset();
        }
        MergeRuns(ids, std::move(starts));
        return ids;
    }
    const std::unordered_set<std::int64_t> wanted(profileIds.begin(), profileIds.end());
    StoreStatement q(db, "SELECT ID_CARD, PROF_ID FROM Cards ORDER BY ID_CARD");
    while (q.Step()) {
        if (!q.IsNull(1) && wanted.contains(q.Int(1))) {
            ids.push_back(q.Int(0));
        }
    }
    return ids;
}

CardIds SortedIds(StoreStatement& query) {
    CardIds ids;
    while (query.Step()) {
        ids.push_back(query.Int(0));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

CardIds CommonIds(const CardIds& a, const CardIds& b) {
    CardIds both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    return both;
}

CardIds AllIds(const CardIds& a, const CardIds& b) {
    CardIds either;
    either.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(either));
    return either;
}

}  // namespace vantel
