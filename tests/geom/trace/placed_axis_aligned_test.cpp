// Rays along the axes and across parts placed by matrices whose products are axis-aligned in
// exact arithmetic but not in floating point: every kind must give the intervals of its
// axis-aligned placement: no phantom crossings far along the ray (half-spaces, at 1e16), and a
// rod's reference point keeps its digits (cylinders and cones).
#include "cad_trees.h"
#include "load_test_db.h"

#include <gtest/gtest.h>

#include <functional>

namespace OSTREL::detail::testing {
namespace {

struct Expected {
    double tIn, tOut;
};

// One part, a ray, and the intervals it must give.
struct KernelCase {
    const char* name;
    std::function<std::uint32_t(SceneBuilder&)> part;
    Vec3 through; // a point of the ray, which runs along `dir` from 10 before it
    Vec3 dir;
    std::vector<Expected> intervals;
};

// How the part is placed: a turn R applied above a member that applies R^-1 first, so that the
// product is the identity up to rounding.
struct Placement {
    const char* name;
    Affine turn;
};

// Test names and failure messages name the case and the placement.
void PrintTo(const KernelCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const Placement& p, std::ostream* os) {
    *os << p.name;
}

class ExactKernel : public ::testing::TestWithParam<std::tuple<KernelCase, Placement>> {
protected:
    // The part placed in its own frame through the placement's pair of turns.
    std::uint32_t placed(SceneBuilder& b, const KernelCase& c, const Placement& p) {
        b.mesh("cubeMesh", cubeMesh(1));
        std::uint32_t part = c.part(b);
        std::uint32_t inner =
            b.group("inner", {SceneBuilder::part(CsgOp::Union, part, p.turn.inverse())});
        return b.group("outer", {SceneBuilder::part(CsgOp::Union, inner, p.turn)});
    }
    void expectIntervals(const Selection& sel, Vec3 origin, Vec3 dir,
                         const std::vector<Expected>& want) {
        auto hits = shoot(sel, origin, dir);
        ASSERT_EQ(hits.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(hits[i].tIn, want[i].tIn, 1e-9) << "interval " << i;
            if (std::isinf(want[i].tOut))
                EXPECT_EQ(hits[i].tOut, want[i].tOut) << "interval " << i;
            else
                EXPECT_NEAR(hits[i].tOut, want[i].tOut, 1e-9) << "interval " << i;
        }
    }
};

TEST_P(ExactKernel, AxisRayGivesTheAxisAlignedIntervals) {
    const auto& [c, p] = GetParam();
    SceneBuilder b;
    std::uint32_t root = placed(b, c, p);
    Selection sel(b.scene, b.meshes, {root});
    expectIntervals(sel, c.through - 10.0 * c.dir, c.dir, c.intervals);
}

const double kHalf = std::sqrt(0.5);

const KernelCase kKernelCases[] = {
    {"Sphere",
     [](SceneBuilder& b) {
         return b.sphere("s", {0, 0, 0}, 1);
     },
     {0.5, 0.5, 0},
     {0, 0, 1},
     {{10 - kHalf, 10 + kHalf}}},
    {"Ellipsoid",
     [](SceneBuilder& b) {
         return b.ellipsoid("e", {0, 0, 0}, {2, 1, 0.5});
     },
     {0, 0.5, 0},
     {1, 0, 0},
     {{10 - std::sqrt(3.0), 10 + std::sqrt(3.0)}}},
    {"Box",
     [](SceneBuilder& b) {
         return b.box("b", {-1, -0.5, -0.25}, {1, 0.5, 0.25});
     },
     {0.5, 0, 0.125},
     {0, 1, 0},
     {{9.5, 10.5}}},
    {"CylinderAcrossTheRay",
     [](SceneBuilder& b) {
         return b.cylinder("c", {-1, 0, 0}, {2, 0, 0}, 0.5);
     },
     {0.25, 0.3, 0},
     {0, 0, 1},
     {{9.6, 10.4}}},
    {"CylinderBesideTheRay",
     [](SceneBuilder& b) {
         return b.cylinder("c", {-1, 0, 0}, {2, 0, 0}, 0.5);
     },
     {0.25, 0.6, 0},
     {0, 0, -1},
     {}},
    {"CylinderAlongTheRay",
     [](SceneBuilder& b) {
         return b.cylinder("c", {-1, 0, 0}, {2, 0, 0}, 0.5);
     },
     {0, 0.25, -0.25},
     {1, 0, 0},
     {{9, 11}}},
    {"ConeAcrossTheRay",
     [](SceneBuilder& b) {
         return b.cone("k", {0, 0, 0}, {0, 0, 2}, 1, 0);
     },
     {0, 0, 1},
     {1, 0, 0},
     {{9.5, 10.5}}},
    {"ConeThroughTheApex",
     [](SceneBuilder& b) {
         return b.cone("k", {0, 0, 0}, {0, 0, 2}, 1, 0);
     },
     {0, 0, 2.5},
     {0, 0, -1},
     {{10.5, 12.5}}},
    {"TorusInItsPlane",
     [](SceneBuilder& b) {
         return b.torus("t", {0, 0, 0}, {0, 0, 1}, 1, 0.25);
     },
     {0, 0, 0},
     {1, 0, 0},
     {{8.75, 9.25}, {10.75, 11.25}}},
    {"TorusAlongItsAxis",
     [](SceneBuilder& b) {
         return b.torus("t", {0, 0, 0}, {0, 0, 1}, 1, 0.25);
     },
     {1, 0, 0},
     {0, 0, 1},
     {{9.75, 10.25}}},
    {"HalfspaceParallelOutside",
     [](SceneBuilder& b) {
         return b.halfspace("h", {0, 0, 1}, 0.5);
     },
     {0, 0, 1},
     {1, 0, 0},
     {}},
    {"HalfspaceParallelInside",
     [](SceneBuilder& b) {
         return b.halfspace("h", {0, 0, 1}, 0.5);
     },
     {0, 0, 0},
     {1, 0, 0},
     {{0, INFINITY}}},
    {"HalfspaceCrossed",
     [](SceneBuilder& b) {
         return b.halfspace("h", {0, 0, 1}, 0.5);
     },
     {0, 0, 0},
     {0, 0, -1},
     {{9.5, INFINITY}}},
    {"Mesh",
     [](SceneBuilder& b) {
         Object o = SceneBuilder::named("m", Kind::Mesh);
         o.shape = MeshRef{0};
         return b.add(std::move(o));
     },
     {0.5, 0.5, 0},
     {0, 0, 1},
     {{9, 11}}},
};

const Placement kPlacements[] = {
    {"Identity", Affine::identity()},
    {"QuarterTurn", rotate({0, 0, 1}, 90)}, // cos 90 is not 0 in floating point
    {"TurnAboutY", rotate({0, 1, 0}, 30)},
    {"TurnAboutZ", rotate({0, 0, 1}, -73)},
    {"GenericTurn", rotate({0.3, -0.5, 0.8}, 111)},
    {"ScaledGenericTurn", rotate({1, 2, 3}, 47) * scale({2, 2, 2})},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ExactKernel,
                         ::testing::Combine(::testing::ValuesIn(kKernelCases),
                                            ::testing::ValuesIn(kPlacements)),
                         [](const ::testing::TestParamInfo<ExactKernel::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Parts with flush faces, each placed through its own matrices: a box turned and turned back
// beside, or on top of, one that is not. Their faces meet some ulps of t apart, and neither the
// intersection of neighbours (a face) nor the difference of equal boxes (nothing) may leave a
// sliver of that rounding for a shot to report.
class FlushFaces : public ::testing::TestWithParam<Placement> {
protected:
    std::uint32_t turnedBack(SceneBuilder& b, std::uint32_t part) {
        const Affine& turn = GetParam().turn;
        std::uint32_t inner = b.group("inner" + std::to_string(part),
                                      {SceneBuilder::part(CsgOp::Union, part, turn.inverse())});
        return b.group("outer" + std::to_string(part),
                       {SceneBuilder::part(CsgOp::Union, inner, turn)});
    }
    // Rays through points of the shared face at generic angles, and none may hit. Not at
    // grazing ones (under 6 degrees): the rounding gap between the faces, in t, is stretched by
    // the inverse of the angle's sine, without bound.
    void expectNoHits(const SceneBuilder& b, std::uint32_t root, Vec3 faceCentre, int faceAxis) {
        Selection sel(b.scene, b.meshes, {root});
        int hits = 0;
        for (int k = 0; k < 400; ++k) {
            Vec3 p = faceCentre;
            p[(faceAxis + 1) % 3] += 0.8 * std::sin(1.7 * k);
            p[(faceAxis + 2) % 3] += 0.8 * std::cos(2.3 * k);
            Vec3 d = normalized(Vec3{std::sin(0.37 * k + 1), std::cos(0.91 * k), 0.6});
            if (std::fabs(d[faceAxis]) < 0.1)
                continue;
            hits += int(shoot(sel, p - 30.0 * d, d).size());
        }
        EXPECT_EQ(hits, 0);
    }
};

TEST_P(FlushFaces, IntersectionOfNeighboursIsEmpty) {
    SceneBuilder b;
    std::uint32_t left = turnedBack(b, b.box("left", {-1, -1, -1}, {1, 1, 1}));
    std::uint32_t right = b.box("right", {1, -1, -1}, {3, 1, 1});
    std::uint32_t root = b.group("both", {SceneBuilder::part(CsgOp::Union, left),
                                          SceneBuilder::part(CsgOp::Intersect, right)});
    expectNoHits(b, root, {1, 0, 0}, 0);
}

TEST_P(FlushFaces, DifferenceOfEqualBoxesIsEmpty) {
    SceneBuilder b;
    std::uint32_t turned = turnedBack(b, b.box("turned", {-1, -1, -1}, {1, 1, 1}));
    std::uint32_t plain = b.box("plain", {-1, -1, -1}, {1, 1, 1});
    std::uint32_t root = b.group("none", {SceneBuilder::part(CsgOp::Union, turned),
                                          SceneBuilder::part(CsgOp::Subtract, plain)});
    expectNoHits(b, root, {0, 0, 1}, 2);
}

INSTANTIATE_TEST_SUITE_P(Placements, FlushFaces, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<Placement>& info) {
                             return std::string(info.param.name);
                         });

// A rod whose member matrix turns its axis exactly across rays along +z, every other entry
// generic: the ray 20.8 from the axis must miss, and a grid of rays over the rod must give
// the rod's chords.
class RodAcrossTheView : public ::testing::Test {
protected:
    std::unique_ptr<Selection> rod(double radius) {
        std::uint32_t c = b_.cylinder("rod", {0, 0, -31.25}, {0, 0, 62.5}, radius);
        std::uint32_t g = b_.group("placed", {SceneBuilder::part(CsgOp::Union, c, matrix_)});
        return std::make_unique<Selection>(b_.scene, b_.meshes, std::vector<std::uint32_t>{g});
    }
    Affine matrix_ = turnAcrossTheZAxis();
    SceneBuilder b_;
};

TEST_F(RodAcrossTheView, RayBesideTheRodMisses) {
    auto sel = rod(12.5);
    EXPECT_TRUE(
        shoot(*sel, {-0.96246250072534067, -24.611541089976598, -79.895636894270439}, {0, 0, 1})
            .empty());
}

TEST_F(RodAcrossTheView, GridOfRaysGivesTheChords) {
    const Vec3 axis = normalized(Vec3{0.8660254037844387, 0.49999999999999994, 0});
    for (double radius : {9.0, 10.0, 12.5, 20.0}) {
        auto sel = rod(radius);
        int wrong = 0;
        const int n = 400;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                Vec3 p{-30 + 60.0 * (i + 0.5) / n, -30 + 60.0 * (j + 0.5) / n, 0};
                double along = dot(p, axis), off = length(p - along * axis);
                if (std::fabs(off - radius) < 1e-6 || std::fabs(std::fabs(along) - 31.25) < 1e-6)
                    continue; // grazing a side or a cap
                auto hits = shoot(*sel, p - Vec3{0, 0, 80}, {0, 0, 1});
                bool want = off < radius && std::fabs(along) < 31.25;
                bool right = hits.size() == (want ? 1u : 0u);
                if (right && want) {
                    double half = std::sqrt(radius * radius - off * off);
                    right = std::fabs(hits[0].tIn - (80 - half)) < 1e-9 &&
                            std::fabs(hits[0].tOut - (80 + half)) < 1e-9;
                }
                wrong += right ? 0 : 1;
            }
        EXPECT_EQ(wrong, 0) << "radius " << radius;
    }
}

// The same rod from a file, through LoadFile, Select and ShootRay.
TEST_F(RodAcrossTheView, FromTheFileTheRayBesideTheRodMisses) {
    namespace fmt = OSTREL::format;
    ostrel_test::TempDir dir;
    {
        ostrel_test::TestDb db(dir.file("rod.g"));
        fmt::Writer& w = db.writer();
        w.addPrimitive("rod", fmt::Cylinder{{0, 0, -31.25}, {0, 0, 62.5}, 12.5});
        w.addGroup("placed", "#ffffff");
        w.addMember("placed", 0, fmt::Op::Union, "rod",
                    fmt::Matrix{0.4531538935183249, -0.2113091308703497, 0.8660254037844387, 0.0,
                                -0.7848855672213958, 0.36599815077066683, 0.49999999999999994, 0.0,
                                -0.42261826174069944, -0.9063077870366499, 0.0, 0.0, 0.0, 0.0, 0.0,
                                1.0});
    }
    ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(dir.file("rod.g").c_str())) << db.LastError();
    db.Select("placed");
    auto shootDb = [&](Vec3 o) {
        Recorder r;
        db.ShootRay(Ray3D{Vector3D(o.x, o.y, o.z), Vector3D(0, 0, 1)}, r, 0);
        return r.hits;
    };
    EXPECT_TRUE(shootDb({-0.96246250072534067, -24.611541089976598, -79.895636894270439}).empty());
    auto hits = shootDb({0, 0, -80}); // through the axis: the rod's diameter
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].tIn, 80 - 12.5, 1e-9);
    EXPECT_NEAR(hits[0].tOut, 80 + 12.5, 1e-9);
}

} // namespace
} // namespace OSTREL::detail::testing
