// Whether a tree of split references could lose a crossing: every page of the fan of 1,000
// triangles on one edge (workloads.h) is cut into slabs along one axis, each piece's box the
// bounding box of the page's part in the slab, rounded outward to float as the tree rounds its
// boxes. A walk reaches a triangle only through the boxes of its pieces, and it computes the
// crossing's t with the mesh's own test (triangle.h), which keeps t within the span of the whole
// triangle's box along the ray, not within the piece's. For every crossing of a set of rays this
// counts:
//   outside: its t lies in the span of no piece's box (the double slab test the walk's float
//            test never undercuts, at t alone);
//   lost:    it belongs to the ray's nearest cluster (t at most the nearest t plus the mesh's
//            tolerance, 1e-10 of the ray's reach over the mesh), and not one of its pieces meets
//            the segment from the ray's start to there: a nearest walk whose far limit has come
//            down to that cluster skips every leaf that holds the triangle;
//   unmet:   the line meets not one of its pieces: even a walk over the whole line (the parity
//            of a closed mesh) never tests the triangle.
// And, as what the pieces buy, the pages a nearest walk must still test on average: those with a
// piece that meets the segment from the ray's start to its nearest cluster's end. Where a ray has
// a lost crossing, a walk over the pieces in the order of their entries (the best order a tree's
// front-to-back walk can take) is run to see whether it ends at another nearest t: "wrong"; and
// once more with a small triangle added across the ray between the lost crossing and the entry of
// its page's pieces, which a walk meets first.
// Each is counted too for the whole triangle's box, as the tree without splits holds it: what
// the pieces add is the difference. With the slabs' boxes clipped along the split axis alone
// (the other axes as the whole box's) the two must agree: the slabs' spans along the ray then
// cover the whole box's.
//
// Usage: ostrel_bench_piece_orphans [slabs, 64] [axis 0-2, 2] [clip|slab]
// (`slab`: the pieces' boxes cut along the split axis only).
#include "bvh_ray.h"
#include "triangle.h"
#include "workloads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace OSTREL::detail;

struct Triangle {
    Vec3 v[3];
};

// The bounding box of the part of t with s0 <= p[axis] <= s1, in double, or false where there is
// none. The cut points are rounded; the slab's own planes are set exactly.
bool partBox(const Triangle& t, int axis, double s0, double s1, Vec3& lo, Vec3& hi) {
    std::vector<Vec3> poly(t.v, t.v + 3);
    auto keep = [&](double s, bool above) {
        std::vector<Vec3> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Vec3 p = poly[i], q = poly[(i + 1) % poly.size()];
            const bool pIn = above ? p[axis] >= s : p[axis] <= s;
            const bool qIn = above ? q[axis] >= s : q[axis] <= s;
            if (pIn)
                out.push_back(p);
            if (pIn != qIn) {
                Vec3 r = p + ((s - p[axis]) / (q[axis] - p[axis])) * (q - p);
                r[axis] = s;
                out.push_back(r);
            }
        }
        poly = out;
    };
    keep(s0, true);
    if (!poly.empty())
        keep(s1, false);
    if (poly.empty())
        return false;
    lo = hi = poly[0];
    for (const Vec3& p : poly)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    return true;
}

struct Counts {
    long rays = 0, crossings = 0, outside = 0, lost = 0, unmet = 0;
    long outsideWhole = 0, lostWhole = 0, unmetWhole = 0; // the same for the whole box
    long reached = 0, reachedWhole = 0; // pages a nearest walk tests, summed over the rays
    long wrong = 0, wrongWhole = 0;     // rays whose ordered walk ends at another nearest t
    long blocked = 0, wrongBlocked = 0, wrongBlockedWhole = 0; // the same with a blocker
};

} // namespace

int main(int argc, char** argv) {
    const int slabs = argc > 1 ? std::atoi(argv[1]) : 64;
    const int axis = argc > 2 ? std::atoi(argv[2]) : 2;
    const bool clip = argc > 3 ? std::strcmp(argv[3], "slab") != 0 : true;
    if (slabs < 1 || axis < 0 || axis > 2) {
        std::fprintf(stderr, "usage: %s [slabs >= 1] [axis 0-2] [clip|slab]\n", argv[0]);
        return 2;
    }
    const ostrel_bench::Mesh fan = ostrel_bench::makeEdgeFan(1000);
    std::vector<Triangle> triangles;
    Vec3 meshLo{INFINITY, INFINITY, INFINITY}, meshHi{-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = 0; i < fan.indices.size(); i += 3) {
        Triangle t;
        for (int c = 0; c < 3; ++c) {
            const double* p = &fan.xyz[3 * fan.indices[i + c]];
            t.v[c] = {p[0], p[1], p[2]};
            for (int k = 0; k < 3; ++k) {
                meshLo[k] = std::min(meshLo[k], p[k]);
                meshHi[k] = std::max(meshHi[k], p[k]);
            }
        }
        triangles.push_back(t);
    }
    const Vec3 centre = 0.5 * meshLo + 0.5 * meshHi;
    const double radius = length(0.5 * meshHi - 0.5 * meshLo);

    std::vector<std::vector<BvhBox>> pieces(triangles.size());
    std::vector<BvhBox> wholes(triangles.size());
    std::size_t pieceCount = 0;
    long outsideWholeBox = 0; // piece box planes beyond the whole box's
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const Triangle& t = triangles[i];
        Vec3 wholeLo = t.v[0], wholeHi = t.v[0];
        for (const Vec3& v : t.v)
            for (int k = 0; k < 3; ++k) {
                wholeLo[k] = std::min(wholeLo[k], v[k]);
                wholeHi[k] = std::max(wholeHi[k], v[k]);
            }
        wholes[i] = BvhBox::fromDouble(wholeLo, wholeHi);
        const double a0 = wholeLo[axis], a1 = wholeHi[axis];
        for (int j = 0; j < slabs; ++j) {
            const double s0 = j == 0 ? a0 : a0 + (a1 - a0) * j / slabs;
            const double s1 = j + 1 == slabs ? a1 : a0 + (a1 - a0) * (j + 1) / slabs;
            Vec3 lo, hi;
            if (!partBox(t, axis, s0, s1, lo, hi))
                continue;
            if (!clip) {
                // Only the split axis cut: the other axes keep the whole box's extent.
                const double cutLo = lo[axis], cutHi = hi[axis];
                lo = wholeLo;
                hi = wholeHi;
                lo[axis] = cutLo;
                hi[axis] = cutHi;
            }
            const BvhBox piece = BvhBox::fromDouble(lo, hi);
            for (int k = 0; k < 3; ++k)
                if (piece.lo[k] < wholes[i].lo[k] || piece.hi[k] > wholes[i].hi[k])
                    ++outsideWholeBox;
            pieces[i].push_back(piece);
            ++pieceCount;
        }
    }
    std::printf("fan of %zu pages, %d slabs along axis %d (%s): %zu pieces, %ld planes beyond "
                "the whole box\n",
                triangles.size(), slabs, axis, clip ? "clipped" : "split axis only", pieceCount,
                outsideWholeBox);

    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto pointOn = [&](const Triangle& t) {
        double a = unit(random), b = unit(random);
        if (a + b > 1.0) {
            a = 1.0 - a;
            b = 1.0 - b;
        }
        return t.v[0] + a * (t.v[1] - t.v[0]) + b * (t.v[2] - t.v[0]);
    };
    // The nearest t that a walk over `boxes` (box k holding page owner[k]) finds when it takes
    // the boxes in the order of their entries and stops at the first that starts beyond its far
    // limit, the nearest t so far plus the tolerance: what a front-to-back walk of a tree over
    // those boxes does at best.
    auto orderedWalk = [](const TriangleRay& tri, const BvhRay& box,
                          const std::vector<Triangle>& tris, const std::vector<BvhBox>& boxes,
                          const std::vector<std::size_t>& owner, double eps) {
        std::vector<std::pair<double, std::size_t>> entries;
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            double enter;
            if (box.hits(boxes[k], 0.0, INFINITY, enter))
                entries.push_back({enter, owner[k]});
        }
        std::sort(entries.begin(), entries.end());
        double best = INFINITY, limit = INFINITY;
        for (const auto& [enter, page] : entries) {
            if (enter > limit)
                break;
            const Triangle& t = tris[page];
            TriangleHit hit;
            if (intersectTriangle(tri, t.v[0], t.v[1], t.v[2], 0.0, INFINITY, hit) &&
                hit.t < best) {
                best = hit.t;
                limit = best + eps;
            }
        }
        return best;
    };
    std::vector<BvhBox> allPieces;
    std::vector<std::size_t> pieceOwner, wholeOwner;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        allPieces.insert(allPieces.end(), pieces[i].begin(), pieces[i].end());
        pieceOwner.insert(pieceOwner.end(), pieces[i].size(), i);
        wholeOwner.push_back(i);
    }
    // Shoots one ray (from its origin, t >= 0) at every page.
    auto shoot = [&](Vec3 o, Vec3 d, Counts& counts) {
        ++counts.rays;
        const TriangleRay tri(o, d);
        const BvhRay box(o, d);
        struct Hit {
            double t;
            std::size_t page;
        };
        std::vector<Hit> hits;
        double nearest = INFINITY;
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            TriangleHit hit;
            const Triangle& t = triangles[i];
            if (!intersectTriangle(tri, t.v[0], t.v[1], t.v[2], 0.0, INFINITY, hit))
                continue;
            hits.push_back({hit.t, i});
            nearest = std::min(nearest, hit.t);
        }
        const double reach = 2.0 * length(0.5 * o - 0.5 * centre) + radius;
        const double limit = nearest + 1e-10 * reach / length(d);
        if (nearest < INFINITY)
            for (std::size_t i = 0; i < triangles.size(); ++i) {
                // A piece within the whole box meets the segment only where the whole box does
                // (the count above says whether every piece lies within it).
                double enter;
                if (!box.hits(wholes[i], 0.0, limit, enter))
                    continue;
                ++counts.reachedWhole;
                for (const BvhBox& b : pieces[i])
                    if (box.hits(b, 0.0, limit, enter)) {
                        ++counts.reached;
                        break;
                    }
            }
        bool anyLost = false;
        double lostT = 0.0, lostEntry = INFINITY; // the first lost crossing, its pieces' entry
        for (const Hit& h : hits) {
            ++counts.crossings;
            bool atT = false, beforeLimit = false, met = false;
            double firstEntry = INFINITY;
            for (const BvhBox& b : pieces[h.page]) {
                double enter;
                if (box.hits(b, 0.0, INFINITY, enter))
                    firstEntry = std::min(firstEntry, enter);
                atT = atT || box.hits(b, h.t, h.t, enter);
                beforeLimit = beforeLimit || box.hits(b, 0.0, limit, enter);
                met = met || box.hits(b, -INFINITY, INFINITY, enter);
            }
            counts.outside += atT ? 0 : 1;
            const bool lost = h.t <= limit && !beforeLimit;
            counts.lost += lost ? 1 : 0;
            if (lost && !anyLost) {
                lostT = h.t;
                lostEntry = firstEntry;
            }
            anyLost = anyLost || lost;
            counts.unmet += met ? 0 : 1;
            if (lost && counts.lost == 1)
                std::printf("  first lost: page %zu, origin (%a, %a, %a) direction (%a, %a, %a), "
                            "t %a, nearest %a\n",
                            h.page, o.x, o.y, o.z, d.x, d.y, d.z, h.t, nearest);
            double enter;
            counts.unmetWhole += box.hits(wholes[h.page], -INFINITY, INFINITY, enter) ? 0 : 1;
            counts.outsideWhole += box.hits(wholes[h.page], h.t, h.t, enter) ? 0 : 1;
            counts.lostWhole +=
                h.t <= limit && !box.hits(wholes[h.page], 0.0, limit, enter) ? 1 : 0;
        }
        if (anyLost) {
            // Only here can the pieces change the nearest t: walk them, and the whole boxes.
            const double eps = limit - nearest;
            counts.wrong +=
                orderedWalk(tri, box, triangles, allPieces, pieceOwner, eps) != nearest ? 1 : 0;
            counts.wrongWhole +=
                orderedWalk(tri, box, triangles, wholes, wholeOwner, eps) != nearest ? 1 : 0;
            // A small triangle across the ray halfway between the lost crossing and its pieces'
            // entry: the lost crossing stays the nearest, but a walk that meets the blocker
            // first lowers its limit below every piece of the lost crossing's page.
            if (lostEntry < INFINITY && lostEntry - lostT > 2.0 * eps) {
                const double tm = 0.5 * lostT + 0.5 * lostEntry;
                const Vec3 p = o + tm * d;
                const Vec3 axisOff =
                    std::fabs(d.x) < 0.5 * length(d) ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
                Vec3 u = cross(d, axisOff), v = cross(d, u);
                const double r = 0.1 * (lostEntry - lostT) * length(d);
                u = (r / length(u)) * u;
                v = (r / length(v)) * v;
                std::vector<Triangle> tris = triangles;
                tris.push_back({{p + u, p - 0.5 * u + 0.866 * v, p - 0.5 * u - 0.866 * v}});
                const Triangle& blocker = tris.back();
                TriangleHit hit;
                if (intersectTriangle(tri, blocker.v[0], blocker.v[1], blocker.v[2], 0.0, INFINITY,
                                      hit)) {
                    ++counts.blocked;
                    Vec3 lo = blocker.v[0], hi = blocker.v[0];
                    for (const Vec3& w : blocker.v)
                        for (int k = 0; k < 3; ++k) {
                            lo[k] = std::min(lo[k], w[k]);
                            hi[k] = std::max(hi[k], w[k]);
                        }
                    const BvhBox blockerBox = BvhBox::fromDouble(lo, hi);
                    const double truth = std::min(nearest, hit.t);
                    std::vector<BvhBox> boxes = allPieces;
                    std::vector<std::size_t> owner = pieceOwner;
                    boxes.push_back(blockerBox);
                    owner.push_back(triangles.size());
                    counts.wrongBlocked +=
                        orderedWalk(tri, box, tris, boxes, owner, eps) != truth ? 1 : 0;
                    boxes = wholes;
                    owner = wholeOwner;
                    boxes.push_back(blockerBox);
                    owner.push_back(triangles.size());
                    counts.wrongBlockedWhole +=
                        orderedWalk(tri, box, tris, boxes, owner, eps) != truth ? 1 : 0;
                }
            }
        }
    };
    auto report = [](const char* name, const Counts& c) {
        std::printf("%-24s rays %5ld crossings %8ld | pieces: outside %5ld lost %3ld unmet %3ld | "
                    "whole boxes: %ld %ld %ld | pages tested %.1f (whole boxes %.1f) | wrong "
                    "nearest %ld (whole boxes %ld), with a blocker %ld of %ld (whole boxes %ld)\n",
                    name, c.rays, c.crossings, c.outside, c.lost, c.unmet, c.outsideWhole,
                    c.lostWhole, c.unmetWhole, double(c.reached) / double(c.rays),
                    double(c.reachedWhole) / double(c.rays), c.wrong, c.wrongWhole, c.wrongBlocked,
                    c.blocked, c.wrongBlockedWhole);
    };

    {
        // The benchmark's frame, every third ray of its rows and columns.
        const ostrel_bench::RayGrid grid = ostrel_bench::meshRayGrid(fan);
        Counts c;
        for (int row = 0; row < grid.perSide; row += 3)
            for (int column = 0; column < grid.perSide; column += 3)
                shoot({grid.originX(column), grid.originY(row), grid.z}, {0, 0, 1}, c);
        report("frame along +z", c);
    }
    constexpr int kRays = 20000;
    for (int k : {4, 8, 12, 14, 16, 18}) {
        // Rays that run almost in the plane of a page, through a point of it, from two units
        // before it: the normal's share of the direction is 10^-k.
        Counts c;
        for (int r = 0; r < kRays; ++r) {
            const Triangle& t = triangles[random() % triangles.size()];
            const Vec3 p = pointOn(t);
            const Vec3 e1 = t.v[1] - t.v[0];
            Vec3 n = cross(e1, t.v[2] - t.v[0]);
            n = n / length(n);
            const Vec3 e2 = cross(n, e1);
            const double phase = 6.283185307179586 * unit(random);
            const double tilt = std::pow(10.0, -k) * (unit(random) < 0.5 ? 1.0 : -1.0);
            const Vec3 d = std::cos(phase) * e1 + std::sin(phase) * e2 + tilt * n;
            shoot(p - 2.0 * d, d, c);
        }
        char name[64];
        std::snprintf(name, sizeof name, "grazing, tilt 1e-%d", k);
        report(name, c);
    }
    for (double distance : {1e3, 1e6, 1e9, 1e12}) {
        // Rays from far away, through a point of a page.
        Counts c;
        for (int r = 0; r < kRays; ++r) {
            const Vec3 p = pointOn(triangles[random() % triangles.size()]);
            const Vec3 d{unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5};
            shoot(p - distance * d, d, c);
        }
        char name[64];
        std::snprintf(name, sizeof name, "from %.0e away", distance);
        report(name, c);
    }
    {
        // Rays through a point of the shared edge.
        Counts c;
        for (int r = 0; r < kRays; ++r) {
            const Vec3 p{unit(random), 0.0, 0.0};
            const Vec3 d{unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5};
            shoot(p - 2.0 * d, d, c);
        }
        report("through the shared edge", c);
    }
    return 0;
}
