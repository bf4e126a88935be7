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
#include "bvh_wide.h"
#include "triangle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
// The AVX2 copy of the hot code needs GCC's target pragmas and x86-64.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define OSTREL_MESH_AVX2 1
#include <immintrin.h>
#else
#define OSTREL_MESH_AVX2 0
#endif

// The hot code's four-wide vectors pass between inlined functions of this file only, so the
// warning that their calling convention differs without AVX concerns no interface.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace OSTREL::detail {

namespace {

struct Crossing {
    double t;
    std::uint32_t slot; // index into the leaf-ordered triangles
    std::int8_t facing; // +1: the ray runs against the triangle's counter-clockwise normal
    std::uint8_t lane;  // the slot's place in its leaf
    std::uint8_t count; // the leaf's triangle count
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

// What the queries read: the tree, and the triangles in leaf order, each leaf's by component
// (the x of the first vertex of each of its triangles, then their y, ... then the z of the third
// vertex), so that the pre-test loads each component of the whole leaf at once.
struct MeshData {
    WideBvh tree;
    std::vector<double> components; // 9 per triangle, then kPad of padding
    bool closed = false;
    Vec3 centre;
    double radius = 0.0;

    // The pre-test reads four lanes of each component whatever the leaf's count.
    static constexpr std::size_t kPad = 4;

    const double* leafBase(std::uint32_t first) const {
        return components.data() + 9 * std::size_t(first);
    }
    Vec3 normalOf(const Crossing& c) const {
        const double* base = leafBase(c.slot - c.lane);
        auto vertex = [&](unsigned v) {
            const double* p = base + 3 * v * c.count + c.lane;
            return Vec3{p[0], p[c.count], p[2 * c.count]};
        };
        const Vec3 a = vertex(0), b = vertex(1), cc = vertex(2);
        return cross(b - a, cc - a);
    }
};

// The hot code, once for the baseline and once for AVX2.
namespace baseline {
#define OSTREL_KERNEL_AVX2 0
#include "mesh_kernels.inc"
#undef OSTREL_KERNEL_AVX2
} // namespace baseline

#if OSTREL_MESH_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#define OSTREL_KERNEL_AVX2 1
#include "mesh_kernels.inc"
#undef OSTREL_KERNEL_AVX2
} // namespace avx2
#pragma GCC pop_options
#endif

bool avx2Usable() {
#if OSTREL_MESH_AVX2
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

class TriangleMeshAccel final : public MeshAccel {
public:
    TriangleMeshAccel(const Mesh& mesh, bool avx2);

    void intervals(Vec3 origin, Vec3 dir, double tMin, double tMax,
                   IntervalList& out) const override {
#if OSTREL_MESH_AVX2
        if (avx2_)
            return avx2::Queries(data_).intervals(origin, dir, tMin, tMax, out);
#endif
        baseline::Queries(data_).intervals(origin, dir, tMin, tMax, out);
    }
    void nearest(Vec3 origin, Vec3 dir, double tMin, double tMax,
                 IntervalList& out) const override {
        Interval iv;
        bool exitKnown;
        if (query(origin, dir, tMin, tMax, true, iv, exitKnown))
            out.push_back(iv);
    }
    bool nearestEntry(Vec3 origin, Vec3 dir, double tMin, double tMax, Interval& out,
                      bool& exitKnown) const override {
        return query(origin, dir, tMin, tMax, false, out, exitKnown);
    }
    void exitAfter(Vec3 origin, Vec3 dir, Interval& iv) const override {
#if OSTREL_MESH_AVX2
        if (avx2_)
            return avx2::Queries(data_).exitAfter(origin, dir, iv);
#endif
        baseline::Queries(data_).exitAfter(origin, dir, iv);
    }
    std::size_t memoryBytes() const override {
        return sizeof(*this) + data_.tree.memoryBytes() +
               data_.components.capacity() * sizeof(double);
    }
    bool usesAvx2() const override {
        return avx2_;
    }

private:
    bool query(Vec3 origin, Vec3 dir, double tMin, double tMax, bool wantExit, Interval& out,
               bool& exitKnown) const {
#if OSTREL_MESH_AVX2
        if (avx2_)
            return avx2::Queries(data_).query(origin, dir, tMin, tMax, wantExit, out, exitKnown);
#endif
        return baseline::Queries(data_).query(origin, dir, tMin, tMax, wantExit, out, exitKnown);
    }

    MeshData data_;
    bool avx2_ = false;
};

TriangleMeshAccel::TriangleMeshAccel(const Mesh& mesh, bool avx2) : avx2_(avx2) {
    data_.closed = mesh.closed;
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
        bvh = Bvh::build(std::move(prims), WideBvh::kMaxLeaf);
    }
    // Peak memory stays low when each step frees what the next no longer needs.
    if (n > 0) {
        data_.centre = 0.5 * meshLo + 0.5 * meshHi;
        data_.radius = safeLength(0.5 * meshHi - 0.5 * meshLo);
    }
    data_.tree = WideBvh(bvh);
    // Each leaf's triangles by component, in leaf order.
    data_.components.assign(9 * n + MeshData::kPad, 0.0);
    const std::vector<std::uint32_t>& order = bvh.order();
    for (const BvhNode& node : bvh.nodes()) {
        if (!node.isLeaf())
            continue;
        double* base = data_.components.data() + 9 * std::size_t(node.offset);
        const std::size_t count = node.count;
        for (std::size_t lane = 0; lane < count; ++lane) {
            const std::size_t t = order[node.offset + lane];
            for (std::size_t v = 0; v < 3; ++v) {
                const Vec3 p = mesh.vertices[mesh.indices[3 * t + v]];
                for (std::size_t k = 0; k < 3; ++k)
                    base[(3 * v + k) * count + lane] = p[int(k)];
            }
        }
    }
}

} // namespace

std::shared_ptr<const MeshAccel> MeshAccel::build(const Mesh& mesh, Kernels kernels) {
    const bool avx2 = kernels == Kernels::Best && avx2Usable();
    return std::make_shared<TriangleMeshAccel>(mesh, avx2);
}

} // namespace OSTREL::detail
