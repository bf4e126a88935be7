// The unit tests' exactness check (tests/geom/support/mesh_kernels_exact.h) on the 1M-triangle
// cube-sphere, too large for them: every ray of the frame and of the oblique and inside-out sets
// must give, on the AVX2 copy of the mesh code (where the processor has it) and on the baseline,
// the same hit, distance bits and normals as the whole line's intervals; and every ray of the
// frame handed over in tiles of 4 x 4 and 8 x 8 the same answer as its own nearestEntry(). Prints
// the counts; exits 1 on any mismatch.
#include "mesh_kernels_exact.h"

#include <cstdio>

int main() {
    using namespace OSTREL::detail;
    const Mesh mesh = testing::turnedCubeSphere(289);
    const auto best = MeshAccel::build(mesh, MeshAccel::Kernels::Best);
    const auto baseline = MeshAccel::build(mesh, MeshAccel::Kernels::Baseline);
    const std::vector<testing::Ray> rays = testing::raysThrough(mesh);
    int status = 0;
    for (const MeshAccel* fast : {best.get(), baseline.get()}) {
        if (fast == best.get() && !best->usesAvx2()) {
            std::printf("exact mesh_1m kernels=avx2 skipped=no-avx2-here\n");
            continue;
        }
        const testing::Comparison c = testing::compareWithReference(*baseline, *fast, rays, 1e-9);
        std::printf("exact mesh_1m triangles=%zu kernels=%s rays=%zu hits=%zu mismatches=%zu\n",
                    mesh.triangleCount(), fast->usesAvx2() ? "avx2" : "baseline", c.rays, c.hits,
                    c.mismatches);
        for (const std::string& why : c.first)
            std::printf("  %s\n", why.c_str());
        if (c.mismatches != 0 || c.hits == 0)
            status = 1;
        const std::vector<testing::Ray> frame(rays.begin(), rays.begin() + 500 * 500);
        const std::vector<double> tMins(frame.size(), 1e-9);
        for (std::size_t side : {4, 8}) {
            const testing::Comparison t =
                testing::compareTilesWithEntries(*fast, frame, 500, side, 64, tMins);
            std::printf("exact mesh_1m triangles=%zu kernels=%s/tiles%zu rays=%zu hits=%zu "
                        "mismatches=%zu\n",
                        mesh.triangleCount(), fast->usesAvx2() ? "avx2" : "baseline", side, t.rays,
                        t.hits, t.mismatches);
            for (const std::string& why : t.first)
                std::printf("  %s\n", why.c_str());
            if (t.mismatches != 0 || t.hits == 0)
                status = 1;
        }
    }
    return status;
}
