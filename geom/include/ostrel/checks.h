// The format's verdicts on single values, the same for the loader and for programs that write
// files: what a colour text holds and whether a triangle mesh is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace OSTREL {

// Reads a colour as the format stores it, "#rrggbb" in hexadecimal digits of either case, into
// rgb; false (rgb untouched or partly written) for any other text.
bool parseColor(std::string_view text, std::uint8_t rgb[3]);

// Whether the triangles (three vertex indices each, indexCount / 3 of them) form a closed,
// consistently wound surface: every directed edge (a, b) occurs exactly once and its reverse
// (b, a) exactly once. No triangles, a triangle that repeats a vertex, or an index of no vertex
// (>= vertexCount) gives false. Throws std::bad_alloc when memory runs out.
bool isClosedMesh(const std::uint32_t* indices, std::size_t indexCount, std::size_t vertexCount);

} // namespace OSTREL
