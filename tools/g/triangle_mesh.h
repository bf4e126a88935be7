// An indexed triangle mesh as the format stores it, built with vertices merged by position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrelg {

struct TriangleMesh {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::uint32_t> indices; // three per triangle

    std::size_t triangleCount() const { return indices.size() / 3; }
};

// Collects triangles, giving vertices at the same position one index.
class MeshBuilder {
public:
    // The index of the vertex at p, added when new. -0 and 0 are the same position.
    std::uint32_t vertex(double x, double y, double z);
    // Adds a triangle; one that uses a vertex twice has no area and is dropped.
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // Makes room for about this many vertices and triangles.
    void reserve(std::size_t vertices, std::size_t triangles);

    std::size_t droppedTriangles() const { return dropped_; }
    TriangleMesh take() { return std::move(mesh_); }
    const TriangleMesh& mesh() const { return mesh_; }

private:
    using Key = std::array<std::uint64_t, 3>;
    void grow();

    TriangleMesh mesh_;
    // Open addressing over the vertices' position bits: slot holds vertex index + 1, or 0.
    std::vector<Key> keys_; // the key of each vertex
    std::vector<std::uint32_t> slots_;
    std::size_t dropped_ = 0;
};

// True when every edge is used by exactly two triangles, once in each direction: the library's
// verdict (OSTREL::isClosedMesh), the same the loader gives.
bool isClosed(const TriangleMesh& mesh);

} // namespace ostrelg
