// CSG trees as people model them (cad_trees.h), shot along the axes, in face planes and through
// edges: every interval is checked against the independent point classification at points that
// lie clear of every surface, and every entry normal against the classification on either side.
#include "cad_trees.h"
#include "point_classification.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace OSTREL::detail::testing {
namespace {

// Points are checked only when they lie farther than about this from the surface of every
// primitive of the tree (see surfacesNear); boundaries are sampled at a few times it.
constexpr double kTolerance = 1e-6;

// The number of primitives of the tree whose surface passes within about r of p: those whose
// own inside test differs between p and the 14 points around it (the axis neighbours at r and
// the corners of the cube of half-side r / sqrt 3; a surface within r / sqrt 3 separates some of
// them). The points are taken down the tree through the member matrices, as the classification
// takes one.
int surfacesNear(const Scene& scene, std::uint32_t index, const Vec3 (&points)[15]) {
    const Object& o = scene.objects[index];
    if (o.kind() != Kind::Group) {
        bool in = insidePrimitive(o, points[0]);
        for (const Vec3& q : points)
            if (insidePrimitive(o, q) != in)
                return 1;
        return 0;
    }
    int n = 0;
    for (const Member& m : o.members) {
        Affine childFromParent = m.parentFromChild.inverse();
        Vec3 mapped[15];
        for (int k = 0; k < 15; ++k)
            mapped[k] = childFromParent.applyPoint(points[k]);
        n += surfacesNear(scene, m.child, mapped);
    }
    return n;
}
int surfacesNear(const Scene& scene, std::uint32_t root, Vec3 p, double r) {
    Vec3 points[15];
    points[0] = p;
    int k = 1;
    for (int a = 0; a < 3; ++a)
        for (double s : {-r, r}) {
            points[k] = p;
            points[k++][a] += s;
        }
    const double c = r / std::sqrt(3.0);
    for (int corner = 0; corner < 8; ++corner)
        points[k++] = p + Vec3{(corner & 1) ? c : -c, (corner & 2) ? c : -c, (corner & 4) ? c : -c};
    return surfacesNear(scene, root, points);
}

// The classification of p, 1 inside or -1 outside, when p lies clear of every surface; else 0.
int clearOf(const Scene& scene, std::uint32_t root, Vec3 p) {
    if (surfacesNear(scene, root, p, kTolerance) != 0)
        return 0;
    return inside(scene, root, p) ? 1 : -1;
}

struct Tally {
    int rays = 0, intervals = 0, checked = 0, normals = 0, mismatches = 0;
};

// Checks one ray's intervals (unit direction) against the classification; reports failures.
void checkRay(const Scene& scene, std::uint32_t root, const Selection& sel, Vec3 origin, Vec3 dir,
              const std::string& what, Tally& tally) {
    ++tally.rays;
    auto hits = shoot(sel, origin, dir);
    const double reach = 6 * CadTreeMaker::kReach; // beyond every bounded part
    auto check = [&](double t, bool want) {
        if (!(t >= 0.0)) // the shot reports nothing behind the origin
            return;
        int c = clearOf(scene, root, origin + t * dir);
        if (c == 0)
            return;
        ++tally.checked;
        if ((c > 0) != want && ++tally.mismatches <= 20)
            ADD_FAILURE() << what << ": at t " << t << " the classification says "
                          << (c > 0 ? "inside" : "outside") << ", the shot "
                          << (want ? "inside" : "outside") << " (" << hits.size() << " intervals)";
    };
    const double nearEnd[] = {4 * kTolerance, 1e-4, 1e-2};
    // Samples of a stretch between two reported ends, none within kTolerance of either: two
    // flush parts of a union, placed by different matrices, meet with a gap or an overlap of
    // rounding, which no point clear of the union's surface can tell.
    auto sample = [&](double from, double to, bool want) {
        std::vector<double> ts;
        for (double e : nearEnd) {
            ts.push_back(from + e);
            ts.push_back(to - e);
        }
        double a = std::max(from, 0.0), z = to < INFINITY ? to : a + reach;
        for (int k = 1; k < 10; ++k)
            ts.push_back(a + (z - a) * k / 10.0);
        for (double t : ts)
            if (std::isfinite(t) && t - from > kTolerance && to - t > kTolerance)
                check(t, want);
    };
    // Every bounded part lies within reach; only a half-space can be crossed beyond it, and
    // this far only by a line within 1e-5 of its plane, which the rays drawn here hardly ever
    // are in exact arithmetic. A crossing this far is a rounding residue taken for a direction.
    const double far = 1e6;
    for (const RecordedHit& h : hits)
        for (double t : {h.tIn, h.tOut})
            if (std::isfinite(t) && t > far && ++tally.mismatches <= 20)
                ADD_FAILURE() << what << ": a surface crossed at t " << t;
    double previous = 0.0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const RecordedHit& h = hits[i];
        ++tally.intervals;
        ASSERT_LE(previous, h.tIn) << what;
        ASSERT_LE(h.tIn, h.tOut) << what;
        sample(i == 0 ? -INFINITY : previous, h.tIn, false);
        sample(h.tIn, h.tOut, true);
        previous = h.tOut;
        // The entry normal: outside just along it, inside just against it. Checked where one
        // primitive's surface alone passes near the entry and is smooth there: four points a
        // little way out in the plane normal to it still lie on a surface, which they do not
        // at an edge, a rim, an apex or a vertex, where either face's normal is right.
        if (h.tIn > 0.0 && std::isfinite(h.tIn)) {
            EXPECT_NEAR(length(h.nIn), 1.0, 1e-9) << what;
            EXPECT_LE(dot(h.nIn, dir), 1e-9) << what << ": entry normal along the ray";
            Vec3 p = origin + h.tIn * dir, u, v;
            Vec3 helper = std::fabs(h.nIn.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
            u = normalized(cross(helper, h.nIn));
            v = cross(h.nIn, u);
            bool smooth = surfacesNear(scene, root, p, 64 * kTolerance) == 1;
            for (Vec3 w : {u, -1.0 * u, v, -1.0 * v})
                smooth =
                    smooth && surfacesNear(scene, root, p + 64 * kTolerance * w, kTolerance) != 0;
            int out = smooth ? (inside(scene, root, p + 8 * kTolerance * h.nIn) ? 1 : -1) : 0;
            int in = smooth ? (inside(scene, root, p - 8 * kTolerance * h.nIn) ? 1 : -1) : 0;
            if (out != 0 && in != 0) {
                ++tally.normals;
                if ((out > 0 || in < 0) && ++tally.mismatches <= 20)
                    ADD_FAILURE() << what << ": entry normal " << h.nIn.x << ", " << h.nIn.y << ", "
                                  << h.nIn.z << " at t " << h.tIn << " is not the surface's";
            }
        }
    }
    if (previous < reach)
        sample(hits.empty() ? -INFINITY : previous, INFINITY, false);
    auto nearest = shoot(sel, origin, dir, ConstDatabase::NearestOnly);
    ASSERT_EQ(nearest.size(), hits.empty() ? 0u : 1u) << what;
    if (!hits.empty()) {
        EXPECT_EQ(nearest[0].tIn, hits[0].tIn) << what;
        EXPECT_EQ(nearest[0].tOut, hits[0].tOut) << what;
    }
}

TEST(CadProperty, ModelledTreesAgreeWithPointClassification) {
    Tally tally;
    for (unsigned seed = 1; seed <= 1000 && tally.mismatches <= 20; ++seed) {
        CadTreeMaker maker(seed);
        std::uint32_t root = maker.tree(3);
        Selection sel(maker.b.scene, maker.b.meshes, {root});
        for (int r = 0; r < 40; ++r) {
            Vec3 origin, dir;
            maker.ray(origin, dir);
            char what[160];
            std::snprintf(what, sizeof what,
                          "seed %u ray %d from %.17g, %.17g, %.17g along %g, %g, %g", seed, r,
                          origin.x, origin.y, origin.z, dir.x, dir.y, dir.z);
            checkRay(maker.b.scene, root, sel, origin, dir, what, tally);
        }
    }
    EXPECT_EQ(tally.mismatches, 0);
    // The checks must have bitten: most samples lie clear of every surface.
    EXPECT_GT(tally.checked, 100000);
    EXPECT_GT(tally.normals, 1000);
    std::printf("%d rays, %d intervals, %d points and %d entry normals checked, %d mismatches\n",
                tally.rays, tally.intervals, tally.checked, tally.normals, tally.mismatches);
}

} // namespace
} // namespace OSTREL::detail::testing
