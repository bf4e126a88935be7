// Our pictures against POV-Ray's, for a fixed small set of scenes: every kind placed by quarter
// turns and turns about one axis, a sphere drilled by a rod lying across the view, and modelled
// trees (cad_trees.h). Skipped when povray is not installed. bench/pov_differential runs the
// same comparison over many seeds.
#include "cad_trees.h"
#include "pov_differential.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace OSTREL::detail::testing {
namespace {

constexpr int kPixels = 64;
constexpr double kHalfWidth = 4.5;

class PovDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        povray_ = findPovray();
        if (povray_.empty())
            GTEST_SKIP() << "povray is not installed: the comparison with POV-Ray is skipped";
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrel-pov-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty() && !HasFailure())
            std::filesystem::remove_all(dir_, ec);
    }

    // Compares the pictures of every standard view; the files of a failure are kept. Every
    // view must show the tree on at least a twentieth of its pixels, so that no comparison is
    // one of two black pictures.
    void compare(const SceneBuilder& b, std::uint32_t root, const std::string& name) {
        for (const PovViewResult& r :
             compareWithPovray(povray_, b, root, name, dir_, kPixels, kHalfWidth)) {
            ASSERT_TRUE(r.error.empty()) << r.error;
            EXPECT_GT(r.ourHits, kPixels * kPixels / 20) << r.stem << " shows too little";
            const PovComparison& c = r.comparison;
            EXPECT_GT(c.compared, kPixels * kPixels / 2) << r.stem;
            EXPECT_TRUE(r.agrees())
                << r.stem << ": " << c.maskDiffers << " pixels differ in hit and "
                << c.colourDiffers << " in entry normal, of " << c.compared
                << " compared; the first at column " << c.firstX << ", row " << c.firstY
                << "; the scene is " << (dir_ / (r.stem + ".pov")).string() << ", our picture "
                << r.stem << "-ours.ppm beside it";
        }
    }

    std::string povray_;
    std::filesystem::path dir_;
};

TEST_F(PovDifferential, EveryKindUnderQuarterAndAxisTurns) {
    SceneBuilder b;
    b.mesh("cubeMesh", cubeMesh(1));
    std::vector<std::uint32_t> parts = {
        b.sphere("sphere", {0, 0, 0}, 1),
        b.ellipsoid("ellipsoid", {0, 0, 0}, {1, 0.5, 0.25}),
        b.box("box", {-1, -0.5, -0.25}, {1, 0.5, 0.25}),
        b.cylinder("cylinder", {-1, 0, 0}, {2, 0, 0}, 0.5),
        b.cone("cone", {0, -1, 0}, {0, 2, 0}, 1, 0),
        b.torus("torus", {0, 0, 0}, {0, 0, 1}, 1, 0.25),
    };
    {
        Object o = SceneBuilder::named("cubeAsMesh", Kind::Mesh);
        o.shape = MeshRef{0};
        parts.push_back(b.add(std::move(o)));
    }
    std::vector<SceneBuilder::Part> members;
    const Affine quarter = rotate({0, 0, 1}, 90), lying = rotate({0, 1, 0}, 30);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        double x = -3.375 + 2.25 * double(i % 4), y = i < 4 ? 2.0 : -2.0;
        Affine place = translate({x, y, 0});
        if (i % 3 == 1)
            place = place * quarter;
        else if (i % 3 == 2)
            place = place * lying * quarter;
        members.push_back(SceneBuilder::part(CsgOp::Union, parts[i], place));
    }
    // A half-space cutting the lower row below y = -2.5.
    members.push_back(SceneBuilder::part(CsgOp::Subtract, b.halfspace("floor", {0, 1, 0}, -2.5)));
    std::uint32_t root = b.group("kinds", members);
    compare(b, root, "kinds");
}

// The rod of a member matrix that turns its axis exactly across the view, every other entry
// generic, drilled through a sphere.
TEST_F(PovDifferential, SphereDrilledByARodAcrossTheView) {
    SceneBuilder b;
    std::uint32_t rod = b.cylinder("rod", {0, 0, -6.25}, {0, 0, 12.5}, 2.5);

    std::uint32_t ball = b.sphere("ball", {0, 0, 0}, 5);
    std::uint32_t root =
        b.group("drilled", {SceneBuilder::part(CsgOp::Union, ball),
                            SceneBuilder::part(CsgOp::Subtract, rod, turnAcrossTheZAxis())});
    compare(b, root, "drilled");
}

// The first eight modelled trees (depth 3) that show on a twentieth of the pixels of every view
// (judged on our pictures, before any comparison): a tree whose parts cancel out compares
// nothing.
TEST_F(PovDifferential, ModelledTrees) {
    int compared = 0;
    for (unsigned seed = 1; compared < 8 && seed < 200; ++seed) {
        CadTreeMaker maker(seed);
        std::uint32_t root = maker.tree(3);
        Selection sel(maker.b.scene, maker.b.meshes, {root});
        bool shows = true;
        for (const PovView& v : povStandardViews(kHalfWidth)) {
            PovPicture p = ourPicture(sel, v, kPixels, kPixels);
            shows = shows && std::count(p.hit.begin(), p.hit.end(), true) > kPixels * kPixels / 20;
        }
        if (!shows)
            continue;
        compare(maker.b, root, "tree" + std::to_string(seed));
        ++compared;
    }
    EXPECT_EQ(compared, 8);
}

} // namespace
} // namespace OSTREL::detail::testing
