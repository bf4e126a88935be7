// Databases for the out-of-memory tests: one too large for a tight address-space limit, one whose
// selection expands to the most solids the format allows, and a small one that loads anywhere.
#pragma once

#include "address_space.h"
#include "group_writers.h"
#include "load_test_db.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace oom {

using ostrel_test::AddressSpaceLimit;

// Writes a database whose one object, "terrain", is a height-field mesh of side x side vertices
// (24 bytes each) and 2 (side - 1)^2 triangles, plus a sphere "marker". side 1000 gives a
// vertex blob of 24 MB and two million triangles.
inline void writeLargeMeshDatabase(const std::string& path, int side) {
    ostrel_test::TestDb db(path);
    db.exec("PRAGMA journal_mode = OFF");
    db.meta("title", "large");
    db.object("terrain", "mesh", std::nullopt, "#808080");
    db.object("marker", "sphere", R"({"center":[0,0,0],"radius":1})", "#ff0000");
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
    db.mesh("terrain", xyz, tri);
}

// A file of a few kilobytes whose object "d0" expands to 10,000,000 spheres, the most the format
// allows: seven groups that each use the next ten times, each time moved along x (identical
// neighbours would be one member to the selection). Loading it is cheap; selecting "d0" prepares
// every one of those spheres. "marker" is a sphere of its own.
inline void writeWideExpansionDatabase(const std::string& path) {
    ostrel_test::TestDb db(path);
    db.exec("BEGIN");
    db.object("ball", "sphere", R"({"center":[0,0,0],"radius":1})", "#00ff00");
    db.object("marker", "sphere", R"({"center":[0,0,0],"radius":1})", "#ff0000");
    ostrel_test::writeFanTree(db, 7, 10, "ball", true);
    db.exec("COMMIT");
}

// A small database that loads anywhere: one sphere "ball" titled "small".
inline void writeSmallDatabase(const std::string& path) {
    ostrel_test::TestDb db(path);
    db.meta("title", "small");
    db.object("ball", "sphere", R"({"center":[0,0,0],"radius":1})", "#ff0000");
}

inline std::string tempPath(const char* stem) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ostrel-oom-" +
           std::to_string(::getpid()) + "-" + stem + ".g";
}

} // namespace oom
