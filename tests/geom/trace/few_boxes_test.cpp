// The box test of a set of few members against the scalar slab test, box by box, on both widths.
#include "few_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

namespace OSTREL::detail {
namespace {

// Planes in the layout the test reads: box j's side s of axis a at [(2 a + s) * stride + j].
std::vector<double> planesOf(const std::vector<BvhBox>& boxes, std::size_t stride) {
    std::vector<double> planes(6 * stride);
    for (std::size_t j = 0; j < stride; ++j) {
        const BvhBox box = j < boxes.size() ? boxes[j] : BvhBox{};
        for (int a = 0; a < 3; ++a) {
            planes[std::size_t(2 * a) * stride + j] = box.lo[a];
            planes[std::size_t(2 * a + 1) * stride + j] = box.hi[a];
        }
    }
    return planes;
}

std::uint64_t scalarEntered(const std::vector<BvhBox>& boxes, std::size_t stride,
                            const BvhRay& ray) {
    std::uint64_t met = 0;
    for (std::size_t j = 0; j < stride; ++j) {
        const BvhBox box = j < boxes.size() ? boxes[j] : BvhBox{};
        double t;
        met |= std::uint64_t(ray.hits(box, -INFINITY, INFINITY, t)) << j;
    }
    return (met & 1u) != 0 ? met : 0;
}

// Coordinates that rays start on and boxes end on exactly, so that slabs a ray runs along
// have the ray's origin on a plane (a NaN distance), and the extremes of float.
double pick(std::mt19937& rng) {
    static const double values[] = {-3, -1, -0.0, 0, 0.5, 1, 2, 1e30, -1e30, INFINITY, -INFINITY};
    std::uniform_int_distribution<int> which(0, 2 * int(std::size(values)) - 1);
    const int k = which(rng);
    if (k < int(std::size(values)))
        return values[k];
    return std::uniform_real_distribution<double>(-4, 4)(rng);
}

BvhBox randomBox(std::mt19937& rng) {
    BvhBox box;
    for (int a = 0; a < 3; ++a) {
        double lo = pick(rng), hi = pick(rng);
        // Mostly ordered, some flat, a few inverted (empty).
        if (lo > hi && std::uniform_int_distribution<int>(0, 9)(rng) != 0)
            std::swap(lo, hi);
        box.lo[a] = float(lo);
        box.hi[a] = float(hi);
    }
    return box;
}

TEST(FewBoxes, EveryBoxAsTheSlabTestDecides) {
    std::mt19937 rng(2027);
    const bool wide = fewBoxesWideUsable();
    if (!wide)
        std::printf("note: no AVX here; the four-wide test is not run\n");
    int entered = 0, missedBounds = 0;
    // 3 boxes and a pad; 33 boxes (the most a set of few members keeps); a full 64.
    for (std::size_t count : {3u, 8u, 33u, 64u}) {
        const std::size_t stride = (count + 3) / 4 * 4;
        for (int scene = 0; scene < 60; ++scene) {
            std::vector<BvhBox> boxes(count);
            for (BvhBox& b : boxes)
                b = randomBox(rng);
            // Bounds that every line enters, or a box some lines miss.
            if (scene % 2 == 0)
                boxes[0] = BvhBox::fromDouble({-INFINITY, -INFINITY, -INFINITY},
                                              {INFINITY, INFINITY, INFINITY});
            const std::vector<double> planes = planesOf(boxes, stride);
            for (int r = 0; r < 200; ++r) {
                Vec3 o{pick(rng), pick(rng), pick(rng)};
                Vec3 d{pick(rng), pick(rng), pick(rng)};
                for (int a = 0; a < 3; ++a) {
                    if (!std::isfinite(o[a]))
                        o[a] = 0.5;
                    if (!std::isfinite(d[a]) || std::fabs(d[a]) > 4)
                        d[a] = std::copysign(0.0, d[a]); // a slab the ray runs along
                }
                if (d.x == 0 && d.y == 0 && d.z == 0)
                    d.x = -1;
                const BvhRay ray(o, d);
                const std::uint64_t expected = scalarEntered(boxes, stride, ray);
                SCOPED_TRACE(testing::Message() << count << " boxes, scene " << scene << ", ray ("
                                                << o.x << ", " << o.y << ", " << o.z << ") along ("
                                                << d.x << ", " << d.y << ", " << d.z << ")");
                ASSERT_EQ(fewBoxesEntered(planes.data(), stride, ray), expected);
                if (wide) {
                    ASSERT_EQ(fewBoxesEnteredWide(planes.data(), stride, ray), expected);
                }
                entered += __builtin_popcountll(expected);
                missedBounds += expected == 0;
            }
        }
    }
    // The cases reach both answers: boxes entered, and bounds missed.
    EXPECT_GT(entered, 10000);
    EXPECT_GT(missedBounds, 1000);
}

// A box beyond the 32nd is reported in its own bit, not folded onto the first ones.
TEST(FewBoxes, BoxesPastTheThirtySecond) {
    std::vector<BvhBox> boxes(34);
    const BvhBox far = BvhBox::fromDouble({100, 100, 100}, {101, 101, 101});
    for (BvhBox& b : boxes)
        b = far;
    boxes[0] = BvhBox::fromDouble({-1, -1, -1}, {200, 200, 200});
    boxes[32] = BvhBox::fromDouble({-1, -1, -1}, {1, 1, 1});
    const std::vector<double> planes = planesOf(boxes, 36);
    const BvhRay ray({0, 0, -5}, {0, 0, 1});
    const std::uint64_t expected = (std::uint64_t(1) << 32) | 1u;
    EXPECT_EQ(fewBoxesEntered(planes.data(), 36, ray), expected);
    if (fewBoxesWideUsable()) {
        EXPECT_EQ(fewBoxesEnteredWide(planes.data(), 36, ray), expected);
    }
}

} // namespace
} // namespace OSTREL::detail
