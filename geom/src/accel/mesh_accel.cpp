// The mesh's BVH and its ray queries.
//
// The tree is eight wide (bvh_wide.h); the triangles are copied into leaf order, each leaf's by
// component, so a leaf's pre-test loads each component of all its triangles at once. The hot
// code is in mesh_kernels.inc, compiled for the baseline and for AVX2; the mesh picks one at
// load. Every query uses the watertight test (triangle.h), after a pre-test over the whole leaf
// that only drops triangles the full test would reject too: a ray crosses a closed surface through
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
#include "huge_pages.h"
#include "parallel_parts.h"
#include "product_range.h"
#include "triangle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>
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
    std::uint32_t slot;   // index into the leaf-ordered triangles
    std::int8_t facing;   // +1: the ray runs against the triangle's counter-clockwise normal
    std::uint8_t lane;    // the slot's place in its leaf
    std::uint8_t count;   // the leaf's triangle count
    std::uint32_t copies; // how many triangles of the mesh the slot stands for (see MeshData)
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
        // A slot standing for n copies of one triangle is crossed n times at the same t.
        c.count += int(k->copies);
        c.net += k->facing * int(k->copies);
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
//
// Copies of a triangle (the same three vertices in the same order, bit for bit) cross every ray
// at the same t with the same facing: the tree holds one of them, the one of the lowest index,
// and copies[slot] says how many it stands for (empty when the mesh has no copies). A pile of
// copies costs a ray one crossing, not one per copy.
struct MeshData {
    WideBvh tree;
    std::unique_ptr<double[]> components; // 9 per triangle, then kPad of padding
    std::size_t componentCount = 0;
    std::vector<std::uint32_t> copies;
    bool closed = false;
    Vec3 centre;
    Vec3 halfCentre; // 0.5 * centre, as the reach from an origin takes it
    double radius = 0.0;

    // The pre-test reads four lanes of each component whatever the leaf's count.
    static constexpr std::size_t kPad = 4;

    std::uint32_t copiesOf(std::uint32_t slot) const { return copies.empty() ? 1 : copies[slot]; }

    const double* leafBase(std::uint32_t first) const {
        return components.get() + 9 * std::size_t(first);
    }
    [[gnu::always_inline]] Vec3 normalOf(const Crossing& c) const {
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
// Tiles of parallel rays, built on the kernels above.
#include "mesh_beam.inc"
#undef OSTREL_KERNEL_AVX2
} // namespace baseline

#if OSTREL_MESH_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#define OSTREL_KERNEL_AVX2 1
#include "mesh_kernels.inc"
// Tiles of parallel rays, built on the kernels above.
#include "mesh_beam.inc"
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
    void nearestEntries(const Vec3* origins, const double* tMins, std::size_t count, Vec3 dir,
                        double tMax, bool* found, Interval* out, bool* exitKnown) const override {
#if OSTREL_MESH_AVX2
        if (avx2_)
            return avx2::BeamQueries(data_).queries(origins, tMins, count, dir, tMax, found, out,
                                                    exitKnown);
#endif
        baseline::BeamQueries(data_).queries(origins, tMins, count, dir, tMax, found, out,
                                             exitKnown);
    }
    void prepareDirection(Vec3 dir, PreparedDirection& out) const override {
#if OSTREL_MESH_AVX2
        if (avx2_)
            return avx2::Queries(data_).prepareDirection(dir, out);
#endif
        baseline::Queries(data_).prepareDirection(dir, out);
    }
    bool nearestEntryAlong(PreparedDirection& prepared, Vec3 origin, double tMin, double tMax,
                           Interval& out, bool& exitKnown) const override {
        exitKnown = true;
        if (!isFinite(origin) || !(tMin <= tMax))
            return false;
        return prepared.entry(origin, tMin, tMax, out, exitKnown);
    }
    void exitAfter(Vec3 origin, Vec3 dir, Interval& iv) const override {
#if OSTREL_MESH_AVX2
        if (avx2_)
            return avx2::Queries(data_).exitAfter(origin, dir, iv);
#endif
        baseline::Queries(data_).exitAfter(origin, dir, iv);
    }
    std::size_t memoryBytes() const override {
        return sizeof(*this) + data_.tree.memoryBytes() + data_.componentCount * sizeof(double) +
               data_.copies.capacity() * sizeof(std::uint32_t);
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

// Asks for the cache line of p ahead of its use (a hint: no fault, whatever p is).
inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The vertices of triangle t.
struct TriangleVertices {
    Vec3 v[3];
};
TriangleVertices verticesOf(const Mesh& mesh, std::size_t t) {
    return {{mesh.vertices[mesh.indices[3 * t]], mesh.vertices[mesh.indices[3 * t + 1]],
             mesh.vertices[mesh.indices[3 * t + 2]]}};
}

// Whether two triangles are copies: the same vertices in the same order, bit for bit; and an
// order of their bits that puts copies side by side.
bool sameBits(const TriangleVertices& x, const TriangleVertices& y) {
    return std::memcmp(x.v, y.v, sizeof x.v) == 0;
}
bool lessBits(const TriangleVertices& x, const TriangleVertices& y) {
    return std::memcmp(x.v, y.v, sizeof x.v) < 0;
}

void boxOf(const TriangleVertices& tv, Vec3& lo, Vec3& hi) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min({tv.v[0][k], tv.v[1][k], tv.v[2][k]});
        hi[k] = std::max({tv.v[0][k], tv.v[1][k], tv.v[2][k]});
    }
}

void widen(Vec3& lo, Vec3& hi, Vec3 boxLo, Vec3 boxHi) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], boxLo[k]);
        hi[k] = std::max(hi[k], boxHi[k]);
    }
}

// The tree over the triangles whose copies[] is non-zero (all when `copies` is empty); widens
// [lo, hi] to their vertices.
Bvh buildTree(const Mesh& mesh, const std::vector<std::uint32_t>& copies, Vec3& meshLo,
              Vec3& meshHi) {
    const std::size_t n = mesh.triangleCount();
    std::vector<BvhPrim> prims;
    if (copies.empty()) {
        // One box per triangle in triangle order: each part fills its own range.
        prims.reserve(n);
        adviseHugePages(prims.data(), n * sizeof(BvhPrim));
        prims.resize(n);
        Vec3 partLo[kMaxParts], partHi[kMaxParts];
        const std::size_t parts =
            forParts(n, 100000, [&](std::size_t part, std::size_t begin, std::size_t end) {
                Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
                for (std::size_t t = begin; t < end; ++t) {
                    Vec3 boxLo, boxHi;
                    boxOf(verticesOf(mesh, t), boxLo, boxHi);
                    prims[t] = {BvhBox::fromDouble(boxLo, boxHi), static_cast<std::uint32_t>(t)};
                    widen(lo, hi, boxLo, boxHi);
                }
                partLo[part] = lo;
                partHi[part] = hi;
            });
        for (std::size_t p = 0; p < parts; ++p)
            widen(meshLo, meshHi, partLo[p], partHi[p]);
    } else {
        prims.reserve(n - std::size_t(std::count(copies.begin(), copies.end(), 0u)));
        for (std::size_t t = 0; t < n; ++t) {
            if (copies[t] == 0)
                continue;
            Vec3 lo, hi;
            boxOf(verticesOf(mesh, t), lo, hi);
            prims.push_back({BvhBox::fromDouble(lo, hi), static_cast<std::uint32_t>(t)});
            widen(meshLo, meshHi, lo, hi);
        }
    }
    return Bvh::build(std::move(prims), WideBvh::kMaxLeaf);
}

// The triangle of a slot, from its leaf's components.
TriangleVertices slotVertices(const double* base, unsigned count, unsigned lane) {
    TriangleVertices tv;
    for (unsigned v = 0; v < 3; ++v) {
        const double* p = base + 3 * v * count + lane;
        tv.v[v] = {p[0], p[count], p[2 * count]};
    }
    return tv;
}

// Copies share their box, so the tree puts them side by side in leaf order, among the triangles
// of the same box: each run of equal boxes is sorted by vertices to find them. Reads the
// triangles in slot order from `data`'s components, in parts on a few threads (a run belongs to
// the part it starts in); fills copies[t] with the number of triangles t stands for, 0 for a copy
// of a triangle of lower index, and leaves it empty when the mesh has none.
void findCopies(const MeshData& data, const std::vector<std::uint32_t>& order,
                const std::vector<std::uint32_t>& leafOf, std::size_t triangles,
                std::vector<std::uint32_t>& copies) {
    const std::size_t slots = order.size();
    auto trianglesAt = [&](std::size_t slot) {
        const std::uint32_t first = leafOf[slot] >> 3, count = (leafOf[slot] & 7u) + 1;
        return slotVertices(data.leafBase(first), count, static_cast<unsigned>(slot - first));
    };
    struct Box {
        Vec3 lo, hi;
        bool operator==(const Box& b) const {
            return std::memcmp(&lo, &b.lo, sizeof lo) == 0 &&
                   std::memcmp(&hi, &b.hi, sizeof hi) == 0;
        }
    };
    auto boxAt = [&](std::size_t slot) {
        Box b;
        boxOf(trianglesAt(slot), b.lo, b.hi);
        return b;
    };
    // boxAt(slot).lo.x, from the x of the three vertices alone.
    auto lowestXAt = [&](std::size_t slot) {
        const std::uint32_t first = leafOf[slot] >> 3, count = (leafOf[slot] & 7u) + 1;
        const double* p = data.leafBase(first) + (slot - first);
        return std::min({p[0], p[3 * count], p[6 * count]});
    };
    // Per part: (triangle, what copies[] gets) for each triangle of a pile.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found[kMaxParts];
    const std::size_t parts =
        forParts(slots, 100000, [&](std::size_t part, std::size_t begin, std::size_t end) {
            std::vector<std::pair<TriangleVertices, std::uint32_t>> run;
            // Neighbouring slots mostly differ already in their boxes' lowest x, which reads a
            // third of the vertices: the whole boxes are compared only where it is the same.
            auto sameBox = [&](std::size_t a, double lowA, std::size_t b, double lowB) {
                return std::memcmp(&lowA, &lowB, sizeof lowA) == 0 && boxAt(a) == boxAt(b);
            };
            std::size_t start = begin;
            double startLow = start < end ? lowestXAt(start) : 0.0;
            // A run that reaches in from the part before is that part's.
            while (start > 0 && start < end &&
                   sameBox(start - 1, lowestXAt(start - 1), start, startLow))
                if (++start < end)
                    startLow = lowestXAt(start);
            while (start < end) {
                std::size_t stop = start + 1;
                double stopLow = 0.0;
                while (stop < slots && sameBox(start, startLow, stop, stopLow = lowestXAt(stop)))
                    ++stop;
                if (stop - start > 1) {
                    run.clear();
                    for (std::size_t k = start; k < stop; ++k)
                        run.push_back({trianglesAt(k), order[k]});
                    std::sort(run.begin(), run.end(), [](const auto& x, const auto& y) {
                        return lessBits(x.first, y.first) ||
                               (sameBits(x.first, y.first) && x.second < y.second);
                    });
                    for (std::size_t i = 0; i < run.size();) {
                        std::size_t j = i + 1;
                        while (j < run.size() && sameBits(run[j].first, run[i].first))
                            ++j;
                        if (j - i > 1) {
                            found[part].push_back(
                                {run[i].second, static_cast<std::uint32_t>(j - i)});
                            for (std::size_t k = i + 1; k < j; ++k)
                                found[part].push_back({run[k].second, 0});
                        }
                        i = j;
                    }
                }
                start = stop;
                startLow = stopLow;
            }
        });
    for (std::size_t p = 0; p < parts; ++p) {
        if (found[p].empty())
            continue;
        if (copies.empty())
            copies.assign(triangles, 1);
        for (const auto& [t, value] : found[p])
            copies[t] = value;
    }
}

// The tree over the triangles whose copies[] is non-zero, and their components by leaf;
// leafOf[slot] is the slot's leaf, its first slot and count (first << 3 | count - 1).
void prepare(const Mesh& mesh, const std::vector<std::uint32_t>& copies, MeshData& data,
             std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& leafOf, Vec3& meshLo,
             Vec3& meshHi) {
    Bvh bvh = buildTree(mesh, copies, meshLo, meshHi);
    data.tree = WideBvh(bvh);
    order = bvh.takeOrder();
    bvh = Bvh(); // peak memory stays low when each step frees what the next no longer needs
    const std::size_t slots = order.size();
    const WideBvh& tree = data.tree;
    leafOf.clear();
    leafOf.reserve(slots);
    adviseHugePages(leafOf.data(), slots * sizeof(std::uint32_t));
    leafOf.resize(slots);
    auto mark = [&](std::uint32_t ref) {
        const std::uint32_t first = WideBvh::leafFirst(ref), count = WideBvh::leafCount(ref);
        for (std::uint32_t k = 0; k < count; ++k)
            leafOf[first + k] = first << 3 | (count - 1);
    };
    if (!tree.empty() && WideBvh::isLeaf(tree.rootRef()))
        mark(tree.rootRef());
    // Each leaf hangs from one node: the parts take the leaves of their nodes (a node holds
    // about 17 triangles).
    forParts(tree.nodeCount(), 6000, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            for (std::uint32_t ref : tree.nodes()[i].child)
                if (ref != WideBvh::kEmpty && WideBvh::isLeaf(ref))
                    mark(ref);
    });
    // Every slot is written below: no need to clear the components first.
    data.components.reset(new double[9 * slots + MeshData::kPad]);
    adviseHugePages(data.components.get(), (9 * slots + MeshData::kPad) * sizeof(double));
    std::fill_n(data.components.get() + 9 * slots, MeshData::kPad, 0.0);
    data.componentCount = 9 * slots + MeshData::kPad;
    // The slots in order, so that the components are written front to back; the triangles are
    // read in the tree's order, scattered over the mesh, so their indices and vertices are
    // fetched a few slots ahead. A slot writes only its own components: parts may share a leaf.
    forParts(slots, 100000, [&](std::size_t, std::size_t begin, std::size_t end) {
        constexpr std::size_t kAhead = 16;
        for (std::size_t slot = begin; slot < end; ++slot) {
            if (slot + kAhead < end)
                prefetch(&mesh.indices[3 * std::size_t(order[slot + kAhead])]);
            if (slot + kAhead / 2 < end) {
                const std::uint32_t* corner =
                    &mesh.indices[3 * std::size_t(order[slot + kAhead / 2])];
                prefetch(&mesh.vertices[corner[0]]);
                prefetch(&mesh.vertices[corner[1]]);
                prefetch(&mesh.vertices[corner[2]]);
            }
            const std::uint32_t first = leafOf[slot] >> 3, count = (leafOf[slot] & 7u) + 1;
            const std::size_t lane = slot - first;
            double* base = data.components.get() + 9 * std::size_t(first);
            const TriangleVertices tv = verticesOf(mesh, order[slot]);
            for (std::size_t v = 0; v < 3; ++v)
                for (std::size_t k = 0; k < 3; ++k)
                    base[(3 * v + k) * count + lane] = tv.v[v][int(k)];
        }
    });
}

TriangleMeshAccel::TriangleMeshAccel(const Mesh& mesh, bool avx2) : avx2_(avx2) {
    data_.closed = mesh.closed;
    const std::size_t n = mesh.triangleCount();
    // The extent of the mesh in double: a float box of a mesh beyond float's range is infinite.
    Vec3 meshLo{INFINITY, INFINITY, INFINITY}, meshHi{-INFINITY, -INFINITY, -INFINITY};
    std::vector<std::uint32_t> copies, order, leafOf;
    prepare(mesh, copies, data_, order, leafOf, meshLo, meshHi);
    findCopies(data_, order, leafOf, n, copies);
    if (!copies.empty()) {
        // Again over one triangle of each pile of copies.
        data_ = MeshData();
        data_.closed = mesh.closed;
        prepare(mesh, copies, data_, order, leafOf, meshLo, meshHi);
        data_.copies.resize(order.size());
        for (std::size_t slot = 0; slot < order.size(); ++slot)
            data_.copies[slot] = copies[order[slot]];
    }
    if (n > 0) {
        data_.centre = 0.5 * meshLo + 0.5 * meshHi;
        data_.halfCentre = 0.5 * data_.centre;
        data_.radius = safeLength(0.5 * meshHi - 0.5 * meshLo);
    }
}

} // namespace

std::shared_ptr<const MeshAccel> MeshAccel::build(const Mesh& mesh, Kernels kernels) {
    const bool avx2 = kernels == Kernels::Best && avx2Usable();
    return std::make_shared<TriangleMeshAccel>(mesh, avx2);
}

} // namespace OSTREL::detail
