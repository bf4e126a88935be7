/*
 * Turns the two byte blobs of a mesh row into vertices and indices, or only checks them. One
 * template walk makes the checks and hands what passes to a sink, so decoding and checking alone
 * apply the same rules. Vertices go first and the indices are then compared with their count. A
 * fault leaves as a LoadError halfway through the walk, so the target mesh may by then be partly
 * filled.
 */
#include "load_mesh.h"

#include "load_text.h"
#include "loader.h"

#include <cmath>
#include <cstring>

namespace OSTREL::detail {

namespace {

// Builds the value from the last byte down, so neither the byte order of the machine nor the
// alignment of p matters. Without the cast, a byte of 0x80 or more could be sign-extended over the
// higher bits. The caller must have 8 readable bytes at p.
std::uint64_t littleEndian64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

std::uint32_t littleEndian32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

double littleEndianDouble(const char* p) {
    std::uint64_t bits = littleEndian64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Walks the blobs with every check of the format, handing each vertex and index to sink.
template <typename Sink>
void walkMesh(const std::string& name, std::string_view vertices, std::string_view triangles,
              Sink& sink) {
    std::string subject = "mesh '" + name + "'";
    // The size checks make the divisions below exact and keep the later reads inside the blobs: 48
    // bytes are 2 vertices, 50 are refused.
    if (vertices.size() % 24 != 0)
        throw LoadError(subject + ": vertices blob has " + std::to_string(vertices.size()) +
                        " bytes, not a multiple of 24 (three float64 per vertex)");
    if (triangles.size() % 12 != 0)
        throw LoadError(subject + ": triangles blob has " + std::to_string(triangles.size()) +
                        " bytes, not a multiple of 12 (three uint32 per triangle)");
    std::size_t vertexCount = vertices.size() / 24;
    std::size_t triangleCount = triangles.size() / 12;
    if (triangleCount == 0)
        throw LoadError(subject + ": has no triangles (a mesh needs at least one)");
    // Both limits are tested before the sink hears a count, so an oversized blob is refused before
    // any array is sized for it.
    if (vertexCount > limits::maxMeshVertices)
        throw LoadError(subject + ": " + std::to_string(vertexCount) +
                        " vertices, more than the limit of " +
                        std::to_string(limits::maxMeshVertices));
    if (triangleCount > limits::maxMeshTriangles)
        throw LoadError(subject + ": " + std::to_string(triangleCount) +
                        " triangles, more than the limit of " +
                        std::to_string(limits::maxMeshTriangles));

    sink.vertexCount(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const char* p = vertices.data() + 24 * i;
        Vec3 v{littleEndianDouble(p), littleEndianDouble(p + 8), littleEndianDouble(p + 16)};
        if (!isFinite(v))
            throw LoadError(subject + ": vertex " + std::to_string(i) + " is not finite");
        sink.vertex(i, v);
    }

    sink.indexCount(3 * triangleCount);
    for (std::size_t i = 0; i < 3 * triangleCount; ++i) {
        std::uint32_t index = littleEndian32(triangles.data() + 4 * i);
        // With 640 vertices the last valid index is 639. Position i = 38 is reported as triangle
        // 38 / 3 = 12. An empty vertices blob fails here at the first index.
        if (index >= vertexCount)
            throw LoadError(subject + ": triangle " + std::to_string(i / 3) + " uses vertex " +
                            std::to_string(index) + " of " + std::to_string(vertexCount));
        sink.index(i, index);
    }
}

struct MeshSink {
    Mesh& mesh;
    // Must run before vertex(), which writes by position and does not grow the array.
    void vertexCount(std::size_t n) { mesh.vertices.resize(n); }
    void vertex(std::size_t i, const Vec3& v) { mesh.vertices[i] = v; }
    void indexCount(std::size_t n) { mesh.indices.resize(n); }
    void index(std::size_t i, std::uint32_t index) { mesh.indices[i] = index; }
};

struct NoSink {
    void vertexCount(std::size_t) {}
    void vertex(std::size_t, const Vec3&) {}
    void indexCount(std::size_t) {}
    void index(std::size_t, std::uint32_t) {}
};

} // namespace

void decodeMesh(const std::string& name, std::string_view vertices, std::string_view triangles,
                Mesh& mesh) {
    MeshSink sink{mesh};
    walkMesh(name, vertices, triangles, sink);
}

void checkMesh(const std::string& name, std::string_view vertices, std::string_view triangles) {
    NoSink sink;
    walkMesh(name, vertices, triangles, sink);
}

} // namespace OSTREL::detail
