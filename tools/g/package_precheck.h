// Checks a 3MF package (a zip archive) before the import library reads it.
#pragma once

#include <cstdint>
#include <string>

namespace ostrelg {

// Throws ToolError when an entry of the archive declares more bytes than its compressed data
// can hold (the importer allocates what an entry declares), uses ZIP64 or an unknown
// compression method, or when the package's root model part, named by _rels/.rels, is missing
// (the importer aborts on that instead of failing). The root model part is inflated and scanned
// (a block at a time, nothing kept): it is refused when it holds padding rather than markup
// (a run of 64 KiB without a tag, more than 512 bytes per tag on average beyond 1 MiB), more
// than a million elements other than vertices and triangles, or more vertices or triangles
// than a mesh may have.
// Answers the bytes the importer will read: the file and the model part inflated.
std::uint64_t checkThreeMfPackage(const std::string& path, std::uint64_t size);

} // namespace ostrelg
