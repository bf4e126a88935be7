// Checks a model file's declared sizes against the file before the import library reads it, so
// that a hostile header cannot make the importer allocate without bound.
#pragma once

#include <string>

namespace ostrelg {

// Throws ToolError with the reason when the file is empty, is not a regular file, or declares
// more elements than its bytes can hold (binary STL triangle counts, PLY element counts, OFF
// vertex and face counts, 3MF archive entry sizes), or is a 3MF package without its model
// part. Other formats pass when not empty.
void precheckModel(const std::string& path);

} // namespace ostrelg
