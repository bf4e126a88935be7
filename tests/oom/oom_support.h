// Support for the out-of-memory tests: a database too large for a tight address-space limit,
// and the limit itself, lifted again when it goes out of scope.
#pragma once

#include <ostrel/format.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "address_space.h"

namespace oom {

using ostrel_test::AddressSpaceLimit;

namespace fmt = OSTREL::format;

// Writes a database whose one object, "terrain", is a height-field mesh of side x side vertices
// (24 bytes each) and 2 (side - 1)^2 triangles, plus a sphere "marker". side 1000 gives a
// vertex blob of 24 MB and two million triangles.
inline void writeLargeMeshDatabase(const std::string& path, int side) {
    std::remove(path.c_str());
    std::vector<double> xyz;
    xyz.reserve(std::size_t(side) * side * 3);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            xyz.push_back(i);
            xyz.push_back(j);
            xyz.push_back(((i * 7 + j * 13) % 17) * 0.1);
        }
    std::vector<std::uint32_t> tri;
    tri.reserve(std::size_t(side - 1) * (side - 1) * 6);
    for (int j = 0; j + 1 < side; ++j)
        for (int i = 0; i + 1 < side; ++i) {
            std::uint32_t a = j * side + i, b = a + 1, c = a + side, d = c + 1;
            tri.insert(tri.end(), {a, b, d, a, d, c});
        }
    fmt::Writer w = fmt::Writer::create(path);
    w.setTitle("large");
    w.addMesh("terrain", xyz.data(), xyz.size() / 3, tri.data(), tri.size() / 3, "#808080");
    w.addPrimitive("marker", fmt::Sphere{{0, 0, 0}, 1}, "#ff0000");
    w.commit();
}

// A file of a few kilobytes whose object "d0" expands to 10,000,000 spheres, the most the format
// allows: seven groups that each use the next ten times, each time moved along x (identical
// neighbours would be one member to the selection). Loading it is cheap; selecting "d0" prepares
// every one of those spheres. "marker" is a sphere of its own.
inline void writeWideExpansionDatabase(const std::string& path) {
    std::remove(path.c_str());
    fmt::Writer w = fmt::Writer::create(path);
    w.addPrimitive("ball", fmt::Sphere{{0, 0, 0}, 1}, "#00ff00");
    w.addPrimitive("marker", fmt::Sphere{{0, 0, 0}, 1}, "#ff0000");
    for (int level = 0; level < 7; ++level) {
        const std::string name = "d" + std::to_string(level);
        const std::string child = level < 6 ? "d" + std::to_string(level + 1) : "ball";
        w.addGroup(name);
        for (int k = 0; k < 10; ++k)
            w.addMember(name, fmt::Op::Union, child,
                        fmt::Matrix{1, 0, 0, double(k), 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }
    w.commit();
}

// A small database that loads anywhere: one sphere "ball" titled "small".
inline void writeSmallDatabase(const std::string& path) {
    std::remove(path.c_str());
    fmt::Writer w = fmt::Writer::create(path);
    w.setTitle("small");
    w.addPrimitive("ball", fmt::Sphere{{0, 0, 0}, 1}, "#ff0000");
    w.commit();
}

inline std::string tempPath(const char* stem) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ostrel-oom-" +
           std::to_string(::getpid()) + "-" + stem + ".g";
}

} // namespace oom
