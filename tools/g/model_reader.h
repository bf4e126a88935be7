// Reads a model file through the import library into one triangle mesh.
#pragma once

#include "triangle_mesh.h"

#include <string>

namespace ostrelg {

// Every mesh of the file under its node transforms, faces triangulated, vertices merged by
// position (normals and texture coordinates are dropped first). Points and lines are ignored.
// Throws ToolError with the reason: an unreadable or hostile file, no faces, bad indices,
// non-finite coordinates, or more than the format's limits. droppedTriangles is set to the
// number of triangles left without area by the merge (two corners at one position).
TriangleMesh readModel(const std::string& path, std::size_t& droppedTriangles);

} // namespace ostrelg
