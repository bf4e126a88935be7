// Heap allocations during ray shots: once a selection is made and one ray has been shot, shots at
// ordinary scenes (a closed mesh, primitives under booleans, unions of many members) run on stack
// buffers alone, whatever the callback reads: every nearest-hit shot, and every shot for all
// intervals whose list stays short. A long list may spill to the heap, a few times per ray.
//
// The program replaces operator new and delete and glibc's malloc family, and counts the calls
// made while a shot is armed. To see where an allocation comes from, run the test under gdb with
// a breakpoint on allocationWhileArmed.
#include "interval.h"
#include "load_test_db.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

std::atomic<bool> armed{false};
std::atomic<std::size_t> allocations{0};

} // namespace

// Kept out of line, so that a debugger can stop on it.
extern "C" __attribute__((noinline)) void allocationWhileArmed() {
    allocations.fetch_add(1, std::memory_order_relaxed);
    asm volatile("" ::: "memory");
}

namespace {

inline void noteAllocation() {
    if (armed.load(std::memory_order_relaxed))
        allocationWhileArmed();
}

} // namespace

// glibc's own allocator under the names it exports for this purpose.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    noteAllocation();
    return __libc_realloc(p, size);
}
void free(void* p) {
    __libc_free(p);
}
}

namespace {

void* allocate(std::size_t size) {
    noteAllocation();
    void* p = __libc_malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    void* p = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    noteAllocation();
    return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    noteAllocation();
    return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    __libc_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    __libc_free(p);
}

namespace {

using OSTREL::ConstDatabase;
using OSTREL::Ray3D;
using OSTREL::Vector3D;

// Counts the allocations made in its lifetime.
class ArmedRegion {
public:
    ArmedRegion() {
        allocations.store(0);
        armed.store(true);
    }
    ~ArmedRegion() { armed.store(false); }
    ArmedRegion(const ArmedRegion&) = delete;
    ArmedRegion& operator=(const ArmedRegion&) = delete;

    std::size_t count() const { return allocations.load(); }
};

// Pointers written here cannot be optimised away with the allocation that made them.
void* volatile sink = nullptr;

// What the callback reads of each hit.
enum class Reads { Viewer, Everything };

class ReadingCallback final : public ConstDatabase::HitCallback {
public:
    explicit ReadingCallback(Reads reads) : reads_(reads) {}

    bool operator()(const ConstDatabase::Hit& hit) override {
        ++hits;
        // What the viewer's shading reads.
        Vector3D n = hit.EntryNormal();
        checksum += n.x + n.y + n.z;
        if (hit.ColorAvailable())
            checksum += hit.RedValue() + hit.GreenValue() + hit.BlueValue();
        if (reads_ == Reads::Everything) {
            // The rest of the interface; the exit is found lazily, when first asked for.
            checksum += hit.DistanceIn() + hit.DistanceOut();
            Vector3D in = hit.PointIn(), out = hit.PointOut(), exit = hit.ExitNormal();
            checksum += in.x + in.y + in.z + out.x + out.y + out.z + exit.x + exit.y + exit.z;
            const char* name = hit.ObjectName();
            checksum += name != nullptr ? name[0] : 0;
        }
        return true;
    }

    std::size_t hits = 0;
    double checksum = 0.0;

private:
    Reads reads_;
};

// A lattice of 12 x 12 cells in the y-z plane, each a cube cut by a ball (subtract) or rounded
// by one (intersect): a union of many members of two leaves each.
std::string latticePath() {
    static ostrel_test::TempDir dir;
    static const std::string path = [] {
        std::string file = dir.file("lattice.g");
        namespace fmt = OSTREL::format;
        fmt::Writer w = fmt::Writer::create(file);
        w.addGroup("lattice");
        auto y = [](int i) { return (i % 12) * 10 - 55.0; };
        auto z = [](int i) { return (i / 12) * 10 - 55.0; };
        for (int i = 0; i < 144; ++i)
            w.addPrimitive("cube " + std::to_string(i),
                           fmt::Box{{-4, y(i) - 4, z(i) - 4}, {4, y(i) + 4, z(i) + 4}}, "#4080c0");
        for (int i = 0; i < 144; ++i)
            w.addPrimitive("ball " + std::to_string(i),
                           fmt::Sphere{{i % 2 * -4.0 + 4, y(i), z(i)}, (i % 2 + 3) * 1.5});
        for (int i = 0; i < 144; ++i) {
            const std::string cell = "cell " + std::to_string(i);
            w.addGroup(cell);
            w.addMember(cell, fmt::Op::Union, "cube " + std::to_string(i));
            w.addMember(cell, i % 2 == 0 ? fmt::Op::Subtract : fmt::Op::Intersect,
                        "ball " + std::to_string(i));
        }
        for (int i = 0; i < 144; ++i)
            w.addMember("lattice", fmt::Op::Union, "cell " + std::to_string(i));
        w.commit();
        return file;
    }();
    return path;
}

// Shots for every interval whose list has at most this many intervals stay on the stack: half the
// inline buffer, since a boolean fold writes its result after its two operands.
template <typename>
struct InlineCapacity;
template <typename T, std::size_t N>
struct InlineCapacity<OSTREL::detail::SmallVector<T, N>> {
    static constexpr std::size_t value = N;
};
constexpr std::size_t kShortList = InlineCapacity<OSTREL::detail::IntervalList>::value / 2;

// The most allocations a shot reporting `intervals` intervals may make: the working lists grow
// geometrically, so a few per ray, not one per interval.
std::size_t growthBound(std::size_t intervals) {
    return 2 + 2 * static_cast<std::size_t>(std::ceil(std::log2(double(intervals))));
}

struct SceneCase {
    const char* label;
    const char* file; // under the build's examples or fixtures; null for the lattice
    std::vector<const char*> selection;
};

void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << c.label;
}

std::string pathOf(const SceneCase& c) {
    if (c.file == nullptr)
        return latticePath();
    std::string file = c.file;
    if (file.rfind("fixtures/", 0) == 0)
        return std::string(OSTREL_FIXTURE_DIR) + file.substr(8);
    return std::string(OSTREL_EXAMPLE_DIR) + "/" + file;
}

// A grid of parallel rays along -x over the box, and rays from random points around it towards
// random points inside it (fixed seed).
std::vector<Ray3D> raysOver(Vector3D lo, Vector3D hi) {
    std::vector<Ray3D> rays;
    const int side = 48;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            double y = lo.y + (hi.y - lo.y) * (i + 0.5) / side;
            double z = lo.z + (hi.z - lo.z) * (j + 0.5) / side;
            rays.push_back({{hi.x + 10.0, y, z}, {-1, 0, 0}});
        }
    Vector3D c((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
    double radius = 1.5 *
                    std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) +
                              (hi.z - lo.z) * (hi.z - lo.z)) /
                    2;
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> gauss;
    for (int k = 0; k < 1500; ++k) {
        Vector3D d(gauss(random), gauss(random), gauss(random));
        double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        Vector3D from(c.x + radius * d.x / len, c.y + radius * d.y / len, c.z + radius * d.z / len);
        Vector3D to(lo.x + (hi.x - lo.x) * unit(random), lo.y + (hi.y - lo.y) * unit(random),
                    lo.z + (hi.z - lo.z) * unit(random));
        rays.push_back({from, {to.x - from.x, to.y - from.y, to.z - from.z}});
    }
    return rays;
}

class ShotAllocations : public ::testing::TestWithParam<SceneCase> {};

TEST_P(ShotAllocations, NoHeapAllocationPerRay) {
    const SceneCase& scene = GetParam();
    ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(pathOf(scene).c_str())) << db.LastError();
    for (const char* name : scene.selection)
        db.Select(name);
    Vector3D lo = db.BoundingBoxMinima(), hi = db.BoundingBoxMaxima();
    ASSERT_TRUE(std::isfinite(lo.x) && std::isfinite(hi.x)) << "nothing selected";
    const std::vector<Ray3D> rays = raysOver(lo, hi);

    const Ray3D warmUp{{hi.x + 10.0, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}, {-1, 0, 0}};
    for (int flags : {0, ConstDatabase::NearestOnly})
        for (Reads reads : {Reads::Viewer, Reads::Everything}) {
            ReadingCallback warm(reads);
            db.ShootRay(warmUp, warm, flags);

            struct Tally {
                std::size_t rays = 0, allocations = 0, overBound = 0;
            } shortLists, longLists;
            ReadingCallback callback(reads);
            {
                ArmedRegion region;
                for (const Ray3D& ray : rays) {
                    std::size_t before = region.count(), hitsBefore = callback.hits;
                    db.ShootRay(ray, callback, flags);
                    std::size_t made = region.count() - before;
                    std::size_t intervals = callback.hits - hitsBefore;
                    Tally& tally = intervals <= kShortList ? shortLists : longLists;
                    ++tally.rays;
                    tally.allocations += made;
                    if (made > growthBound(intervals))
                        ++tally.overBound;
                }
            }
            const char* what = reads == Reads::Viewer ? "the viewer's reads" : "every accessor";
            std::cout << "[ counted  ] flags " << flags << ", " << what << ": " << shortLists.rays
                      << " rays of at most " << kShortList << " intervals made "
                      << shortLists.allocations << " allocations; " << longLists.rays
                      << " longer made " << longLists.allocations << "\n";
            // A nearest-hit shot reports one interval at most: every one of them is covered here.
            EXPECT_EQ(shortLists.allocations, 0u)
                << shortLists.rays << " rays with flags " << flags << " and " << what;
            EXPECT_EQ(longLists.overBound, 0u)
                << "of " << longLists.rays << " rays with long lists, flags " << flags << " and "
                << what << " (" << longLists.allocations << " allocations in all)";
            // Most rays must be short, and must meet the scene, or the counts say little.
            EXPECT_GE(shortLists.rays, rays.size() * 9 / 10) << "flags " << flags << ", " << what;
            EXPECT_GT(callback.hits, rays.size() / 10) << "flags " << flags << ", " << what;
            sink = &callback.checksum;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, ShotAllocations,
    ::testing::Values(SceneCase{"ClosedMesh", "showcase.g", {"gem"}},
                      SceneCase{"MeshUnderAMatrix", "showcase.g", {"gem close-up"}},
                      SceneCase{"Intersect", "showcase.g", {"plinth"}},
                      SceneCase{"Subtract", "drilled_block.g", {"drilled block"}},
                      SceneCase{"EveryKindWithBooleans", "showcase.g", {"showcase"}},
                      SceneCase{"TwoSelections", "showcase.g", {"drilled block", "gem"}},
                      SceneCase{"UnionOfCsgCells", "csg_grid.g", {"grid"}},
                      SceneCase{"LatticeOfCsgCells", nullptr, {"lattice"}},
                      SceneCase{
                          "UnionOfTwentyThousandSpheres", "fixtures/viewer_crowd.g", {"crowd"}}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.label); });

// The counter sees what it must: allocations of the test's own and the library's, through new and
// through malloc.
TEST(ShotAllocationCounter, CountsAllocations) {
    ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(OSTREL_EXAMPLE_DIR "/csg_grid.g")) << db.LastError();
    {
        ArmedRegion region;
        int* p = new int(7);
        sink = p;
        delete p;
        EXPECT_EQ(region.count(), 1u);
    }
    {
        ArmedRegion region;
        void* p = std::malloc(24);
        sink = p;
        std::free(p);
        EXPECT_EQ(region.count(), 1u);
    }
    {
        ArmedRegion region;
        std::vector<std::string> names = db.ObjectNames();
        EXPECT_GE(region.count(), 1u);
        sink = names.data();
    }
}

} // namespace
