// Which of the supported model formats a file is, decided from its bytes as the importer of
// that format would accept them; the file name only settles a tie.
#pragma once

#include <cstdint>
#include <string>

namespace ostrelg {

enum class ModelFormat { Stl, Obj, Ply, Off, Gltf, Glb, ThreeMf };

// head is the file's first bytes (up to 64 KiB), size its length, path its name. Throws
// ToolError when the bytes are none of the supported formats.
ModelFormat detectModelFormat(const std::string& path, const std::string& head, std::uint64_t size);

// The file name's extension in lower case, "" when it has none.
std::string lowerExtension(const std::string& path);

// "STL", "OBJ", "PLY", "OFF", "glTF", "binary glTF", "3MF".
const char* formatName(ModelFormat format);

} // namespace ostrelg
