// The mesh's BVH and its ray queries.
//
// Triangles are copied into leaf order, so a leaf test reads one contiguous run. Every query
// uses the watertight test (triangle.h), after a branch-free pre-test over the whole leaf that
// only drops triangles the full test would reject too: a ray crosses a closed surface through
// exactly one triangle of a shared edge or vertex, and grazes it through none or a pair of opposite
// facing. Crossings closer than a tiny tolerance (1e-10 of the ray's span over the mesh) form a
// cluster: a cluster of odd size is one crossing, one of even size a touch that is dropped. This
// absorbs the last-bit differences in t that two triangles compute for the same point.
//
// intervals() of a closed mesh pairs the crossings of the whole line by parity. nearest() of a
// closed mesh gives the same first interval without walking the whole line: the crossings before
// tMin fix the parity there (a ray from outside the mesh's box has none, and its query ends at
// the root), and the clusters beyond are found one at a time, near to far. Crossings are ordered
// by t and then by triangle, so both queries choose the same representative of a cluster. For an
// open mesh, nearest() looks behind tMin too: a cluster that begins there may reach past it.
//
// A closed mesh is crossed an even number of times along any line (the projected mesh is a
// closed chain of degree 0 and the crossing test is exact), so an entry always has its exit; a
// caller that needs only the entry can leave the exit to exitAfter().
#include "mesh_accel.h"

#include "bvh.h"
#include "triangle.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace OSTREL::detail {

namespace {

struct StoredTriangle {
    Vec3 a, b, c;
};

struct Crossing {
    double t;
    std::uint32_t slot; // index into the leaf-ordered triangles
    int facing;         // +1: the ray runs against the triangle's counter-clockwise normal
};

inline bool before(const Crossing& x, const Crossing& y) {
    return x.t < y.t || (x.t == y.t && x.slot < y.slot);
}

using CrossingList = SmallVector<Crossing, 32>;

// A maximal run of crossings within the tolerance of its first one.
// Left uninitialised by default: lists of them sit on the stack of every query.
struct Cluster {
    double t;
    Crossing rep; // a crossing whose facing agrees with the cluster's net facing
    int count;
    int net;
    bool odd() const { return (count & 1) != 0; }
};

// The cluster of the sorted, non-empty run [begin, end).
Cluster clusterOf(const Crossing* begin, const Crossing* end) {
    Cluster c;
    c.t = begin->t;
    c.count = 0;
    c.net = 0;
    for (const Crossing* k = begin; k != end; ++k) {
        ++c.count;
        c.net += k->facing;
    }
    c.rep = *begin;
    for (const Crossing* k = begin; k != end; ++k) {
        if ((k->facing > 0) == (c.net > 0)) {
            c.rep = *k;
            break;
        }
    }
    return c;
}

// A ray prepared for both the box and the triangle tests.
struct QueryRay {
    Vec3 dir;
    BvhRay box;
    TriangleRay tri;
    double eps; // cluster tolerance in t
    QueryRay(Vec3 o, Vec3 d, double tolerance) : dir(d), box(o, d), tri(o, d), eps(tolerance) {}
};

// safeLength() with the largest component found by comparisons, which the compiler keeps
// inline (the inputs are finite, so NaN rules do not matter).
double finiteLength(Vec3 a) {
    const double x = std::fabs(a.x), y = std::fabs(a.y), z = std::fabs(a.z);
    double big = x > y ? x : y;
    big = z > big ? z : big;
    if (!(big > 0.0) || std::isinf(big))
        return big;
    return big * length(a / big);
}

class TriangleMeshAccel final : public MeshAccel {
public:
    explicit TriangleMeshAccel(const Mesh& mesh);

    void intervals(Vec3 origin, Vec3 dir, double tMin, double tMax,
                   IntervalList& out) const override;
    void nearest(Vec3 origin, Vec3 dir, double tMin, double tMax, IntervalList& out) const override;
    bool nearestEntry(Vec3 origin, Vec3 dir, double tMin, double tMax, Interval& out,
                      bool& exitKnown) const override;
    void exitAfter(Vec3 origin, Vec3 dir, Interval& iv) const override;
    std::size_t memoryBytes() const override {
        return sizeof(*this) + tree_.memoryBytes() + triangles_.capacity() * sizeof(StoredTriangle);
    }

private:
    // While the query's reach over the mesh and its span in t stay below this, the crossing
    // test's products stay far from overflow and every crossing's t is finite.
    static constexpr double kFiniteSpan = 1e90;

    // How far the mesh reaches from the origin, at most. Halved before the difference, so that
    // no distance within double range overflows.
    double reachFrom(Vec3 origin) const {
        return 2.0 * finiteLength(0.5 * origin - 0.5 * centre_) + radius_;
    }
    static double tolerance(double reach, Vec3 dir) { return 1e-10 * reach / finiteLength(dir); }
    double tolerance(Vec3 origin, Vec3 dir) const { return tolerance(reachFrom(origin), dir); }
    Vec3 normalOf(std::uint32_t slot) const {
        const StoredTriangle& s = triangles_[slot];
        return cross(s.b - s.a, s.c - s.a);
    }
    // The normal of a crossing turned against the ray (entry) or along it (exit).
    Vec3 entryNormal(const Crossing& c) const {
        return c.facing > 0 ? normalOf(c.slot) : -normalOf(c.slot);
    }
    Vec3 exitNormal(const Crossing& c) const { return -entryNormal(c); }

    // Calls fn(slot) for each triangle of the leaf [first, first + count) that the ray does not
    // surely miss: the whole leaf goes through the branch-free filter first.
    template <typename Fn>
    void forCandidates(const QueryRay& ray, std::uint32_t first, std::uint32_t count,
                       Fn&& fn) const {
        const StoredTriangle* tris = triangles_.data() + first;
        unsigned left = 0;
        for (std::uint32_t k = 0; k < count; ++k)
            left |= unsigned(!surelyMissed(ray.tri, tris[k].a, tris[k].b, tris[k].c)) << k;
        for (; left != 0; left &= left - 1)
            fn(first + static_cast<std::uint32_t>(lowestBit(left)));
    }
    void collect(const QueryRay& ray, double tMin, double tMax, CrossingList& out) const;
    bool nearestCluster(const QueryRay& ray, double lo, Cluster& out) const;
    bool nearestOddCluster(const QueryRay& ray, double lo, Cluster& out) const;
    int nearestTwoClusters(const QueryRay& ray, double lo, Cluster& first, Cluster& second) const;
    void clusters(CrossingList& crossings, double eps, SmallVector<Cluster, 16>& out) const;
    // The crossings before tMin and their clusters, as the whole line gives them there; none
    // for a ray that meets the mesh's box only beyond tMin.
    void clustersBehind(const QueryRay& ray, double tMin, CrossingList& behind,
                        SmallVector<Cluster, 16>& found) const;
    // Where the search for an open mesh's first cluster at or after tMin starts. Clusters are
    // formed along the whole line, so one that begins before tMin takes the crossings within its
    // tolerance beyond tMin with it, and it is left out as lying before tMin: the search starts
    // after it, as intervals() would give the clusters.
    double openSearchStart(const QueryRay& ray, double tMin) const;
    bool closedNearest(const QueryRay& ray, double tMin, double tMax, bool wantExit, Interval& out,
                       bool& exitKnown) const;
    bool query(Vec3 origin, Vec3 dir, double tMin, double tMax, bool wantExit, Interval& out,
               bool& exitKnown) const;

    QuadBvh tree_;
    std::vector<StoredTriangle> triangles_;
    bool closed_ = false;
    Vec3 centre_;
    double radius_ = 0.0;
};

TriangleMeshAccel::TriangleMeshAccel(const Mesh& mesh) : closed_(mesh.closed) {
    const std::size_t n = mesh.triangleCount();
    Bvh bvh;
    // The extent of the mesh in double: a float box of a mesh beyond float's range is infinite.
    Vec3 meshLo{INFINITY, INFINITY, INFINITY}, meshHi{-INFINITY, -INFINITY, -INFINITY};
    {
        std::vector<BvhPrim> prims(n);
        for (std::size_t t = 0; t < n; ++t) {
            Vec3 a = mesh.vertices[mesh.indices[3 * t]];
            Vec3 b = mesh.vertices[mesh.indices[3 * t + 1]];
            Vec3 c = mesh.vertices[mesh.indices[3 * t + 2]];
            Vec3 lo{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}),
                    std::min({a.z, b.z, c.z})};
            Vec3 hi{std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}),
                    std::max({a.z, b.z, c.z})};
            prims[t].box = BvhBox::fromDouble(lo, hi);
            for (int k = 0; k < 3; ++k) {
                meshLo[k] = std::min(meshLo[k], lo[k]);
                meshHi[k] = std::max(meshHi[k], hi[k]);
            }
            prims[t].id = static_cast<std::uint32_t>(t);
        }
        bvh = Bvh::build(std::move(prims), 4);
    }
    // Peak memory stays low when each step frees what the next no longer needs.
    if (n > 0) {
        centre_ = 0.5 * meshLo + 0.5 * meshHi;
        radius_ = safeLength(0.5 * meshHi - 0.5 * meshLo);
    }
    tree_ = QuadBvh(bvh);
    std::vector<std::uint32_t> order = bvh.takeOrder();
    bvh = Bvh();
    triangles_.resize(n);
    for (std::size_t slot = 0; slot < n; ++slot) {
        std::size_t t = order[slot];
        triangles_[slot] = {mesh.vertices[mesh.indices[3 * t]],
                            mesh.vertices[mesh.indices[3 * t + 1]],
                            mesh.vertices[mesh.indices[3 * t + 2]]};
    }
}

void TriangleMeshAccel::collect(const QueryRay& ray, double tMin, double tMax,
                                CrossingList& out) const {
    const StoredTriangle* tris = triangles_.data();
    tree_.traverse(ray.box, tMin, tMax, [&](std::uint32_t first, std::uint32_t count, double&) {
        forCandidates(ray, first, count, [&](std::uint32_t i) {
            TriangleHit hit;
            if (intersectTriangle(ray.tri, tris[i].a, tris[i].b, tris[i].c, tMin, tMax, hit))
                out.push_back({hit.t, i, hit.facing});
        });
    });
}

// The cluster of the nearest crossing at t >= lo: the traversal keeps its far limit at the best
// t plus the tolerance, so the whole cluster is found in one pass.
bool TriangleMeshAccel::nearestCluster(const QueryRay& ray, double lo, Cluster& out) const {
    const StoredTriangle* tris = triangles_.data();
    CrossingList near;
    double best = INFINITY;
    double limit = INFINITY;
    tree_.traverse(ray.box, lo, limit, [&](std::uint32_t first, std::uint32_t count, double& tMax) {
        forCandidates(ray, first, count, [&](std::uint32_t i) {
            TriangleHit hit;
            if (!intersectTriangle(ray.tri, tris[i].a, tris[i].b, tris[i].c, lo, tMax, hit))
                return;
            if (hit.t < best) {
                best = hit.t;
                tMax = best + ray.eps;
                std::size_t kept = 0;
                for (std::size_t k = 0; k < near.size(); ++k)
                    if (near[k].t <= tMax)
                        near[kept++] = near[k];
                near.resize(kept);
            }
            near.push_back({hit.t, i, hit.facing});
        });
    });
    if (near.empty())
        return false;
    std::sort(near.begin(), near.end(), before);
    out = clusterOf(near.begin(), near.end());
    return true;
}

// Where the search for the cluster after the one at t starts. False when that cluster reaches the
// end of the line (t plus the tolerance overflows, so a crossing at t = inf belongs to it):
// nothing follows it then.
bool startAfter(double t, double eps, double& lo) {
    double reach = t + eps;
    if (!(reach < INFINITY))
        return false;
    lo = std::nextafter(reach, INFINITY);
    return true;
}

bool TriangleMeshAccel::nearestOddCluster(const QueryRay& ray, double lo, Cluster& out) const {
    for (;;) {
        if (!nearestCluster(ray, lo, out))
            return false;
        if (out.odd())
            return true;
        if (!startAfter(out.t, ray.eps, lo))
            return false;
    }
}

// The clusters of the two nearest crossings at t >= lo, in one pass: the traversal's far limit
// follows the end of the second cluster. Returns how many were found.
int TriangleMeshAccel::nearestTwoClusters(const QueryRay& ray, double lo, Cluster& first,
                                          Cluster& second) const {
    const StoredTriangle* tris = triangles_.data();
    CrossingList near;
    double limit = INFINITY;
    tree_.traverse(ray.box, lo, limit, [&](std::uint32_t begin, std::uint32_t count, double& tMax) {
        forCandidates(ray, begin, count, [&](std::uint32_t i) {
            TriangleHit hit;
            if (!intersectTriangle(ray.tri, tris[i].a, tris[i].b, tris[i].c, lo, tMax, hit))
                return;
            near.push_back({hit.t, i, hit.facing});
            double t1 = INFINITY;
            for (const Crossing& c : near)
                t1 = std::min(t1, c.t);
            double t2 = INFINITY;
            for (const Crossing& c : near)
                if (c.t > t1 + ray.eps)
                    t2 = std::min(t2, c.t);
            tMax = t2 + ray.eps;
            std::size_t kept = 0;
            for (std::size_t k = 0; k < near.size(); ++k)
                if (near[k].t <= tMax)
                    near[kept++] = near[k];
            near.resize(kept);
        });
    });
    SmallVector<Cluster, 16> found;
    clusters(near, ray.eps, found);
    if (found.size() > 0)
        first = found[0];
    if (found.size() > 1)
        second = found[1];
    return static_cast<int>(std::min<std::size_t>(found.size(), 2));
}

void TriangleMeshAccel::clusters(CrossingList& crossings, double eps,
                                 SmallVector<Cluster, 16>& out) const {
    // A NaN distance would break the sort's ordering; such a crossing is no crossing.
    std::size_t finite = 0;
    for (std::size_t k = 0; k < crossings.size(); ++k)
        if (!std::isnan(crossings[k].t))
            crossings[finite++] = crossings[k];
    crossings.resize(finite);
    std::sort(crossings.begin(), crossings.end(), before);
    std::size_t i = 0;
    while (i < crossings.size()) {
        // The first crossing always belongs to its cluster, so the walk advances even when a
        // distance is NaN (a ray of extreme magnitude can make one).
        std::size_t j = i + 1;
        while (j < crossings.size() && crossings[j].t <= crossings[i].t + eps)
            ++j;
        out.push_back(clusterOf(crossings.begin() + i, crossings.begin() + j));
        i = j;
    }
}

void TriangleMeshAccel::intervals(Vec3 origin, Vec3 dir, double tMin, double tMax,
                                  IntervalList& out) const {
    if (!isFinite(origin) || !isFinite(dir) || dot(dir, dir) == 0.0 || !(tMin <= tMax))
        return;
    QueryRay ray(origin, dir, tolerance(origin, dir));
    CrossingList crossings;
    SmallVector<Cluster, 16> found;
    if (!closed_) {
        collect(ray, tMin, tMax, crossings);
        clusters(crossings, ray.eps, found);
        for (const Cluster& c : found) {
            Vec3 n = entryNormal(c.rep);
            out.push_back({c.t, c.t, n, n, 0, 0, 0});
        }
        return;
    }
    // Parity needs the whole line.
    collect(ray, -INFINITY, INFINITY, crossings);
    clusters(crossings, ray.eps, found);
    const Cluster* entry = nullptr;
    for (const Cluster& c : found) {
        if (!c.odd())
            continue;
        if (entry == nullptr) {
            entry = &c;
            continue;
        }
        if (c.t >= tMin && entry->t <= tMax)
            out.push_back({entry->t, c.t, entryNormal(entry->rep), exitNormal(c.rep), 0, 0, 0});
        entry = nullptr;
    }
}

bool TriangleMeshAccel::closedNearest(const QueryRay& ray, double tMin, double tMax, bool wantExit,
                                      Interval& out, bool& exitKnown) const {
    // The parity at tMin, from the crossings before it.
    bool inside = false;
    Cluster entry;
    double lo = tMin;
    CrossingList behind;
    SmallVector<Cluster, 16> found;
    clustersBehind(ray, tMin, behind, found);
    if (!found.empty()) {
        // The last cluster may reach beyond tMin: the crossings there belong to it.
        Cluster& last = found.back();
        double reach = last.t + ray.eps;
        if (reach >= tMin) {
            CrossingList rest;
            collect(ray, tMin, reach, rest);
            if (!rest.empty()) {
                CrossingList whole;
                for (const Crossing& c : behind)
                    if (c.t >= last.t)
                        whole.push_back(c);
                for (const Crossing& c : rest)
                    whole.push_back(c);
                std::sort(whole.begin(), whole.end(), before);
                last = clusterOf(whole.begin(), whole.end());
            }
            lo = std::nextafter(reach, INFINITY);
        }
    }
    for (const Cluster& c : found) {
        if (!c.odd())
            continue;
        if (!inside)
            entry = c;
        inside = !inside;
    }
    Cluster exit;
    exitKnown = true;
    if (inside) {
        // An unpaired entry (rounding in t at extreme magnitudes) makes no interval.
        if (!nearestOddCluster(ray, lo, exit))
            return false;
    } else {
        // The common case takes one pass: the first two clusters are single crossings.
        int found = wantExit ? nearestTwoClusters(ray, lo, entry, exit)
                             : (nearestOddCluster(ray, lo, entry) ? 1 : 0);
        if (found == 0)
            return false;
        bool haveExit = found == 2 && exit.odd();
        if (!entry.odd()) {
            double next;
            if (!startAfter(entry.t, ray.eps, next) || !nearestOddCluster(ray, next, entry))
                return false;
            haveExit = false;
        }
        if (entry.t > tMax)
            return false;
        if (!wantExit) {
            out.tIn = entry.t;
            out.nIn = entryNormal(entry.rep);
            exitKnown = false;
            return true;
        }
        double next;
        if (!haveExit &&
            (!startAfter(entry.t, ray.eps, next) || !nearestOddCluster(ray, next, exit)))
            return false;
    }
    out.tIn = entry.t;
    out.tOut = exit.t;
    out.nIn = entryNormal(entry.rep);
    out.nOut = exitNormal(exit.rep);
    return true;
}

void TriangleMeshAccel::clustersBehind(const QueryRay& ray, double tMin, CrossingList& behind,
                                       SmallVector<Cluster, 16>& found) const {
    // A ray that meets the mesh's box only beyond tMin (the common case from outside) has
    // nothing behind it.
    if (!(tMin > -INFINITY) || !tree_.meets(ray.box, -INFINITY, tMin))
        return;
    collect(ray, -INFINITY, std::nextafter(tMin, -INFINITY), behind);
    clusters(behind, ray.eps, found);
}

double TriangleMeshAccel::openSearchStart(const QueryRay& ray, double tMin) const {
    CrossingList behind;
    SmallVector<Cluster, 16> found;
    clustersBehind(ray, tMin, behind, found);
    if (found.empty() || found.back().t + ray.eps < tMin)
        return tMin;
    // Nothing follows a cluster that reaches the end of the line.
    double next;
    return startAfter(found.back().t, ray.eps, next) ? next : INFINITY;
}

bool TriangleMeshAccel::query(Vec3 origin, Vec3 dir, double tMin, double tMax, bool wantExit,
                              Interval& out, bool& exitKnown) const {
    exitKnown = true;
    if (!isFinite(origin) || !isFinite(dir) || dot(dir, dir) == 0.0 || !(tMin <= tMax))
        return false;
    const double reach = reachFrom(origin);
    QueryRay ray(origin, dir, tolerance(reach, dir));
    if (closed_) {
        // Where every t is finite the exit exists; past that, look for it now. A direction
        // with a component vanishingly small against the others (a denormal beside a normal
        // number) can graze a vertex so that the entry's cluster pairs differently from the
        // whole line's: look for the exit now there too, so that an unpaired entry makes no hit.
        bool finite = reach < kFiniteSpan && ray.eps < kFiniteSpan;
        const double largest = std::max({std::fabs(dir.x), std::fabs(dir.y), std::fabs(dir.z)});
        for (int k = 0; k < 3; ++k)
            if (dir[k] != 0.0 && std::fabs(dir[k]) < 1e-100 * largest)
                finite = false;
        return closedNearest(ray, tMin, tMax, wantExit || !finite, out, exitKnown);
    }
    Cluster first;
    if (!nearestCluster(ray, openSearchStart(ray, tMin), first) || first.t > tMax)
        return false;
    Vec3 n = entryNormal(first.rep);
    out.tIn = out.tOut = first.t;
    out.nIn = out.nOut = n;
    return true;
}

void TriangleMeshAccel::nearest(Vec3 origin, Vec3 dir, double tMin, double tMax,
                                IntervalList& out) const {
    Interval iv;
    bool exitKnown;
    if (query(origin, dir, tMin, tMax, true, iv, exitKnown))
        out.push_back(iv);
}

bool TriangleMeshAccel::nearestEntry(Vec3 origin, Vec3 dir, double tMin, double tMax, Interval& out,
                                     bool& exitKnown) const {
    return query(origin, dir, tMin, tMax, false, out, exitKnown);
}

void TriangleMeshAccel::exitAfter(Vec3 origin, Vec3 dir, Interval& iv) const {
    QueryRay ray(origin, dir, tolerance(origin, dir));
    Cluster exit;
    double next;
    if (startAfter(iv.tIn, ray.eps, next) && nearestOddCluster(ray, next, exit)) {
        iv.tOut = exit.t;
        iv.nOut = exitNormal(exit.rep);
    } else { // not for a closed mesh at the magnitudes nearestEntry() leaves the exit open
        iv.tOut = INFINITY;
        iv.nOut = dir;
    }
}

} // namespace

std::shared_ptr<const MeshAccel> MeshAccel::build(const Mesh& mesh) {
    return std::make_shared<TriangleMeshAccel>(mesh);
}

} // namespace OSTREL::detail
