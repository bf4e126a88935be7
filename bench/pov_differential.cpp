// Our pictures against POV-Ray's over many seeds of modelled trees (the CI test runs a few):
//   ostrel_bench_pov_differential [--first N] [--seeds N] [--depth N] [--pixels N] [--keep DIR]
// Prints one line per view that differs and a closing tally; exits 1 when any view differs,
// 2 when povray is missing or fails. The files of differing views are kept in DIR (default: a
// new directory under the system's temporary one).
#include "pov_differential.h"
#include "cad_trees.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace OSTREL::detail;
using namespace OSTREL::detail::testing;

int main(int argc, char** argv) {
    unsigned first = 1, seeds = 200;
    int depth = 3, pixels = 64;
    std::string keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--first")
            first = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
        else if (flag == "--seeds")
            seeds = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
        else if (flag == "--depth")
            depth = std::atoi(argv[i + 1]);
        else if (flag == "--pixels")
            pixels = std::atoi(argv[i + 1]);
        else if (flag == "--keep")
            keep = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (pixels < 8 || pixels > 1024 || depth < 0 || depth > 5) {
        std::fprintf(stderr, "--pixels must be in [8, 1024] and --depth in [0, 5]\n");
        return 2;
    }
    std::string povray = findPovray();
    if (povray.empty()) {
        std::fprintf(stderr, "povray is not installed\n");
        return 2;
    }
    std::filesystem::path dir;
    if (keep.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrel-pov-seeds-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        dir = pattern;
    } else {
        dir = keep;
        std::filesystem::create_directories(dir);
    }
    const double halfWidth = 4.5;
    long views = 0, differing = 0, compared = 0, maskDiffers = 0, colourDiffers = 0, hits = 0;
    for (unsigned seed = first; seed < first + seeds; ++seed) {
        CadTreeMaker maker(seed);
        std::uint32_t root = maker.tree(depth);
        for (const PovViewResult& r :
             compareWithPovray(povray, maker.b.scene, root, "seed" + std::to_string(seed), dir,
                               pixels, halfWidth)) {
            if (!r.error.empty()) {
                std::fprintf(stderr, "%s\n", r.error.c_str());
                return 2;
            }
            ++views;
            hits += r.ourHits;
            compared += r.comparison.compared;
            maskDiffers += r.comparison.maskDiffers;
            colourDiffers += r.comparison.colourDiffers;
            if (!r.agrees()) {
                ++differing;
                std::printf("%s: %d pixels differ in hit, %d in entry normal, of %d compared "
                            "(first at column %d, row %d)\n",
                            r.stem.c_str(), r.comparison.maskDiffers, r.comparison.colourDiffers,
                            r.comparison.compared, r.comparison.firstX, r.comparison.firstY);
            } else {
                std::error_code ec;
                for (const char* ext : {".pov", ".ppm", ".log"})
                    std::filesystem::remove(dir / (r.stem + ext), ec);
            }
        }
    }
    std::printf("seeds %u..%u, depth %d, %d x %d pixels: %ld views, %ld with differences; "
                "%ld pixels compared (%ld of our pixels hit), %ld differ in hit, %ld in entry "
                "normal; files in %s\n",
                first, first + seeds - 1, depth, pixels, pixels, views, differing, compared, hits,
                maskDiffers, colourDiffers, dir.string().c_str());
    return differing == 0 ? 0 : 1;
}
