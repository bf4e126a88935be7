// The parts of an imported model: one per mesh of each node, with its placement and colour.
#pragma once

#include "triangle_mesh.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct aiScene;

namespace ostrelg {

using Rgb = std::array<std::uint8_t, 3>;

struct ModelPart {
    std::string sourceName;  // the node's name in the file (or its mesh's), "" when it has none
    unsigned meshOfNode = 0; // which of its node's meshes, when named after the node (else 0)
    TriangleMesh mesh;       // vertices in the part's own frame, merged by position
    std::size_t droppedTriangles = 0; // left without area by the merge
    // worldFromPart, row-major with the translation at 3, 7 and 11; none for the identity and
    // when the node's matrix was baked into the vertices (a singular or projective one).
    std::optional<std::array<double, 16>> matrix;
    bool baked = false;
    // The material's diffuse colour, the vertex colours' mean, or the one tinted by the other.
    std::optional<Rgb> color;
};

// Walks the scene's nodes from the root, composing their transforms. Throws ToolError (naming
// path) for a hierarchy deeper than the format allows, a bad mesh index, a face index out of
// range, a non-finite coordinate or matrix, or more than the format's limits. Parts whose
// faces all lose their area are left out; droppedParts counts them.
std::vector<ModelPart> collectParts(const aiScene& scene, const std::string& path,
                                    std::size_t& droppedParts);

// All parts under their matrices as one mesh, vertices merged by position across parts.
TriangleMesh mergeParts(std::vector<ModelPart> parts, std::size_t& droppedTriangles);

// The 3 x 3 part of a row-major 4 x 4 matrix is singular by the format's test.
bool isSingular(const std::array<double, 16>& m);

} // namespace ostrelg
