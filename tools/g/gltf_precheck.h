// Checks a glTF 2.0 asset (JSON text or binary container) before the import library reads it,
// so that no count it declares can make the importer allocate beyond the bytes that hold it.
#pragma once

#include <cstdint>
#include <string>

namespace ostrelg {

// The whole file is read (sizes are bounded by the file itself). Throws ToolError when the
// JSON nests deeper than 64 levels, the asset is not version 2, a buffer declares more bytes
// than its data has or lies outside the model's folder or is not a regular file, a buffer view
// leaves its buffer, an accessor (sparse parts included) leaves its buffer view or holds more
// elements than the model's bytes can fill, a sparse index or a primitive's index is out of
// range, or a node reference is out of range, shared or circular. Answers the bytes of the
// file and its buffers.
std::uint64_t checkGltf(const std::string& path, std::uint64_t size, bool binary);

} // namespace ostrelg
