// Seeded random CSG trees of every kind under random matrices: every interval a shot reports is
// checked against a point classification of the same tree, written independently of the
// interval code, at points sampled along the ray.
#include "mesh_test_shapes.h"
#include "point_classification.h"
#include "trace_scene_test.h"

#include <gtest/gtest.h>

#include <random>

namespace OSTREL::detail::testing {
namespace {

// Builds a random CSG scene in a SceneBuilder and then supplies the random numbers for the rays
// shot at it, all from one engine. Each draw moves the engine on, so adding, removing or
// reordering a draw changes what every later seed-based choice yields. The tree functions return
// the index of the object they made, for use as a root or as a member of a larger group.
class TreeMaker {
public:
    explicit TreeMaker(unsigned seed) : rng_(seed) {
        // These two must be the first meshes added: primitive() refers to them by the indices 0
        // and 1.
        b.mesh("cubeMesh", cubeMesh(1));
        b.mesh("octaMesh", octahedronMesh(1));
    }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }
    // The result runs from 0 to n - 1, so n must be at least 1; pick(n) == 0 is a one in n chance.
    int pick(int n) { return std::uniform_int_distribution<>(0, n - 1)(rng_); }
    Vec3 vec(double lo, double hi) { return {uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}; }

    Affine matrix() {
        Affine m = translate(vec(-1.5, 1.5)) * rotate(vec(-1, 1), uniform(0, 360));
        if (pick(2) == 0) {
            // Factors stay well away from zero, so the matrix can be inverted. One matrix in two
            // is scaled and one in five of those mirrored, a tenth in all.
            Vec3 s = vec(0.5, 1.8);
            if (pick(5) == 0)
                s.x = -s.x; // a mirror
            m = m * scale(s);
        }
        return m;
    }

    std::uint32_t primitive() {
        // The counter is shared by primitives, groups and wide unions, which keeps names distinct
        // within one scene.
        std::string name = "p" + std::to_string(counter_++);
        std::uint32_t o = 0;
        switch (pick(9)) {
        case 0:
            o = b.sphere(name, vec(-0.5, 0.5), uniform(0.3, 1.5));
            break;
        case 1:
            o = b.ellipsoid(name, vec(-0.5, 0.5), vec(0.3, 1.5));
            break;
        case 2: {
            // hi is lo plus at least 0.3 on each axis, so a box is never inverted or flat.
            Vec3 lo = vec(-1.5, 0), hi = lo + vec(0.3, 2);
            o = b.box(name, lo, hi);
            break;
        }
        case 3:
            o = b.cylinder(name, vec(-1, 1), vec(-2, 2), uniform(0.2, 1));
            break;
        case 4:
            // One cone in three gets a radius of exactly zero, a value the uniform draw would
            // practically never produce.
            o = b.cone(name, vec(-1, 1), vec(-2, 2), pick(3) == 0 ? 0.0 : uniform(0.1, 1),
                       uniform(0.0, 1));
            break;
        case 5: {
            double major = uniform(0.5, 1.5);
            // The second radius is a fraction of the first, at most 0.9 of it, so the tube never
            // reaches the centre and the ring keeps its hole.
            o = b.torus(name, vec(-0.5, 0.5), vec(-1, 1), major, uniform(0.1, 0.9) * major);
            break;
        }
        case 6:
            o = b.halfspace(name, vec(-1, 1), uniform(-0.5, 0.5));
            break;
        case 7:
        case 8:
            // Makes an object with a throwaway empty mesh, then points it at one of the two shared
            // meshes. The mesh list and the acceleration list run in parallel, so both must drop
            // their last entry or later indices would no longer match.
            o = b.mesh(name, PreparedMesh{});
            b.scene.meshes.pop_back();
            b.meshes.accel.pop_back();
            b.scene.objects[o].shape = MeshRef{std::uint32_t(pick(2))};
            break;
        }
        maybeColour(o);
        return o;
    }

    std::uint32_t tree(int depth) {
        // At depth 0 the recursion ends without drawing a number; above that, one subtree in three
        // is a single primitive.
        if (depth == 0 || pick(3) == 0)
            return primitive();
        bool wide = pick(6) == 0; // many unions: the BVH path
        int n = wide ? 9 + pick(5) : 2 + pick(3);
        std::vector<SceneBuilder::Part> parts;
        for (int i = 0; i < n; ++i) {
            CsgOp op = CsgOp::Union;
            // The first member is a union so that later operations have something to act on. In a
            // wide group the first nine are unions: with n = 11, members 0 to 8 are, and 9 and 10
            // may take any operation.
            if (i > 0 && (!wide || i >= 9))
                op = CsgOp(pick(3));
            std::uint32_t child = tree(depth - 1);
            if (pick(2) == 0)
                parts.push_back(SceneBuilder::part(op, child, matrix()));
            else
                parts.push_back(SceneBuilder::part(op, child));
        }
        std::uint32_t g = b.group("g" + std::to_string(counter_++), parts);
        maybeColour(g);
        return g;
    }

    // A union of many subtrees: the nearest-hit query then walks its BVH.
    std::uint32_t wideUnion() {
        std::vector<SceneBuilder::Part> parts;
        // Subtrees of depth 2 under this group nest as deeply as tree(3) can.
        for (int i = 0, n = 9 + pick(6); i < n; ++i)
            parts.push_back(SceneBuilder::part(CsgOp::Union, tree(2), matrix()));
        return b.group("u" + std::to_string(counter_++), parts);
    }

    void maybeColour(std::uint32_t o) {
        if (pick(3) == 0)
            b.colour(o, std::uint8_t(pick(256)), std::uint8_t(pick(256)), std::uint8_t(pick(256)));
    }

    SceneBuilder b;

private:
    std::mt19937 rng_;
    int counter_ = 0;
};

TEST(TraceProperty, RandomTreesAgreeWithPointClassification) {
    // Points within this distance (in t, directions of unit length) of a reported end are not
    // checked: that is where rounding may put the boundary on either side.
    const double tol = 1e-6;
    const double reach = 40.0; // beyond every bounded solid of the trees
    int trees = 0, rays = 0, intervals = 0, samples = 0, mismatches = 0;
    for (unsigned seed = 1; seed <= 1500; ++seed) {
        TreeMaker maker(seed);
        std::uint32_t root = seed % 4 == 0 ? maker.wideUnion() : maker.tree(3);
        const Scene& scene = maker.b.scene;
        Selection sel(scene, maker.b.meshes, {root});
        ++trees;
        for (int r = 0; r < 12; ++r) {
            Vec3 origin, dir;
            if (maker.pick(4) == 0) {
                origin = maker.vec(-2, 2); // often inside something
                dir = normalized(maker.vec(-1, 1));
            } else {
                // Starts on a sphere of radius 15 and aims at a point near the centre. Directions
                // have unit length, so t is a distance and tol and reach can be compared with it
                // directly.
                origin = 15.0 * normalized(maker.vec(-1, 1));
                dir = normalized(maker.vec(-1.5, 1.5) - origin);
            }
            if (maker.pick(5) == 0) {
                // Along an axis: the exact zero-component paths.
                int a = maker.pick(3);
                dir = Vec3{};
                dir[a] = maker.pick(2) ? 1.0 : -1.0;
            }
            ++rays;
            auto hits = shoot(sel, origin, dir);
            auto check = [&](double t, bool want) {
                ++samples;
                // A mismatch is a non-fatal failure, so the remaining samples still run until the
                // limit at the end of the ray loop.
                if (inside(scene, root, origin + t * dir) != want) {
                    ++mismatches;
                    ADD_FAILURE() << "seed " << seed << " ray " << r << " t " << t << " expected "
                                  << (want ? "inside" : "outside");
                }
            };
            // Samples just beyond the tolerance from each end catch misplaced boundaries; the
            // others spread over each interval and each gap.
            const double nearEnd[] = {4 * tol, 1e-4, 1e-2};
            auto sampleGap = [&](double from, double to, bool fromOrigin) {
                std::vector<double> ts;
                for (double e : nearEnd) {
                    ts.push_back(from + e);
                    ts.push_back(to - e);
                }
                for (int k = 1; k < 8; ++k)
                    ts.push_back(from + (to - from) * k / 8.0);
                // Short gaps make some candidates fall outside, and the filter drops them: between
                // 2 and 2.001, both 2.01 and 1.991 go. The first gap starts at the ray's origin,
                // which is no reported boundary, so points right next to it are kept, though never
                // any behind it.
                for (double t : ts)
                    if ((t - from > tol || fromOrigin) && t >= 0.0 && to - t > tol)
                        check(t, false);
            };
            double previousOut = 0.0;
            for (std::size_t i = 0; i < hits.size(); ++i) {
                const RecordedHit& h = hits[i];
                ++intervals;
                // Intervals must come sorted and may touch but not overlap. For the first one this
                // also demands that it does not begin behind the origin.
                ASSERT_LE(previousOut, h.tIn) << "seed " << seed;
                ASSERT_LE(h.tIn, h.tOut) << "seed " << seed;
                EXPECT_NEAR(length(h.nIn), 1.0, 1e-9) << "seed " << seed;
                // Both normals point out of the solid, so the entry normal faces the ray and the
                // exit normal follows it; the slack allows for grazing hits.
                EXPECT_LE(dot(h.nIn, dir), 1e-6) << "entry normal along the ray, seed " << seed;
                EXPECT_GE(dot(h.nOut, dir), -1e-6) << "exit normal against the ray, seed " << seed;
                sampleGap(previousOut, h.tIn, i == 0);
                // A half-space can make an interval endless, and sampling needs a finite end. If
                // the interval starts beyond reach, the filter below leaves no samples.
                double end = std::min(h.tOut, reach);
                std::vector<double> ts;
                for (double e : nearEnd) {
                    ts.push_back(h.tIn + e);
                    ts.push_back(end - e);
                }
                for (int k = 1; k < 6; ++k)
                    ts.push_back(h.tIn + (end - h.tIn) * k / 6.0);
                for (double t : ts)
                    if (t - h.tIn > tol && end - t > tol)
                        check(t, true);
                previousOut = h.tOut;
            }
            // previousOut holds the unclipped end, so an interval running past reach leaves no
            // tail to test. With no hits at all, the whole stretch from 0 to 40 must be outside.
            if (previousOut < reach)
                sampleGap(previousOut, reach, hits.empty());
            // The nearest-only query gives the first of the full list.
            auto nearest = shoot(sel, origin, dir, ConstDatabase::NearestOnly);
            ASSERT_EQ(nearest.size(), hits.empty() ? 0u : 1u) << "seed " << seed;
            if (!hits.empty()) {
                // Exact equality is intended here: both queries must arrive at the same doubles,
                // not merely close ones.
                EXPECT_EQ(nearest[0].tIn, hits[0].tIn) << "seed " << seed;
                EXPECT_EQ(nearest[0].tOut, hits[0].tOut) << "seed " << seed;
                EXPECT_EQ(nearest[0].name, hits[0].name) << "seed " << seed;
                EXPECT_EQ(nearest[0].hasColor, hits[0].hasColor) << "seed " << seed;
            }
            if (mismatches > 20)
                FAIL() << "too many mismatches";
        }
    }
    EXPECT_EQ(mismatches, 0);
    RecordProperty("intervals", intervals);
    std::printf("%d trees, %d rays, %d intervals, %d samples, %d mismatches\n", trees, rays,
                intervals, samples, mismatches);
}

// The same random trees, shot from far away and at every scale a file can reach (nested member
// matrices can multiply to 1e250): the nearest-hit query must agree with the first interval of
// the full shot. Trees get a huge solid beside them, or are scaled up as a whole.
TEST(TraceProperty, FarRaysAndExtremeScalesAgreeWithNearestOnly) {
    auto close = [](double a, double b) {
        // The equality test comes first because two equal infinities differ by NaN, which would
        // fail the comparison. The tolerance is relative above 1 and absolute below: 10 at 1e10,
        // 1e-9 at 0.5.
        return a == b || std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
    };
    const double distances[] = {1e6,  1e10,  1e15,  1e17,  1e20, 1e30,
                                1e60, 1e100, 1e200, 1e250, 1e290};
    int rays = 0, disagreements = 0;
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        TreeMaker maker(seed);
        std::uint32_t root = seed % 4 == 0 ? maker.wideUnion() : maker.tree(3);
        if (seed % 3 == 0) {
            // The sphere spans 0.9 to 1.1 times big along x, far from the centre where the tree is
            // built. Any of the three operations may join it, and a seed such as 6 is also zoomed
            // below.
            double big = std::pow(10.0, maker.uniform(5, 280));
            std::uint32_t huge = maker.b.sphere("huge", Vec3{big, 0, 0}, big * 0.1);
            root = maker.b.group("beside", {SceneBuilder::part(CsgOp::Union, root),
                                            SceneBuilder::part(CsgOp(maker.pick(3)), huge)});
        }
        double zoom = 1.0;
        if (seed % 5 == 1) {
            zoom = std::pow(10.0, maker.uniform(5, 250));
            root = maker.b.group(
                "zoomed", {SceneBuilder::part(CsgOp::Union, root, scale(Vec3{zoom, zoom, zoom}))});
        }
        Selection sel(maker.b.scene, maker.b.meshes, {root});
        for (double distance : distances) {
            for (int r = 0; r < 4; ++r) {
                Vec3 dir = normalized(maker.vec(-1, 1));
                if (maker.pick(3) == 0) {
                    dir = Vec3{};
                    dir[maker.pick(3)] = maker.pick(2) ? 1.0 : -1.0;
                }
                // A zoomed tree is viewed from 2 to 6 times its zoom and ignores the distance, so
                // the outer loop merely gives it more rays.
                double d =
                    zoom > 1.0 ? 2 * zoom * maker.uniform(1, 3) : distance * maker.uniform(1, 9);
                // Backs away from a point near the centre, so the ray heads for the tree. At 1e17
                // neighbouring doubles are 16 apart and that point's offset is lost to rounding,
                // except across an axis ray, where the zero components of dir preserve it.
                Vec3 origin = zoom * maker.vec(-1, 1) - d * dir;
                ++rays;
                auto hits = shoot(sel, origin, dir);
                auto nearest = shoot(sel, origin, dir, ConstDatabase::NearestOnly);
                bool agree = nearest.size() == (hits.empty() ? 0u : 1u);
                if (agree && !hits.empty())
                    agree =
                        close(nearest[0].tIn, hits[0].tIn) && close(nearest[0].tOut, hits[0].tOut);
                // Every disagreement is counted but only the first 20 are printed; the total is
                // what the final check tests.
                if (!agree && ++disagreements <= 20)
                    ADD_FAILURE() << "seed " << seed << ", ray from " << origin.x << ", "
                                  << origin.y << ", " << origin.z << " along " << dir.x << ", "
                                  << dir.y << ", " << dir.z << ": " << hits.size()
                                  << " intervals, nearest-only gave " << nearest.size();
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
    std::printf("%d rays, %d disagreements\n", rays, disagreements);
}

} // namespace
} // namespace OSTREL::detail::testing
