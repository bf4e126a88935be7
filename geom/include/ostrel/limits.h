// The limits of the .g format: a file that goes past any of them does not load, and a program
// that writes files keeps within them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace OSTREL::format::limits {

constexpr std::uint32_t maxDepth = 1000; // levels of groups below an object
constexpr std::uint64_t maxMembersPerGroup = 10'000'000;
constexpr std::uint64_t maxLeavesPerObject = 10'000'000; // shared members counted at each use
constexpr std::uint64_t maxMeshVertices = 40'000'000;
constexpr std::uint64_t maxMeshTriangles = 80'000'000;
constexpr std::size_t maxTextBytes = 64 * 1024; // title, params, matrix texts
constexpr std::size_t maxNameBytes = 1024;

} // namespace OSTREL::format::limits
