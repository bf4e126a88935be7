// Messages about model files in the user's terms: short escaped excerpts of the file's text,
// and the import library's failures said without its internals.
#pragma once

#include <string>

namespace ostrelg {

// At most max bytes of text, printable ASCII as it is and every other byte as \xNN, a
// backslash or double quote escaped, "..." added when cut.
std::string escaped(const std::string& text, std::size_t max);

// At most max bytes of text as a quoted excerpt: printable ASCII as it is, every other byte
// as \xNN, a backslash or quote escaped, "..." when cut.
std::string excerpt(const std::string& text, std::size_t max = 40);

// The reason the import library gave for failing to read a file of the format formatName,
// told without the library's own names and without more of the file than an excerpt.
std::string libraryFailure(const std::string& formatName, const std::string& why);

// The format a file holds, from its first bytes and its name, as a user calls it: "ASCII STL",
// "binary STL", "OBJ", "ASCII PLY", "binary PLY", "OFF", "glTF", "binary glTF", "3MF", or
// "model" when unknown.
std::string formatOf(const std::string& path, const std::string& head);

} // namespace ostrelg
