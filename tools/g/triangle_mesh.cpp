/*
 * Builds an indexed mesh in which equal positions share one vertex, found through a hash table
 * with linear probing. keys_ and mesh_.vertices grow in step, so a vertex index is valid in both,
 * and slots_ can be rebuilt from keys_ alone. take() comes last, since it moves the mesh out and
 * leaves the table behind.
 */
#include "triangle_mesh.h"

#include <ostrel/checks.h>

#include <cstring>

namespace ostrelg {

namespace {

// Keys compare bit for bit, with no tolerance: 0.1 + 0.2 and 0.3 stay two vertices.
std::uint64_t bitsOf(double v) {
    if (v == 0.0)
        v = 0.0; // -0 and 0 are one position
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

static_assert(sizeof(std::array<double, 3>) == 24, "vertices are packed");

std::uint64_t hashOf(const std::array<std::uint64_t, 3>& k) {
    std::uint64_t h = k[0] * 0x9E3779B97F4A7C15ull;
    h ^= k[1] + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= k[2] + 0x85EBCA77C2B2AE63ull + (h << 6) + (h >> 2);
    // Mix the high bits down: the table takes the low ones.
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

} // namespace

void MeshBuilder::grow() {
    std::size_t size = slots_.empty() ? 1024 : 2 * slots_.size();
    slots_.assign(size, 0);
    // The mask works only because the size is a power of two.
    std::size_t mask = size - 1;
    for (std::size_t v = 0; v < keys_.size(); ++v) {
        std::size_t at = hashOf(keys_[v]) & mask;
        while (slots_[at] != 0)
            at = (at + 1) & mask;
        slots_[at] = static_cast<std::uint32_t>(v + 1);
    }
}

std::uint32_t MeshBuilder::vertex(double x, double y, double z) {
    Key key = {bitsOf(x), bitsOf(y), bitsOf(z)};
    // At most half full, so that probes stay short.
    if (2 * (keys_.size() + 1) > slots_.size())
        grow();
    // Taken after grow(), which changes the size. The table's empty half guarantees that the probe
    // ends: the 513th vertex finds 2 * 513 > 1024 and doubles the table first.
    std::size_t mask = slots_.size() - 1;
    std::size_t at = hashOf(key) & mask;
    while (slots_[at] != 0) {
        std::uint32_t v = slots_[at] - 1;
        if (keys_[v] == key)
            return v;
        at = (at + 1) & mask;
    }
    std::uint32_t index = static_cast<std::uint32_t>(keys_.size());
    slots_[at] = index + 1;
    keys_.push_back(key);
    mesh_.vertices.push_back({x == 0.0 ? 0.0 : x, y == 0.0 ? 0.0 : y, z == 0.0 ? 0.0 : z});
    return index;
}

void MeshBuilder::reserve(std::size_t vertices, std::size_t triangles) {
    keys_.reserve(vertices);
    mesh_.vertices.reserve(vertices);
    mesh_.indices.reserve(3 * triangles);
    std::size_t size = 1024;
    // 1000 vertices need 2002 slots and get 2048. A table that is already larger is kept.
    while (size < 2 * vertices + 2)
        size *= 2;
    if (size > slots_.size()) {
        slots_.clear();
        slots_.resize(size / 2); // grow() doubles it and places the keys held
        grow();
    }
}

void MeshBuilder::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Only repeated indices are caught; three distinct vertices on one line are kept.
    if (a == b || b == c || a == c) {
        ++dropped_;
        return;
    }
    mesh_.indices.insert(mesh_.indices.end(), {a, b, c});
}

bool isClosed(const TriangleMesh& mesh) {
    return OSTREL::isClosedMesh(mesh.indices.data(), mesh.indices.size(), mesh.vertices.size());
}

} // namespace ostrelg
