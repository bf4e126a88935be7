// Checks a model file's declared sizes against the file before the import library reads it, so
// that a hostile header cannot make the importer allocate without bound.
#pragma once

#include "model_format.h"

#include <cstdint>
#include <string>

namespace ostrelg {

struct ModelCheck {
    ModelFormat format = ModelFormat::Obj; // what the file's bytes are; the importer to use
    std::uint64_t bytes = 0; // the bytes the importer will read: the file and its buffers
};

// Decides the format from the content (detectModelFormat) and checks that file the way its
// importer will read it. Throws ToolError with the reason when the file is empty, is not a
// regular file, is of no supported format, or declares more elements than its bytes can hold
// (binary STL triangle counts, PLY element counts and list lengths, OFF vertex and face counts,
// glTF buffers, views and accessors, 3MF archive entry sizes and its model part's content), or
// uses a vertex index out of range (OFF, glTF), or is a 3MF package without its model part.
ModelCheck precheckModel(const std::string& path);

} // namespace ostrelg
