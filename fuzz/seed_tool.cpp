// Makes seed inputs for the fuzzers:
//   ostrel-fuzz-seeds rows <database.g> <output>   encodes the rows of a database for
//   fuzz_load_rows ostrel-fuzz-seeds rays <directory>             writes ray inputs for
//   fuzz_shoot_rays ostrel-fuzz-seeds shrink <database.g> <output> copies a database with 512-byte
//   pages, so
//                                                  that byte mutations reach every table sooner
#include "fuzz_records.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Replaces an existing file. A failed open makes the insertion do nothing, so the one test at the
// end covers both steps.
bool writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// Returns the process exit code, as the other commands do: 0 on success, 1 after a message on
// stderr.
int rows(const char* in, const char* out) {
    std::vector<ostrel_fuzz::Record> records;
    std::string error;
    if (!ostrel_fuzz::readDatabase(in, records, error)) {
        std::cerr << "ostrel-fuzz-seeds: " << error << "\n";
        return 1;
    }
    if (!writeBytes(out, ostrel_fuzz::encodeRecords(records))) {
        std::cerr << "ostrel-fuzz-seeds: cannot write '" << out << "'\n";
        return 1;
    }
    return 0;
}

// One ray of raw components (mask 0).
void rawRay(std::string& out, std::initializer_list<double> c) {
    // With no mask bit set, the fuzz target reads all six components as raw doubles, so a ray
    // takes 1 + 6 * 8 = 49 bytes.
    out.push_back('\0');
    for (double v : c) {
        char b[8];
        std::memcpy(b, &v, 8);
        out.append(b, 8);
    }
}

// Writes one file per seed, named after it, into dir, which must exist because opening a file
// creates no directory. A file holds two selection bytes and then its rays: "axes" with six rays
// is 2 + 6 * 49 = 296 bytes.
int rays(const std::string& dir) {
    struct Seed {
        const char* name;
        unsigned char select0, select1;
        std::vector<std::vector<double>> rays;
    };
    // Infinity and NaN serve the "hostile" seed. Four of its rays are unusable (NaN or infinite
    // origin, zero or infinite direction) and the fuzz target fails if one reports a hit; the
    // other four are finite but extreme.
    const double inf = INFINITY;
    const double nan = NAN;
    // Selection byte 0x7f % (objects + 1) picks every top-level object for both scenes;
    // bit 7 picks the showcase.
    const std::vector<Seed> seeds = {
        {"axes",
         0x7f,
         0,
         {{100, 0, 0, -1, 0, 0},
          {0, 100, 0, 0, -1, 0},
          {0, 0, 100, 0, 0, -1},
          {-45, -40, 0, 0, 1, 0},
          {-100, 0, 0, 1, 0, 0},
          {0, 80, 100, 0, 0, -1}}},
        {"inside", 0x7f, 0, {{0, 0, 0, 1, 0, 0}, {0, 0, 0, 0.3, 0.2, -0.9}, {2, 2, 0, 0, 0, 1}}},
        {"grazing",
         0x7f,
         0,
         {{-100, 5, 5, 1, 0, 0},
          {-50, -100, -5, 0, 1, 0},
          {100, 10, 0, -1, 0, 0},
          {0, 0, 60, 1, 0, 0},
          {-20, -20, 60, 1, 1, 0}}},
        {"hostile",
         0x7f,
         0,
         {{nan, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 0, 0},
          {0, 0, 0, inf, 0, 0},
          {1e308, 0, 0, -1, 0, 0},
          {100, 0, 0, -1e-300, 0, 0},
          {100, 0, 0, -1e300, 1e300, 0},
          {-0.0, -0.0, 100, 5e-324, 0, -1},
          {inf, 0, 0, -1, 0, 0}}},
        {"showcase",
         0xff,
         0,
         {{100, 0, 0, -1, 0, 0},
          {0, 100, 0, 0, -1, 0},
          {0, 0, 100, 0, 0, -1},
          {70, 70, 70, -1, -1, -1}}},
    };
    for (const Seed& s : seeds) {
        std::string bytes;
        bytes.push_back(static_cast<char>(s.select0));
        // A second byte of 0 means that no second object is selected.
        bytes.push_back(static_cast<char>(s.select1));
        // Reads six components unchecked, so each ray in the table needs exactly that many.
        for (const auto& r : s.rays)
            rawRay(bytes, {r[0], r[1], r[2], r[3], r[4], r[5]});
        std::string path = dir + "/" + s.name;
        // The first failure ends the run; seeds written before it stay in the directory.
        if (!writeBytes(path, bytes)) {
            std::cerr << "ostrel-fuzz-seeds: cannot write '" << path << "'\n";
            return 1;
        }
    }
    return 0;
}

// The reverse of rows(): turns an encoded input into a database that can be opened and inspected.
// Records cut short and rows that break a constraint are missing from the result.
int decode(const char* in, const char* out) {
    std::ifstream src(in, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
    std::string error;
    // writeDatabase() creates a new database, so an earlier output goes first. The result is
    // ignored because there is usually nothing to remove.
    std::remove(out);
    if (!ostrel_fuzz::writeDatabase(
            ostrel_fuzz::decodeRecords(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size()),
            out, error)) {
        std::cerr << "ostrel-fuzz-seeds: " << error << "\n";
        return 1;
    }
    return 0;
}

// Works on a copy, so the input database is only read.
int shrink(const char* in, const char* out) {
    std::ifstream src(in, std::ios::binary);
    std::ofstream dst(out, std::ios::binary | std::ios::trunc);
    dst << src.rdbuf();
    // Closing flushes the copy before SQLite opens it, and lets the test below see a failed write.
    dst.close();
    // An empty input ends here too: inserting a stream buffer that yields no characters sets the
    // failure state of dst.
    if (!src || !dst) {
        std::cerr << "ostrel-fuzz-seeds: cannot copy '" << in << "' to '" << out << "'\n";
        return 1;
    }
    sqlite3* db = nullptr;
    char* message = nullptr;
    int rc = sqlite3_open(out, &db);
    // The order matters: SQLite cannot change the page size in WAL mode, and for an existing
    // database the new size takes effect only when VACUUM rebuilds the file.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA page_size = 512; VACUUM;",
                          nullptr, nullptr, &message);
    // The message stays null when the open itself failed, and the text then comes from the handle.
    if (rc != SQLITE_OK)
        std::cerr << "ostrel-fuzz-seeds: '" << out
                  << "': " << (message != nullptr ? message : sqlite3_errmsg(db)) << "\n";
    // sqlite3_exec() allocates the message, so SQLite must free it; null is allowed. The handle is
    // closed even after a failed open, which can still have allocated one.
    sqlite3_free(message);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}

} // namespace

// argc counts the program name, so a command with two operands needs 4. A known command with the
// wrong number of operands falls through to the usage text and exit code 2.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "rows") == 0)
        return rows(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "rays") == 0)
        return rays(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "shrink") == 0)
        return shrink(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0)
        return decode(argv[2], argv[3]);
    std::cerr << "usage: ostrel-fuzz-seeds rows <database.g> <output>\n"
                 "       ostrel-fuzz-seeds rays <directory>\n"
                 "       ostrel-fuzz-seeds shrink <database.g> <output>\n"
                 "       ostrel-fuzz-seeds decode <input> <database.g>\n";
    return 2;
}
