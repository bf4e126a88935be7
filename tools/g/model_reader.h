// Reads a model file through the import library into one triangle mesh.
#pragma once

#include "errors.h"
#include "triangle_mesh.h"

#include <string>

namespace ostrelg {

// Every mesh of the file under its node transforms, faces triangulated, vertices merged by
// position (normals and texture coordinates are dropped first). Points and lines are ignored.
// Throws ToolError with the reason: an unreadable or hostile file, no faces, bad indices,
// non-finite coordinates, or more than the format's limits. droppedTriangles is set to the
// number of triangles left without area by the merge (two corners at one position).
// Throws ImportMemoryError when the import library ran out of memory.
TriangleMesh readModel(const std::string& path, std::size_t& droppedTriangles);

// The import library ran out of memory while it read a file the pre-checks let through.
class ImportMemoryError : public ToolError {
public:
    using ToolError::ToolError;
};

} // namespace ostrelg
