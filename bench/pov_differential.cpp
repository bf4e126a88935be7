// Our pictures against POV-Ray's over many seeds of modelled trees (the CI test runs a few):
//   ostrel_bench_pov_differential [--first N] [--seeds N] [--depth N] [--pixels N] [--keep DIR]
// Prints one line per view that differs and a closing tally. Every differing pixel is judged by
// the point classification along its ray: whether our shot agrees with it (then the difference
// is POV-Ray's) or not (ours). Exits 1 when any pixel is ours, 2 when povray is missing or fails.
// The files of differing views are kept in DIR (default: a new directory under the system's
// temporary one).
#include "pov_differential.h"
#include "cad_trees.h"
#include "point_classification.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace OSTREL::detail;
using namespace OSTREL::detail::testing;

namespace {

// Whether our shot along the ray agrees with the point classification: at points clear of the
// tree's surface (the same classification 1e-6 away along each axis) and farther than 1e-6 from
// every reported end, over the clip box's span; and whether the first entry normal has the
// outside along it and the inside against it, where those points are clear.
bool shotAgreesWithClassification(const Scene& scene, std::uint32_t root, const Selection& sel,
                                  Vec3 origin, Vec3 dir) {
    auto hits = shoot(sel, origin, dir);
    auto clear = [&](Vec3 p, bool& in) {
        in = inside(scene, root, p);
        for (int a = 0; a < 3; ++a)
            for (double e : {-1e-6, 1e-6}) {
                Vec3 q = p;
                q[a] += e;
                if (inside(scene, root, q) != in)
                    return false;
            }
        return true;
    };
    for (double t = 0.0; t < 120.0; t += 0.002) {
        bool near = false, shotIn = false;
        for (const RecordedHit& h : hits) {
            near = near || std::fabs(t - h.tIn) < 1e-6 || std::fabs(t - h.tOut) < 1e-6;
            shotIn = shotIn || (t > h.tIn && t < h.tOut);
        }
        bool in;
        if (!near && clear(origin + t * dir, in) && in != shotIn)
            return false;
    }
    if (!hits.empty()) {
        Vec3 p = origin + hits[0].tIn * dir;
        bool out, in;
        if (clear(p + 1e-5 * hits[0].nIn, out) && clear(p - 1e-5 * hits[0].nIn, in) && (out || !in))
            return false;
    }
    return true;
}

} // namespace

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
    long ours = 0, theirs = 0;
    for (unsigned seed = first; seed < first + seeds; ++seed) {
        CadTreeMaker maker(seed);
        std::uint32_t root = maker.tree(depth);
        SceneBuilder clipped = maker.b;
        std::uint32_t clippedRoot = clipForViews(clipped, root, halfWidth);
        Selection sel(clipped.scene, clipped.meshes, {clippedRoot});
        std::vector<PovView> standard = povStandardViews(halfWidth);
        int viewIndex = 0;
        for (const PovViewResult& r : compareWithPovray(
                 povray, maker.b, root, "seed" + std::to_string(seed), dir, pixels, halfWidth)) {
            const PovView& view = standard[std::size_t(viewIndex++)];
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
                int oursHere = 0, firstOursX = -1, firstOursY = -1;
                for (auto [i, j] : r.comparison.differing) {
                    Vec3 o, d;
                    pixelRay(view, i, j, pixels, pixels, o, d);
                    if (shotAgreesWithClassification(clipped.scene, clippedRoot, sel, o, d))
                        continue;
                    if (oursHere++ == 0) {
                        firstOursX = i;
                        firstOursY = j;
                    }
                }
                ours += oursHere;
                theirs += long(r.comparison.differing.size()) - oursHere;
                std::printf("%s: %d pixels differ in hit, %d in entry normal, of %d compared "
                            "(first at column %d, row %d); the classification sides with "
                            "POV-Ray on %d (first at column %d, row %d)\n",
                            r.stem.c_str(), r.comparison.maskDiffers, r.comparison.colourDiffers,
                            r.comparison.compared, r.comparison.firstX, r.comparison.firstY,
                            oursHere, firstOursX, firstOursY);
            } else {
                std::error_code ec;
                for (const char* ext : {".pov", ".ppm", ".log"})
                    std::filesystem::remove(dir / (r.stem + ext), ec);
            }
        }
    }
    std::printf("seeds %u..%u, depth %d, %d x %d pixels: %ld views, %ld with differences; "
                "%ld pixels compared (%ld of our pixels hit), %ld differ in hit, %ld in entry "
                "normal; of the differing pixels the classification sides with us on %ld and "
                "with POV-Ray on %ld; files in %s\n",
                first, first + seeds - 1, depth, pixels, pixels, views, differing, compared, hits,
                maskDiffers, colourDiffers, theirs, ours, dir.string().c_str());
    return ours == 0 ? 0 : 1;
}
