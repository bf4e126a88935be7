// Checks a 3MF package (a zip archive) before the import library reads it.
#pragma once

#include <cstdint>
#include <string>

namespace ostrelg {

// Throws ToolError when an entry of the archive declares more bytes than its compressed data
// can hold (the importer allocates what an entry declares), uses ZIP64 or an unknown
// compression method, or when the package's root model part, named by _rels/.rels, is missing
// (the importer aborts on that instead of failing).
void checkThreeMfPackage(const std::string& path, std::uint64_t size);

} // namespace ostrelg
