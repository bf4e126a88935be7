// The mesh queries' fast paths against the exact reference, ray by ray and bit by bit, for the
// unit tests (10k and 100k triangles) and for the benchmarks' check of the 1M mesh.
#pragma once

#include "mesh_test_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace OSTREL::detail::testing {

// The cube-sphere turned 17 degrees about (1, 2, 3), as the benchmark shows it: no face lies
// along an axis of the rays.
inline PreparedMesh turnedCubeSphere(int n) {
    PreparedMesh m = cubeSphereMesh(n, 0.1);
    const Vec3 k = normalized(Vec3{1, 2, 3});
    const double c = std::cos(17 * 3.141592653589793 / 180),
                 s = std::sin(17 * 3.141592653589793 / 180);
    for (Vec3& p : m.vertices)
        p = c * p + s * cross(k, p) + (1 - c) * dot(k, p) * k;
    return testing::makeMesh(m.vertices, m.indices);
}

struct Ray {
    Vec3 origin, dir;
};

// The benchmark's frame along +z over the mesh's bounds, oblique parallel grids from outside, and
// rays from the centre in every direction.
inline std::vector<Ray> raysThrough(const Mesh& m) {
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi = -lo;
    for (const Vec3& p : m.vertices)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    const Vec3 c = 0.5 * (lo + hi);
    const double side = std::max(hi.x - lo.x, hi.y - lo.y);
    std::vector<Ray> rays;
    for (int row = 0; row < 500; ++row)
        for (int col = 0; col < 500; ++col)
            rays.push_back({{c.x - side / 2 + (col + 0.5) * side / 500,
                             c.y + side / 2 - (row + 0.5) * side / 500, lo.z - 1},
                            {0, 0, 1}});
    for (Vec3 d : {Vec3{0.3, -0.2, 1}, Vec3{-1, 0.7, 0.1}, Vec3{1e-3, 1, -2e-9}})
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < 100; ++j) {
                const double u = (i + 0.5) / 100 - 0.5, v = (j + 0.5) / 100 - 0.5;
                rays.push_back({{c.x + 1.5 * side * (u - d.x), c.y + 1.5 * side * (v - d.y),
                                 c.z - 1.5 * side * d.z + side * u * v},
                                d});
            }
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            const double a = 6.283185307179586 * i / 100, b = 3.141592653589793 * (j + 0.5) / 100;
            rays.push_back(
                {c, {std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)}});
        }
    return rays;
}

// The reference: the first of the whole line's intervals that ends at or after tMin.
inline bool referenceNearest(const MeshAccel& accel, const Ray& r, double tMin, Interval& out) {
    IntervalList all;
    accel.intervals(r.origin, r.dir, -INFINITY, INFINITY, all);
    for (const Interval& iv : all)
        if (iv.tOut >= tMin) {
            out = iv;
            return true;
        }
    return false;
}

inline std::string describe(const Ray& r, const char* path) {
    char text[200];
    std::snprintf(text, sizeof text, "%s, ray %a %a %a along %a %a %a", path, r.origin.x,
                  r.origin.y, r.origin.z, r.dir.x, r.dir.y, r.dir.z);
    return text;
}

// What the fast paths of `fast` give against the whole line's intervals of `reference`.
struct Comparison {
    std::size_t rays = 0, hits = 0, mismatches = 0;
    std::vector<std::string> first; // the first few mismatches, described
};

// nearestEntry() through a direction prepared once for the rays that share it (the last
// prepared is kept while the direction's bits stay the same), exit found as nearestEntry()'s.
class PreparedEntries {
public:
    bool entry(const MeshAccel& fast, const Ray& r, double tMin, Interval& out) {
        if (!prepared_ || !sameBits(r.dir, dir_)) {
            prepared_ = std::make_unique<MeshAccel::PreparedDirection>();
            fast.prepareDirection(r.dir, *prepared_);
            dir_ = r.dir;
        }
        bool exitKnown = false;
        const bool entered =
            fast.nearestEntryAlong(*prepared_, r.origin, tMin, INFINITY, out, exitKnown);
        if (entered && !exitKnown)
            fast.exitAfter(r.origin, r.dir, out);
        return entered;
    }

private:
    std::unique_ptr<MeshAccel::PreparedDirection> prepared_;
    Vec3 dir_;
};

// nearest(), and nearestEntry() (each ray on its own and along a prepared direction) with
// exitAfter() where it leaves the exit open, on every ray.
inline Comparison compareWithReference(const MeshAccel& reference, const MeshAccel& fast,
                                       const std::vector<Ray>& rays, double tMin) {
    Comparison c;
    const char* name = fast.usesAvx2() ? "AVX2" : "baseline";
    PreparedEntries along;
    for (const Ray& r : rays) {
        ++c.rays;
        Interval ref;
        const bool hit = referenceNearest(reference, r, tMin, ref);
        c.hits += hit;
        IntervalList near;
        fast.nearest(r.origin, r.dir, tMin, INFINITY, near);
        Interval entry;
        bool exitKnown = false;
        const bool entered = fast.nearestEntry(r.origin, r.dir, tMin, INFINITY, entry, exitKnown);
        if (entered && !exitKnown)
            fast.exitAfter(r.origin, r.dir, entry);
        Interval prepared;
        const bool enteredAlong = along.entry(fast, r, tMin, prepared);
        auto same = [&](const Interval& iv) {
            return sameBits(iv.tIn, ref.tIn) && sameBits(iv.tOut, ref.tOut) &&
                   sameBits(iv.nIn, ref.nIn) && sameBits(iv.nOut, ref.nOut);
        };
        const bool ok = near.size() == (hit ? 1u : 0u) && entered == hit && enteredAlong == hit &&
                        (!hit || (same(near[0]) && same(entry) && same(prepared)));
        if (!ok && ++c.mismatches <= 5)
            c.first.push_back(describe(r, name) + ": differs from the whole line's interval");
    }
    return c;
}

// A grid of parallel rays (row-major, `width` columns), the order of its points in tiles of
// side x side (each tile row-major; the tiles at the right and top edges cut short).
inline std::vector<std::size_t> tileOrder(std::size_t count, std::size_t width, std::size_t side) {
    std::vector<std::size_t> order;
    const std::size_t height = count / width;
    for (std::size_t r0 = 0; r0 < height; r0 += side)
        for (std::size_t c0 = 0; c0 < width; c0 += side)
            for (std::size_t r = r0; r < std::min(height, r0 + side); ++r)
                for (std::size_t c = c0; c < std::min(width, c0 + side); ++c)
                    order.push_back(r * width + c);
    return order;
}

// nearestEntries() on the rays of `grid` (which share one direction) handed over in tiles of
// side x side, `chunk` at a time, against nearestEntry() of each ray into a fresh Interval:
// the same answer, every field to the bit.
inline Comparison compareTilesWithEntries(const MeshAccel& fast, const std::vector<Ray>& grid,
                                          std::size_t width, std::size_t side, std::size_t chunk,
                                          const std::vector<double>& tMins) {
    Comparison c;
    const char* name = fast.usesAvx2() ? "AVX2 tiles" : "baseline tiles";
    const std::vector<std::size_t> order = tileOrder(grid.size(), width, side);
    const Vec3 dir = grid.at(0).dir;
    std::vector<Vec3> origins(chunk);
    std::vector<double> starts(chunk);
    std::vector<Interval> got(chunk);
    std::unique_ptr<bool[]> found(new bool[chunk]), exitKnown(new bool[chunk]);
    for (std::size_t begin = 0; begin < order.size(); begin += chunk) {
        const std::size_t n = std::min(chunk, order.size() - begin);
        for (std::size_t i = 0; i < n; ++i) {
            origins[i] = grid[order[begin + i]].origin;
            starts[i] = tMins[order[begin + i]];
            // Raw storage to the queries: what they leave unset must not pass for an answer.
            std::memset(static_cast<void*>(&got[i]), 0xa5, sizeof(Interval));
        }
        fast.nearestEntries(origins.data(), starts.data(), n, dir, INFINITY, found.get(),
                            got.data(), exitKnown.get());
        for (std::size_t i = 0; i < n; ++i) {
            ++c.rays;
            const Ray& r = grid[order[begin + i]];
            Interval want;
            bool wantKnown = false;
            const bool hit =
                fast.nearestEntry(r.origin, r.dir, starts[i], INFINITY, want, wantKnown);
            c.hits += hit;
            const Interval& g = got[i];
            const bool ok = found[i] == hit && exitKnown[i] == wantKnown &&
                            (!hit || (sameBits(g.tIn, want.tIn) && sameBits(g.tOut, want.tOut) &&
                                      sameBits(g.nIn, want.nIn) && sameBits(g.nOut, want.nOut) &&
                                      g.leafIn == want.leafIn && g.leafOut == want.leafOut &&
                                      g.owner == want.owner));
            if (!ok && ++c.mismatches <= 5)
                c.first.push_back(describe(r, name) + ": differs from the ray's nearestEntry()");
        }
    }
    return c;
}

} // namespace OSTREL::detail::testing
