#include "store/card_id_lists.h"

#include "store/store_connection.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace vantel {
namespace {

// Ids are read ahead at least this many at a time, so that small parts cost few statements.
constexpr std::size_t kLeastRead = 256;

std::int64_t LimitOf(std::size_t count) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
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

CardIdListing::CardIdListing(std::span<const std::int64_t> profileIds, std::int64_t last)
    : last_(last) {
    for (const std::int64_t profile : profileIds) {
        Source source;
        source.profile = profile;
        source.more = true;
        sources_.push_back(std::move(source));
    }
    walk_.more = !sources_.empty();
}

bool CardIdListing::Done() const {
    return !walk_.more && std::ranges::all_of(sources_, [](const Source& source) {
        return source.Drained() && !source.more;
    });
}

void CardIdListing::ReadNext(StoreConnection& db, std::size_t count, CardIds& ids) {
    if (Done()) {
        return;
    }
    if (!indexed_) {
        indexed_ = db.IndexExists("CardsProfile");
        for (Source& source : sources_) {
            source.more = *indexed_;
        }
        walk_.more = !*indexed_;
    }
    if (*indexed_) {
        ReadByIndex(db, count, ids);
    } else {
        Walk(db, count, ids);
    }
}

void CardIdListing::ReadAhead(StoreConnection& db, Source& source, std::size_t count) {
    // The index holds each profile's cards in ID_CARD order: no table row is read.
    StoreStatement q(db,
                     "SELECT ID_CARD FROM Cards WHERE PROF_ID = ?1 AND ID_CARD BETWEEN ?2 AND ?3 "
                     "ORDER BY ID_CARD LIMIT ?4");
    q.ReadIntegersOnly();
    const std::size_t page = std::max(count, kLeastRead);
    q.Bind(1, source.profile).Bind(2, source.from).Bind(3, last_).Bind(4, LimitOf(page));
    source.ahead.clear();
    source.next = 0;
    while (q.Step()) {
        source.ahead.push_back(q.Int(0));
    }
    source.more = source.ahead.size() == page && source.ahead.back() < last_;
    if (source.more) {
        source.from = source.ahead.back() + 1;
    }
}

void CardIdListing::ReadByIndex(StoreConnection& db, std::size_t count, CardIds& ids) {
    while (count > 0) {
        // A profile with nothing read ahead may hold the next id: each reads on first, its
        // share of the part, so that many profiles do not read many parts ahead.
        for (Source& source : sources_) {
            if (source.Drained() && source.more) {
                ReadAhead(db, source, count / sources_.size());
            }
        }
        Source* low = nullptr;
        std::optional<std::int64_t> others;  // the least next id of the other profiles
        for (Source& source : sources_) {
            if (source.Drained()) {
                continue;
            }
            const std::int64_t head = source.ahead[source.next];
            if (low == nullptr || head < low->ahead[low->next]) {
                if (low != nullptr) {
                    others = low->ahead[low->next];
                }
                low = &source;
            } else if (!others || head < *others) {
                others = head;
            }
        }
        if (low == nullptr) {
            return;
        }
        // Its ids below the others' next one come next, as many as are asked for.
        const auto begin = low->ahead.begin() + static_cast<std::ptrdiff_t>(low->next);
        auto end = others ? std::lower_bound(begin, low->ahead.end(), *others) : low->ahead.end();
        end = begin +
              static_cast<std::ptrdiff_t>(std::min(count, static_cast<std::size_t>(end - begin)));
        ids.insert(ids.end(), begin, end);
        const auto taken = static_cast<std::size_t>(end - begin);
        low->next += taken;
        count -= taken;
        if (low->Drained() && !low->more) {
            CardIds().swap(low->ahead);
            low->next = 0;
        }
    }
}

void CardIdListing::Walk(StoreConnection& db, std::size_t count, CardIds& ids) {
    std::unordered_set<std::int64_t> wanted;
    for (const Source& source : sources_) {
        wanted.insert(source.profile);
    }
    StoreStatement q(db,
                     "SELECT ID_CARD, PROF_ID FROM Cards WHERE ID_CARD BETWEEN ?1 AND ?2 ORDER BY "
                     "ID_CARD LIMIT ?3");
    while (count > 0 && walk_.more) {
        const std::size_t page = std::max(count, kLeastRead);
        q.Bind(1, walk_.from).Bind(2, last_).Bind(3, LimitOf(page));
        std::size_t rows = 0;
        std::int64_t lastRead = 0;
        while (count > 0 && q.Step()) {
            ++rows;
            lastRead = q.Int(0);
            if (!q.IsNull(1) && wanted.contains(q.Int(1))) {
                ids.push_back(lastRead);
                --count;
            }
        }
        q.Reset();
        // Stopped early, the rest of the page is read again next time.
        walk_.more = rows > 0 && (count == 0 || rows == page) && lastRead < last_;
        if (walk_.more) {
            walk_.from = lastRead + 1;
        }
    }
}

CardIds CardsOfProfiles(StoreConnection& db, std::span<const std::int64_t> profileIds) {
    CardIds ids;
    ids.reserve(IdSpan(db));
    CardIdListing(profileIds).ReadNext(db, std::numeric_limits<std::size_t>::max(), ids);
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
