// The blobs of a mesh row: little-endian float64 x, y, z per vertex and little-endian uint32
// vertex indices, three per triangle.
#pragma once

#include "scene.h"

#include <string>
#include <string_view>

namespace OSTREL::detail {

// Fills mesh.vertices and mesh.indices from the row's blobs, checking sizes, limits, finite
// coordinates and indices in range. Throws LoadError
// "mesh 'hull': triangle 12 uses vertex 999 of 640", or std::bad_alloc.
void decodeMesh(const std::string& name, std::string_view vertices, std::string_view triangles,
                Mesh& mesh);

// The same checks as decodeMesh, keeping nothing: for a writer about to store the blobs.
void checkMesh(const std::string& name, std::string_view vertices, std::string_view triangles);

} // namespace OSTREL::detail
