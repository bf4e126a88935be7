// Support for the out-of-memory tests: a database too large for a tight address-space limit,
// and the limit itself, lifted again when it goes out of scope.
#pragma once

#include "schema.h"

#include <sqlite3.h>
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

inline void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string reason = message != nullptr ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(reason);
    }
}

// Writes a database whose one object, "terrain", is a height-field mesh of side x side vertices
// (24 bytes each) and 2 (side - 1)^2 triangles, plus a sphere "marker". side 1000 gives a
// vertex blob of 24 MB and two million triangles.
inline void writeLargeMeshDatabase(const std::string& path, int side) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + path);
    exec(db, "PRAGMA journal_mode = OFF");
    exec(db, OSTREL::detail::schema::createTables);
    exec(db, OSTREL::detail::schema::setIdentity);
    exec(db, "INSERT INTO meta VALUES ('title', 'large')");
    exec(db, "INSERT INTO object(name, kind, params, color) VALUES "
             "('terrain', 'mesh', NULL, '#808080'),"
             "('marker', 'sphere', '{\"center\":[0,0,0],\"radius\":1}', '#ff0000')");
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
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO mesh VALUES ('terrain', ?, ?)", -1, &s, nullptr);
    sqlite3_bind_blob64(s, 1, xyz.data(), xyz.size() * sizeof(double), SQLITE_STATIC);
    sqlite3_bind_blob64(s, 2, tri.data(), tri.size() * sizeof(std::uint32_t), SQLITE_STATIC);
    int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (rc != SQLITE_DONE)
        throw std::runtime_error("cannot write the mesh of " + path);
}

// A file of a few kilobytes whose object "d0" expands to 10,000,000 spheres, the most the format
// allows: seven groups that each use the next ten times, each time moved along x (identical
// neighbours would be one member to the selection). Loading it is cheap; selecting "d0" prepares
// every one of those spheres. "marker" is a sphere of its own.
inline void writeWideExpansionDatabase(const std::string& path) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + path);
    exec(db, OSTREL::detail::schema::createTables);
    exec(db, OSTREL::detail::schema::setIdentity);
    std::string sql = "BEGIN; INSERT INTO object(name, kind, params, color) VALUES "
                      "('ball', 'sphere', '{\"center\":[0,0,0],\"radius\":1}', '#00ff00'),"
                      "('marker', 'sphere', '{\"center\":[0,0,0],\"radius\":1}', '#ff0000');";
    for (int level = 0; level < 7; ++level) {
        const std::string name = "d" + std::to_string(level);
        const std::string child = level < 6 ? "d" + std::to_string(level + 1) : "ball";
        sql += "INSERT INTO object(name, kind) VALUES ('" + name + "', 'group');";
        for (int k = 0; k < 10; ++k)
            sql += "INSERT INTO member VALUES ('" + name + "', " + std::to_string(k) +
                   ", 'union', '" + child + "', '[1,0,0," + std::to_string(k) +
                   ",0,1,0,0,0,0,1,0,0,0,0,1]');";
    }
    sql += "COMMIT;";
    exec(db, sql.c_str());
    sqlite3_close(db);
}

// A small database that loads anywhere: one sphere "ball" titled "small".
inline void writeSmallDatabase(const std::string& path) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + path);
    exec(db, OSTREL::detail::schema::createTables);
    exec(db, OSTREL::detail::schema::setIdentity);
    exec(db, "INSERT INTO meta VALUES ('title', 'small');"
             "INSERT INTO object(name, kind, params, color) VALUES "
             "('ball', 'sphere', '{\"center\":[0,0,0],\"radius\":1}', '#ff0000')");
    sqlite3_close(db);
}

inline std::string tempPath(const char* stem) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ostrel-oom-" +
           std::to_string(::getpid()) + "-" + stem + ".g";
}

} // namespace oom
