// Checks a PLY file's header counts and list lengths against its size before the import library
// reads it (the importer allocates what a count declares).
#pragma once

#include <cstdint>
#include <string>

namespace ostrelg {

// head holds the file's first bytes, the whole header included. Throws ToolError when an element
// count or a list length exceeds what the bytes after it can hold.
void checkPly(const std::string& path, const std::string& head, std::uint64_t size);

} // namespace ostrelg
