// The cache of prepared selections: a short list searched from the most recent use.
#include "selection_cache.h"

#include <algorithm>

namespace OSTREL::detail {

std::shared_ptr<const Selection> SelectionCache::find(const std::vector<std::uint32_t>& objects) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.objects == objects; });
    if (it == entries_.end())
        return nullptr;
    std::rotate(entries_.begin(), it, it + 1);
    return entries_.front().selection;
}

void SelectionCache::keep(const std::vector<std::uint32_t>& objects,
                          std::shared_ptr<const Selection> selection) {
    Entry entry{objects, std::move(selection)};
    entries_.reserve(kMaxEntries + 1);
    entries_.insert(entries_.begin(), std::move(entry));
    std::size_t leaves = 0, kept = 0;
    while (kept < entries_.size() && kept < kMaxEntries) {
        leaves += entries_[kept].selection->leafCount();
        // The newest entry stays whatever its size: it is the selection in use.
        if (kept > 0 && leaves > kMaxLeaves)
            break;
        ++kept;
    }
    entries_.resize(kept);
}

} // namespace OSTREL::detail
