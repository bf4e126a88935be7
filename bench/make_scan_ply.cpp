// Writes a closed scan-like mesh as binary little-endian PLY: a torus of U x V quads (two
// triangles each) with a rough surface, vertices shared, as a scanner's software exports it.
// Usage: ostrel_bench_make_scan_ply [--ascii] OUT.ply [U V]; the default 990 x 440 gives 871,200
// triangles. --ascii writes the same mesh as ASCII PLY.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    bool ascii = argc > 1 && std::string(argv[1]) == "--ascii";
    // Dropping the flag leaves the output path at argv[1] and U and V at argv[2] and argv[3] in
    // both modes.
    if (ascii) {
        --argc;
        ++argv;
    }
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s [--ascii] OUT.ply [U V]\n", argv[0]);
        return 2;
    }
    const long u = argc == 4 ? std::atol(argv[2]) : 990;
    const long v = argc == 4 ? std::atol(argv[3]) : 440;
    // Text that is not a number comes out of atol as 0 and is refused here too. With fewer than 3
    // steps around a ring, wrapped neighbours would coincide.
    if (u < 3 || v < 3) {
        std::fprintf(stderr, "U and V must be at least 3\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const double pi = 3.14159265358979323846;
    // The counts are written ahead of the data, so the loops below must produce exactly u * v
    // vertices and 2 * u * v faces: 435,600 and 871,200 by default.
    std::string header = std::string("ply\nformat ") + (ascii ? "ascii" : "binary_little_endian") +
                         " 1.0\ncomment rough torus\n"
                         "element vertex " +
                         std::to_string(u * v) +
                         "\nproperty float x\nproperty float y\nproperty float z\n"
                         "element face " +
                         std::to_string(2 * u * v) +
                         "\nproperty list uchar int vertex_indices\nend_header\n";
    std::fwrite(header.data(), 1, header.size(), out);
    std::vector<float> xyz;
    xyz.reserve(static_cast<std::size_t>(3 * u * v));
    // Vertex (i, j) lands at index i * v + j, which the faces rely on. Neither angle reaches 2 *
    // pi, where the first vertices are reused; the whole-number factors of a and b make the bumps
    // meet at that seam.
    for (long i = 0; i < u; ++i) {
        double a = 2 * pi * static_cast<double>(i) / static_cast<double>(u);
        for (long j = 0; j < v; ++j) {
            double b = 2 * pi * static_cast<double>(j) / static_cast<double>(v);
            // The tube's radius varies like a scanned, slightly bumpy surface.
            double r =
                30 + 1.5 * std::sin(7 * a) * std::sin(5 * b) + 0.2 * std::sin(53 * a + 31 * b);
            // The radius r stays within 1.7 of 30, so c stays between 68.3 and 131.7 and the tube
            // never reaches the axis.
            double c = 100 + r * std::cos(b);
            xyz.push_back(static_cast<float>(c * std::cos(a)));
            xyz.push_back(static_cast<float>(c * std::sin(a)));
            xyz.push_back(static_cast<float>(r * std::sin(b)));
        }
    }
    if (ascii) {
        // Nine significant digits are enough to read each float back exactly.
        for (std::size_t k = 0; k + 2 < xyz.size(); k += 3)
            std::fprintf(out, "%.9g %.9g %.9g\n", xyz[k], xyz[k + 1], xyz[k + 2]);
    } else {
        std::fwrite(xyz.data(), sizeof(float), xyz.size(), out); // the machine is little-endian
    }
    std::vector<char> faces;
    // A binary face takes 13 bytes: one count byte and three 4-byte indices.
    faces.reserve(static_cast<std::size_t>(2 * u * v * 13));
    // ASCII faces go straight to the file; binary ones gather in faces, which stays empty in ASCII
    // mode, so the fwrite after the loops then adds nothing.
    auto put = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
        if (ascii) {
            std::fprintf(out, "3 %d %d %d\n", a, b, c);
            return;
        }
        faces.push_back(3);
        for (std::int32_t k : {a, b, c}) {
            const char* p = reinterpret_cast<const char*>(&k);
            faces.insert(faces.end(), p, p + 4);
        }
    };
    for (long i = 0; i < u; ++i)
        for (long j = 0; j < v; ++j) {
            // The modulo closes both rings: by default at(990, 5) is vertex 5 and at(989, 440) is
            // 989 * 440 = 435,160.
            auto at = [&](long ii, long jj) {
                return static_cast<std::int32_t>((ii % u) * v + (jj % v));
            };
            std::int32_t p = at(i, j), q = at(i + 1, j), r = at(i + 1, j + 1), s = at(i, j + 1);
            // Both triangles share the diagonal p-r and run the same way round, with their normals
            // outward.
            put(p, q, r);
            put(p, r, s);
        }
    std::fwrite(faces.data(), 1, faces.size(), out);
    // Closing flushes what stdio still buffers, so a late write failure shows up here.
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
