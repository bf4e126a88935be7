// The scene a good file loads into: every kind's fields decoded, and the leaf counts and depths
// of groups that share members.
#include "load_test_db.h"
#include "loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using OSTREL::format::Writer;
using ostrel_test::TempDir;
using ostrel_test::TestDb;
namespace fmt = OSTREL::format;
using namespace OSTREL::detail;

// Writes one object of each kind through the format's writer, loads the file and compares the
// decoded fields. The numbers within a shape mostly differ, so that a swapped or shifted field
// shows up as a wrong value.
TEST(LoadScene, EveryKindDecodesItsFields) {
    TempDir dir;
    std::string path = dir.file("kinds.g");
    {
        // The block ends the TestDb, and its writer with it, before loadScene opens the same path.
        TestDb db(path);
        Writer& w = db.writer();
        w.addPrimitive("s", fmt::Sphere{{1, 2, 3}, 4});
        w.addPrimitive("e", fmt::Ellipsoid{{1, 2, 3}, {4, 5, 6}});
        w.addPrimitive("b", fmt::Box{{-1, -2, -3}, {1, 2, 3}});
        w.addPrimitive("cy", fmt::Cylinder{{1, 2, 3}, {0, 0, 5}, 6});
        // A radius of 0 at one end must load as it is; the other end has 7, which shows that the
        // two radii keep their order.
        w.addPrimitive("co", fmt::Cone{{1, 2, 3}, {0, 5, 0}, 0, 7});
        w.addPrimitive("t", fmt::Torus{{1, 2, 3}, {5, 0, 0}, 3, 1});
        w.addPrimitive("h", fmt::Halfspace{{0, 0, -2}, -8});
        // One triangle: vertices (0,0,0) (1,0,0) (0,1,0).
        const double xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const std::uint32_t indices[] = {0, 1, 2};
        w.addMesh("m", xyz, 3, indices, 1, "#0a0B0c");
    }
    std::unique_ptr<Scene> scene = loadScene(path.c_str());
    // Asserted, so that a file that loaded too few objects stops the test before the results of
    // find() are dereferenced below.
    ASSERT_EQ(scene->objects.size(), 8u);

    const Object& s = *scene->find("s");
    EXPECT_EQ(s.kind(), Kind::Sphere);
    EXPECT_EQ(std::get<Sphere>(s.shape).center.z, 3);
    EXPECT_EQ(std::get<Sphere>(s.shape).radius, 4);
    const Object& e = *scene->find("e");
    EXPECT_EQ(std::get<Ellipsoid>(e.shape).radii.y, 5);
    const Object& b = *scene->find("b");
    EXPECT_EQ(std::get<Box>(b.shape).min.y, -2);
    EXPECT_EQ(std::get<Box>(b.shape).max.z, 3);
    const Object& cy = *scene->find("cy");
    EXPECT_EQ(std::get<Cylinder>(cy.shape).base.x, 1);
    EXPECT_EQ(std::get<Cylinder>(cy.shape).axis.z, 5);
    EXPECT_EQ(std::get<Cylinder>(cy.shape).radius, 6);
    const Object& co = *scene->find("co");
    EXPECT_EQ(std::get<Cone>(co.shape).axis.y, 5);
    EXPECT_EQ(std::get<Cone>(co.shape).radius1, 0);
    EXPECT_EQ(std::get<Cone>(co.shape).radius2, 7);
    const Object& t = *scene->find("t");
    EXPECT_EQ(std::get<Torus>(t.shape).axis.x, 5);
    EXPECT_EQ(std::get<Torus>(t.shape).major, 3);
    EXPECT_EQ(std::get<Torus>(t.shape).minor, 1);
    const Object& h = *scene->find("h");
    // The normal is not of unit length and must come back as written, with its offset: scaling it
    // to unit length would give -1 and -4 in place of -2 and -8.
    EXPECT_EQ(std::get<Halfspace>(h.shape).normal.z, -2);
    EXPECT_EQ(std::get<Halfspace>(h.shape).offset, -8);

    const Object& m = *scene->find("m");
    EXPECT_EQ(m.kind(), Kind::Mesh);
    ASSERT_TRUE(m.hasColor);
    // The hex digits of the color are read in either case: 0a, 0B and 0c give 10, 11 and 12.
    EXPECT_EQ(m.rgb[0], 10);
    EXPECT_EQ(m.rgb[1], 11);
    EXPECT_EQ(m.rgb[2], 12);
    // The object holds only an index; the vertices and triangles live in the scene's list of
    // meshes.
    const Mesh& mesh = scene->meshes.at(std::get<MeshRef>(m.shape).index);
    ASSERT_EQ(mesh.vertices.size(), 3u);
    // The flat array is cut into threes: values 3 to 5 are vertex 1, (1,0,0), and values 6 to 8
    // are vertex 2, (0,1,0).
    EXPECT_EQ(mesh.vertices[1].x, 1);
    EXPECT_EQ(mesh.vertices[2].y, 1);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    for (const Object& o : scene->objects) {
        // A solid is one leaf at depth 0, the base on which the counts of groups build.
        EXPECT_EQ(o.leafCount, 1u) << o.name;
        EXPECT_EQ(o.depth, 0u) << o.name;
    }
    // No object here is a member of a group, so all eight are top level.
    EXPECT_EQ(scene->topLevel.size(), 8u);
}

// A mesh object's params may be NULL, as a group's may: it is the mesh all the same, its params
// read as "{}". Raw rows: the writer writes a mesh object's params as "{}".
TEST(LoadScene, MeshObjectWithNullParamsIsItsMesh) {
    TempDir dir;
    std::string path = dir.file("null-params.g");
    {
        TestDb db(path);
        // The nullopt is bound as NULL. This row and the mesh row below share nothing but the name
        // "hull".
        db.object("hull", "mesh", std::nullopt, std::string("#808080"));
        db.mesh("hull", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    }
    std::unique_ptr<Scene> scene = loadScene(path.c_str());
    const Object& hull = *scene->find("hull");
    EXPECT_EQ(hull.kind(), Kind::Mesh);
    EXPECT_EQ(hull.params, "{}");
    const Mesh& mesh = scene->meshes.at(std::get<MeshRef>(hull.shape).index);
    EXPECT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

// Leaf counts add up over the uses of a member, not over distinct objects, and a group's depth is
// one more than that of its deepest member.
TEST(LoadScene, SharedMembersCountEachUse) {
    TempDir dir;
    std::string path = dir.file("shared.g");
    {
        TestDb db(path);
        db.sphere("ball");
        db.group("trio");
        for (int i = 1; i <= 3; ++i)
            db.writer().addMember("trio", i, fmt::Op::Union, "ball");
        db.group("pair");
        db.writer().addMember("pair", 1, fmt::Op::Union, "trio");
        // A subtracted member counts its leaves like a united one.
        db.writer().addMember("pair", 2, fmt::Op::Subtract, "trio");
        db.writer().addMember("pair", 3, fmt::Op::Union, "ball");
        db.group("empty");
    }
    std::unique_ptr<Scene> scene = loadScene(path.c_str());
    EXPECT_EQ(scene->find("trio")->leafCount, 3u);
    EXPECT_EQ(scene->find("trio")->depth, 1u);
    // Two uses of trio and one of ball: 3 + 3 + 1 = 7 leaves, at depth 1 + 1 = 2.
    EXPECT_EQ(scene->find("pair")->leafCount, 7u);
    EXPECT_EQ(scene->find("pair")->depth, 2u);
    EXPECT_EQ(scene->find("empty")->leafCount, 0u);
    // A group is a level of its own even without members, so its depth is 1 while its leaf count
    // is 0.
    EXPECT_EQ(scene->find("empty")->depth, 1u);
    // Being used by a group takes ball and trio off the top level. The entries are indices into
    // objects, with pair before empty as they were written.
    ASSERT_EQ(scene->topLevel.size(), 2u);
    EXPECT_EQ(scene->objects[scene->topLevel[0]].name, "pair");
    EXPECT_EQ(scene->objects[scene->topLevel[1]].name, "empty");
}

} // namespace
