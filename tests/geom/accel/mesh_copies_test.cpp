// Copies of a triangle in one mesh (the same vertices in the same order) are crossed by every ray
// at the same t: the mesh keeps one of each pile, crossed as many times as the pile holds, so a
// mesh with every triangle repeated gives what the mesh gives once, bit for bit, and a pile of
// 30,000 copies is stored as one triangle.
#include "mesh_test_shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace OSTREL::detail {
namespace {

using testing::makeMesh;
using testing::PreparedMesh;
using testing::sameBits;

bool sameIntervals(const IntervalList& a, const IntervalList& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i].tIn, b[i].tIn) || !sameBits(a[i].tOut, b[i].tOut) ||
            !sameBits(a[i].nIn, b[i].nIn) || !sameBits(a[i].nOut, b[i].nOut))
            return false;
    return true;
}

// An open, bumpy 8 x 8 grid of quads over [0, 1]^2, and the same with its index list repeated
// `copies` times (each triangle `copies` times, the copies far apart in the list).
PreparedMesh grid(int copies) {
    std::vector<Vec3> v;
    for (int j = 0; j <= 8; ++j)
        for (int i = 0; i <= 8; ++i)
            v.push_back({i / 8.0, j / 8.0, 0.05 * std::sin(3.0 * i) * std::cos(2.0 * j)});
    std::vector<std::uint32_t> once;
    for (std::uint32_t j = 0; j < 8; ++j)
        for (std::uint32_t i = 0; i < 8; ++i) {
            const std::uint32_t a = 9 * j + i, b = a + 1, c = a + 10, d = a + 9;
            once.insert(once.end(), {a, b, c, a, c, d});
        }
    std::vector<std::uint32_t> idx;
    for (int k = 0; k < copies; ++k)
        idx.insert(idx.end(), once.begin(), once.end());
    return makeMesh(v, idx);
}

class MeshCopies : public ::testing::TestWithParam<int> {};

TEST_P(MeshCopies, RepeatedTrianglesGiveTheHitsOfOne) {
    const PreparedMesh once = grid(1), repeated = grid(GetParam());
    ASSERT_EQ(repeated.triangleCount(), once.triangleCount() * GetParam());
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-0.2, 1.2);
    int hits = 0;
    for (int r = 0; r < 4000; ++r) {
        // Oblique rays from below and above, some through grid vertices and edges.
        Vec3 o{u(rng), u(rng), r % 2 ? -1.0 : 1.0};
        if (r % 4 == 0)
            o = {std::floor(8 * o.x) / 8, std::floor(8 * o.y) / 8, o.z};
        const Vec3 d{0.2 * u(rng), 0.2 * u(rng), r % 2 ? 1.0 : -1.0};
        IntervalList a, b;
        once.accel->intervals(o, d, -INFINITY, INFINITY, a);
        repeated.accel->intervals(o, d, -INFINITY, INFINITY, b);
        EXPECT_TRUE(sameIntervals(a, b)) << "intervals, ray " << r;
        a.clear();
        b.clear();
        once.accel->nearest(o, d, 0.0, INFINITY, a);
        repeated.accel->nearest(o, d, 0.0, INFINITY, b);
        EXPECT_TRUE(sameIntervals(a, b)) << "nearest, ray " << r;
        hits += a.size() > 0;
    }
    EXPECT_GT(hits, 1000);
}

INSTANTIATE_TEST_SUITE_P(Copies, MeshCopies, ::testing::Values(2, 3, 4));

// k coincident cubes, each with vertices of its own: a closed mesh whose every crossing comes k
// times at one t. By crossing parity an even pile is a touch and an odd one a crossing, so two
// shells give no interval and three give the cube's.
PreparedMesh shells(int k) {
    const PreparedMesh cube = testing::cubeMesh(1.0);
    std::vector<Vec3> v;
    std::vector<std::uint32_t> idx;
    for (int s = 0; s < k; ++s) {
        const std::uint32_t base = static_cast<std::uint32_t>(v.size());
        v.insert(v.end(), cube.vertices.begin(), cube.vertices.end());
        for (std::uint32_t i : cube.indices)
            idx.push_back(base + i);
    }
    return makeMesh(v, idx);
}

TEST(MeshCopies, CoincidentShellsCountByParity) {
    const PreparedMesh one = shells(1), two = shells(2), three = shells(3);
    ASSERT_TRUE(one.closed && two.closed && three.closed);
    const Vec3 o{0.3, -0.2, -5}, d{0.1, 0.05, 1};
    IntervalList a, b, c;
    one.accel->intervals(o, d, -INFINITY, INFINITY, a);
    two.accel->intervals(o, d, -INFINITY, INFINITY, b);
    three.accel->intervals(o, d, -INFINITY, INFINITY, c);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(sameIntervals(a, c));
    b.clear();
    c.clear();
    two.accel->nearest(o, d, 0.0, INFINITY, b);
    three.accel->nearest(o, d, 0.0, INFINITY, c);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(sameIntervals(a, c));
}

// 300,000 copies are searched in parts on several threads, the pile reaching across every
// part's start.
class MeshCopiesPile : public ::testing::TestWithParam<int> {};

TEST_P(MeshCopiesPile, IsStoredAsOneTriangle) {
    const std::vector<Vec3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const PreparedMesh one = makeMesh(v, {0, 1, 2});
    std::vector<std::uint32_t> idx;
    for (int k = 0; k < GetParam(); ++k)
        idx.insert(idx.end(), {0, 1, 2});
    const PreparedMesh pile = makeMesh(v, idx);
    EXPECT_LT(pile.accel->memoryBytes(), one.accel->memoryBytes() + 64);
    // An open mesh reports each cluster of crossings once, whatever it holds.
    IntervalList out;
    pile.accel->nearest({0.25, 0.25, -1}, {0, 0, 1}, 0.0, INFINITY, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].tIn, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Piles, MeshCopiesPile, ::testing::Values(30000, 300000));

} // namespace
} // namespace OSTREL::detail
