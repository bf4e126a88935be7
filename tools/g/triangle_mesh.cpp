#include "triangle_mesh.h"

#include <algorithm>
#include <cstring>

namespace ostrelg {

namespace {

std::uint64_t bitsOf(double v) {
    if (v == 0.0)
        v = 0.0; // -0 and 0 are one position
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

void putLittle(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

std::size_t MeshBuilder::KeyHash::operator()(const std::array<std::uint64_t, 3>& k) const {
    std::uint64_t h = k[0] * 0x9E3779B97F4A7C15ull;
    h ^= k[1] + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= k[2] + 0x85EBCA77C2B2AE63ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

std::uint32_t MeshBuilder::vertex(double x, double y, double z) {
    std::array<std::uint64_t, 3> key = {bitsOf(x), bitsOf(y), bitsOf(z)};
    auto [it, added] = index_.emplace(key, static_cast<std::uint32_t>(mesh_.vertices.size()));
    if (added)
        mesh_.vertices.push_back({x == 0.0 ? 0.0 : x, y == 0.0 ? 0.0 : y, z == 0.0 ? 0.0 : z});
    return it->second;
}

void MeshBuilder::reserve(std::size_t vertices, std::size_t triangles) {
    index_.reserve(vertices);
    mesh_.vertices.reserve(vertices);
    mesh_.indices.reserve(3 * triangles);
}

void MeshBuilder::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a == b || b == c || a == c) {
        ++dropped_;
        return;
    }
    mesh_.indices.insert(mesh_.indices.end(), {a, b, c});
}

bool isClosed(const TriangleMesh& mesh) {
    if (mesh.indices.empty())
        return false;
    std::vector<std::uint64_t> edges; // directed edges as (from << 32) | to
    edges.reserve(mesh.indices.size());
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            std::uint64_t from = mesh.indices[t + e], to = mesh.indices[t + (e + 1) % 3];
            edges.push_back((from << 32) | to);
        }
    std::sort(edges.begin(), edges.end());
    // Each directed edge once, and its reverse present: every undirected edge is then used
    // exactly twice, in opposite directions.
    if (std::adjacent_find(edges.begin(), edges.end()) != edges.end())
        return false;
    for (std::uint64_t e : edges) {
        std::uint64_t reverse = (e << 32) | (e >> 32);
        if (!std::binary_search(edges.begin(), edges.end(), reverse))
            return false;
    }
    return true;
}

std::string vertexBlob(const TriangleMesh& mesh) {
    std::string out;
    out.reserve(mesh.vertices.size() * 24);
    for (const auto& v : mesh.vertices)
        for (double c : v) {
            std::uint64_t bits;
            std::memcpy(&bits, &c, sizeof bits);
            putLittle(out, bits, 8);
        }
    return out;
}

std::string triangleBlob(const TriangleMesh& mesh) {
    std::string out;
    out.reserve(mesh.indices.size() * 4);
    for (std::uint32_t i : mesh.indices)
        putLittle(out, i, 4);
    return out;
}

} // namespace ostrelg
