// Closedness by a counting sort of the directed edges on their first vertex.
#include "mesh_topology.h"

#include "huge_pages.h"
#include "parallel_parts.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace OSTREL {

namespace {

// Sorts a vertex's list of edge targets: most hold about six, where an insertion sort beats
// the general sort's set-up.
void sortTargets(std::uint32_t* first, std::uint32_t* last) {
    if (last - first > 16) {
        std::sort(first, last);
        return;
    }
    for (std::uint32_t* i = first + (first != last); i < last; ++i) {
        const std::uint32_t x = *i;
        std::uint32_t* j = i;
        for (; j > first && j[-1] > x; --j)
            *j = j[-1];
        *j = x;
    }
}

// Whether the sorted list holds v; a short list is scanned.
bool holds(const std::uint32_t* first, const std::uint32_t* last, std::uint32_t v) {
    if (last - first > 16)
        return std::binary_search(first, last, v);
    for (; first != last; ++first)
        if (*first == v)
            return true;
    return false;
}

} // namespace

bool isClosedMesh(const std::uint32_t* idx, std::size_t indexCount, std::size_t vertices) {
    const std::size_t triangles = indexCount / 3;
    if (triangles == 0)
        return false;

    // Edges leaving vertex a sit at targets[start[a] .. start[a + 1]). Each vertex's count is
    // summed into the end of its list, and the list filled from there down to its start, the
    // triangles taken last to first: each list holds its targets in triangle order, which
    // meshes mostly list near each other, so the insertion sort below has little to move.
    std::vector<std::uint32_t> start(vertices + 1, 0);
    for (std::size_t t = 0; t < triangles; ++t) {
        std::uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
        if (a == b || b == c || c == a || a >= vertices || b >= vertices || c >= vertices)
            return false;
        ++start[a];
        ++start[b];
        ++start[c];
    }
    for (std::size_t v = 1; v < vertices; ++v)
        start[v] += start[v - 1];
    start[vertices] = static_cast<std::uint32_t>(3 * triangles);
    // Every entry is written before it is read: no need to clear it first.
    std::unique_ptr<std::uint32_t[]> targets(new std::uint32_t[3 * triangles]);
    detail::adviseHugePages(targets.get(), 3 * triangles * sizeof(std::uint32_t));
    for (std::size_t t = triangles; t-- > 0;) {
        std::uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
        targets[--start[a]] = b;
        targets[--start[b]] = c;
        targets[--start[c]] = a;
    }

    // Each directed edge once: no target repeats within a vertex's list; and its reverse
    // present (then once, by the first check). Each pass runs over the vertices in parts at
    // once, a part sorting only its own vertices' lists.
    std::atomic<bool> open{false};
    detail::forParts(vertices, 50000, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t v = begin; v < end && !open.load(std::memory_order_relaxed); ++v) {
            std::uint32_t* first = targets.get() + start[v];
            std::uint32_t* last = targets.get() + start[v + 1];
            sortTargets(first, last);
            if (std::adjacent_find(first, last) != last)
                open = true;
        }
    });
    if (open)
        return false;
    detail::forParts(vertices, 50000, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t v = begin; v < end && !open.load(std::memory_order_relaxed); ++v) {
            for (std::uint32_t k = start[v]; k < start[v + 1]; ++k) {
                std::uint32_t w = targets[k];
                const std::uint32_t* first = targets.get() + start[w];
                const std::uint32_t* last = targets.get() + start[w + 1];
                if (!holds(first, last, static_cast<std::uint32_t>(v))) {
                    open = true;
                    break;
                }
            }
        }
    });
    if (open)
        return false;
    return true;
}

} // namespace OSTREL

namespace OSTREL::detail {

bool isClosedMesh(const Mesh& mesh) {
    return OSTREL::isClosedMesh(mesh.indices.data(), mesh.indices.size(), mesh.vertices.size());
}

} // namespace OSTREL::detail
