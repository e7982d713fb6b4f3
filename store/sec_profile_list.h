#pragma once

#include "store/sec_profile.h"

#include <QString>
#include <memory>
#include <vector>

namespace vantel {

// Ordered list that owns its profiles; lookups take the first match.
class TSecProfileList {
public:
    void Add(std::unique_ptr<TSecProfile> profile);
    // Takes the profile out of the list and frees it.
    void Remove(const TSecProfile* profile);
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TSecProfile* ProfileAt(int index) const {
        return items_.at(static_cast<std::size_t>(index)).get();
    }
    TSecProfile* FindProfileById(std::int32_t id) const;
    TSecProfile* FindProfileByCaption(const QString& caption) const;

private:
    std::vector<std::unique_ptr<TSecProfile>> items_;
};

}  // namespace vantel
