/*
 * Holds profiles in the order they were added and hands out plain pointers to them, which survive
 * growth of the vector, since only the unique_ptr objects move, but not Remove or Clear.
 */
#include "store/sec_profile_list.h"

#include <algorithm>

namespace vantel {

void TSecProfileList::Add(std::unique_ptr<TSecProfile> profile) {
    items_.push_back(std::move(profile));
}

void TSecProfileList::Remove(const TSecProfile* profile) {
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [profile](const auto& p) { return p.get() == profile; });
    // A profile that is not in the list, null included, changes nothing.
    if (it != items_.end()) {
        items_.erase(it);
    }
}

void TSecProfileList::Clear() {
    items_.clear();
}

TSecProfile* TSecProfileList::FindProfileById(std::int32_t id) const {
    for (const auto& p : items_) {
        if (p->Id() == id) {
            return p.get();
        }
    }
    return nullptr;
}

TSecProfile* TSecProfileList::FindProfileByCaption(const QString& caption) const {
    for (const auto& p : items_) {
        if (p->Caption == caption) {
            return p.get();
        }
    }
    return nullptr;
}

}  // namespace vantel
