// Selections prepared for one loaded content, kept for the next Select of the same objects: a
// viewer selects anew before every render and every box query, and preparing a large group
// (its program, member sets and BVHs) should happen once, not on every click.
#pragma once

#include "selection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace OSTREL::detail {

class SelectionCache {
public:
    // Most selections kept, and most leaf instances in all of them together: what the cache may
    // hold stays within what one selection at the format's limits takes.
    static constexpr std::size_t kMaxEntries = 8;
    static constexpr std::size_t kMaxLeaves = 10'000'000;

    // The selection prepared for `objects` (in selection order), or null.
    std::shared_ptr<const Selection> find(const std::vector<std::uint32_t>& objects);
    // Keeps `selection` for `objects`, dropping the least recently used beyond the bounds.
    // Throws std::bad_alloc when memory runs out (the cache is then unchanged).
    void keep(const std::vector<std::uint32_t>& objects,
              std::shared_ptr<const Selection> selection);
    void clear() { entries_.clear(); }

private:
    struct Entry {
        std::vector<std::uint32_t> objects;
        std::shared_ptr<const Selection> selection;
    };
    std::vector<Entry> entries_; // most recently used first
};

} // namespace OSTREL::detail
