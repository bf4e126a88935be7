// Reads a model file through the import library into its parts.
#pragma once

#include "errors.h"
#include "model_parts.h"

#include <string>
#include <vector>

namespace ostrelg {

// The parts of the file: every mesh of every node, faces triangulated, vertices merged by
// position within each part (normals and texture coordinates are dropped first), with its
// node's placement and its colour. Points and lines are ignored. Throws ToolError with the
// reason: an unreadable or hostile file, no faces, bad indices, non-finite coordinates, or more
// than the format's limits. droppedParts is set to the number of meshes left without a
// triangle of area. Throws ImportMemoryError when the import library ran out of memory.
std::vector<ModelPart> readModel(const std::string& path, std::size_t& droppedParts);

// The import library ran out of memory while it read a file the pre-checks let through.
class ImportMemoryError : public ToolError {
public:
    using ToolError::ToolError;
};

} // namespace ostrelg
