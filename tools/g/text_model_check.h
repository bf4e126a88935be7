// Line-by-line checks of the text model formats before the import library reads them, so that
// a fault is reported at its line with a short excerpt, as the format's reader meets it.
#pragma once

#include <cstdint>
#include <string>

namespace ostrelg {

// STL: a binary file is exactly as long as its triangle count says; a file that starts with
// "solid" and is not is ASCII: its text must be ASCII without control bytes, and its facet
// normals and vertices three numbers each. Throws ToolError naming the kind of STL, the line
// and its excerpt, or the count as the header holds it.
void checkStl(const std::string& path, const std::string& head, std::uint64_t size);

// OBJ: vertices are three numbers or more; face corners are vertex numbers (1-based, or
// negative to count back) of the vertices before them, optionally with "/t/n" parts.
void checkObj(const std::string& path);

// True when token is a whole decimal number as the readers take it ("1", "-2.5e3", ".5").
bool isNumber(const std::string& token);

} // namespace ostrelg
