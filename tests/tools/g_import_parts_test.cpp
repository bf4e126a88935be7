// ostrel-g import of models with several parts: a mesh object per node mesh in its colour,
// under one group whose members carry the nodes' matrices; names, clashes, baked matrices,
// --merge, and info --json on the result.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostrel/database.h>

#include <cstdio>
#include <cstring>
#include <map>

using namespace tooltest;

namespace {

// Gives the colour in the form the tool prints, so that one notation serves for text output, JSON
// and database. An object without a colour gives "none", which can never equal a hex value.
std::string hexOf(const OSTREL::ConstDatabase::ObjectInfo& info) {
    if (!info.hasColor)
        return "none";
    // Room for "#", six digits and the closing NUL.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", info.color[0], info.color[1], info.color[2]);
    return text;
}

// Corners as arrays, so that comparisons can run over the axes with an index.
struct Box {
    double lo[3], hi[3];
};

// The box is computed from the database's current selection, which is why the reference is not
// const. Clearing the selection first is needed: objects selected by an earlier call would
// otherwise count towards the box.
Box boxOf(OSTREL::ConstDatabase& db, const std::string& name) {
    db.UnSelectAll();
    db.Select(name.c_str());
    OSTREL::Vector3D lo = db.BoundingBoxMinima(), hi = db.BoundingBoxMaxima();
    return {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}};
}

// Compares within 1e-6, since rotations and divisions do not give exact results, and names the
// object and axis in a failure.
void expectBox(OSTREL::ConstDatabase& db, const std::string& name, Box want) {
    Box got = boxOf(db, name);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got.lo[i], want.lo[i], 1e-6) << name << " axis " << i;
        EXPECT_NEAR(got.hi[i], want.hi[i], 1e-6) << name << " axis " << i;
    }
}

// Checks the structure first, then each part in its own coordinates, and finally the placement
// through a member matrix and the box of the whole group.
TEST(GImportParts, GltfNodesBecomeColouredMeshesUnderOneGroup) {
    std::string dir = scratchDir();
    std::string db = dir + "/table.g";
    ToolRun run = runG({"import", model("parts.gltf"), db, "--name", "table"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("as a group of 3 parts"), std::string::npos) << run.out;

    OSTREL::ConstDatabase loaded;
    ASSERT_TRUE(loaded.LoadFile(db.c_str())) << loaded.LastError();
    OSTREL::ConstDatabase::ObjectInfo table;
    ASSERT_TRUE(loaded.DescribeObject("table", table));
    EXPECT_EQ(table.kind, "group");
    EXPECT_TRUE(table.topLevel);
    // An ASSERT because the loop below indexes three members.
    ASSERT_EQ(table.members.size(), 3u);
    // The members are expected in this order, and each object is then looked up by the same name.
    const char* names[] = {"base", "post", "cap"};
    // The materials' base colours 0.8 0.1 0.1, 0.1 0.6 0.2 and 0.2 0.3 0.9 as bytes.
    const char* colours[] = {"#cc1a1a", "#1a9933", "#334de5"};
    // A component times 255 is rounded: 0.8 gives 204 (cc), and 0.1 gives 25.5 and so 26 (1a). 0.9
    // as a float lies just below its decimal value, so it gives 229 (e5) and not 230.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table.members[i].child, names[i]);
        EXPECT_EQ(table.members[i].op, "union");
        OSTREL::ConstDatabase::ObjectInfo part;
        ASSERT_TRUE(loaded.DescribeObject(names[i], part)) << names[i];
        EXPECT_EQ(part.kind, "mesh");
        // The group refers to the part, so it no longer counts as a top object.
        EXPECT_FALSE(part.topLevel);
        EXPECT_EQ(part.triangleCount, 12u);
        EXPECT_TRUE(part.closed);
        EXPECT_EQ(hexOf(part), colours[i]) << names[i];
        // Each part keeps the unit cube of the file; its member matrix places it.
        expectBox(loaded, names[i], {{0, 0, 0}, {1, 1, 1}});
    }
    // The cap: its node turned 90 degrees about z and moved by (1, 0, 1), inside the post
    // (moved by (1.5, 0.5, 0.5), stretched twice along z).
    const double cap[16] = {0, -1, 0, 2.5, 1, 0, 0, 0.5, 0, 0, 2, 2.5, 0, 0, 0, 1};
    // The matrix is stored by rows, with the translation in elements 3, 7 and 11. The post's
    // transform applies after the cap's own: x is 1.5 + 1 = 2.5, y is 0.5, and z is 0.5 + 2 * 1 =
    // 2.5, because the post's stretch also doubles the cap's offset.
    ASSERT_TRUE(table.members[2].hasMatrix);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(table.members[2].matrix[i], cap[i], 1e-6) << i;
    // The top comes from the cap: its unit height is doubled and raised by 2.5, which gives 4.5.
    expectBox(loaded, "table", {{0, 0, 0}, {4, 2, 4.5}});
}

TEST(GImportParts, ANodeOfTwoMaterialsGivesTwoNumberedParts) {
    std::string dir = scratchDir();
    // The post's mesh gets a second primitive in the cap's blue.
    nlohmann::json gltf = nlohmann::json::parse(readFile(model("parts.gltf")));
    // A copy, not a reference, so giving it another material leaves the first primitive green.
    // Both use the same geometry, hence the equal counts of triangles and vertices below.
    nlohmann::json second = gltf["meshes"][1]["primitives"][0];
    second["material"] = 2;
    gltf["meshes"][1]["primitives"].push_back(second);
    writeFile(dir + "/two.gltf", gltf.dump());
    ToolRun run = runG({"import", dir + "/two.gltf", dir + "/two.g", "--name", "two"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("as a group of 4 parts"), std::string::npos) << run.out;
    // The two lines are matched as one string, so the parts must also follow each other directly
    // and in this order.
    EXPECT_NE(run.out.find("'post': 12 triangles, 8 vertices, closed, #1a9933\n"
                           "  'post-2': 12 triangles, 8 vertices, closed, #334de5\n"),
              std::string::npos)
        << run.out;
    // The "-2" here numbers the parts of one node. It must not be reported as a clash with an
    // existing object.
    EXPECT_EQ(run.out.find("taken"), std::string::npos) << run.out;
}

TEST(GImportParts, ObjMaterialsAndTakenNames) {
    std::string dir = scratchDir();
    std::string db = dir + "/boxes.g";
    ASSERT_EQ(runG({"import", model("parts.obj"), db, "--name", "box"}).status, 0);
    // Imports the same model into the same file, so the part names are already in use while the
    // group's name is new.
    ToolRun again = runG({"import", model("parts.obj"), db, "--name", "box2"});
    ASSERT_EQ(again.status, 0) << again.err;
    // The second import's parts cannot take the first one's names.
    EXPECT_NE(again.out.find("'body-2' ('body' is taken)"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("'lid-2' ('lid' is taken)"), std::string::npos) << again.out;

    OSTREL::ConstDatabase loaded;
    ASSERT_TRUE(loaded.LoadFile(db.c_str())) << loaded.LastError();
    // The order is part of the check: parts come before their group, and the second import comes
    // after everything from the first.
    EXPECT_EQ(loaded.ObjectNames(),
              (std::vector<std::string>{"body", "lid", "box", "body-2", "lid-2", "box2"}));
    // Renaming must not cost a part its material, so the original and the renamed object are
    // expected in the same colour.
    for (const char* name : {"body", "body-2"}) {
        OSTREL::ConstDatabase::ObjectInfo info;
        ASSERT_TRUE(loaded.DescribeObject(name, info));
        EXPECT_EQ(hexOf(info), "#cc331a") << name; // Kd 0.8 0.2 0.1
    }
    OSTREL::ConstDatabase::ObjectInfo lid;
    ASSERT_TRUE(loaded.DescribeObject("lid-2", lid));
    EXPECT_EQ(hexOf(lid), "#1a66cc"); // Kd 0.1 0.4 0.8
    expectBox(loaded, "box2", {{0, 0, 0}, {2, 2, 2}});

    // Without object names the parts are named after their materials.
    std::string text = readFile(model("parts.obj"));
    for (const char* name : {"o body\n", "o lid\n"})
        text.erase(text.find(name), std::strlen(name));
    writeFile(dir + "/parts.obj", text);
    // The OBJ file refers to its material library by file name, so a copy with the same name has
    // to stand beside the edited model.
    writeFile(dir + "/parts.mtl", readFile(model("parts.mtl")));
    ToolRun unnamed = runG({"import", dir + "/parts.obj", dir + "/unnamed.g", "--name", "box"});
    ASSERT_EQ(unnamed.status, 0) << unnamed.err;
    EXPECT_NE(unnamed.out.find("'paint': 12 triangles"), std::string::npos) << unnamed.out;
    EXPECT_NE(unnamed.out.find("'glass': 12 triangles"), std::string::npos) << unnamed.out;
}

TEST(GImportParts, ThreeMfBaseMaterialsAndBuildItems) {
    std::string dir = scratchDir();
    // Two objects of one copper base material; the build places the second 2 along x.
    std::string archive = dir + "/blocks.3mf";
    // The archive is made from inside the model's directory, so its entries have the relative
    // names a 3MF package needs. The quotes around `[Content_Types].xml` keep the shell from
    // treating the brackets as a pattern.
    ASSERT_EQ(runShell("cd '" + model("parts_3mf") + "' && '" + OSTREL_CMAKE_COMMAND +
                       "' -E tar cf '" + archive + "' --format=zip '[Content_Types].xml' _rels 3D"),
              0);
    std::string db = dir + "/blocks.g";
    ToolRun run = runG({"import", archive, db, "--name", "blocks"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("as a group of 2 parts"), std::string::npos) << run.out;
    OSTREL::ConstDatabase loaded;
    ASSERT_TRUE(loaded.LoadFile(db.c_str())) << loaded.LastError();
    OSTREL::ConstDatabase::ObjectInfo blocks;
    ASSERT_TRUE(loaded.DescribeObject("blocks", blocks));
    // Without this the loop over the members would pass on an empty group.
    ASSERT_EQ(blocks.members.size(), 2u);
    // The parts are reached through the group's members, so the test does not depend on the names
    // the import gives them.
    for (const auto& member : blocks.members) {
        OSTREL::ConstDatabase::ObjectInfo part;
        ASSERT_TRUE(loaded.DescribeObject(member.child.c_str(), part));
        EXPECT_EQ(hexOf(part), "#d08040") << member.child;
        EXPECT_TRUE(part.closed);
    }
    // Two unit cubes, the second starting at x = 2, so the group reaches to 3 along x and to 1
    // along the others.
    expectBox(loaded, "blocks", {{0, 0, 0}, {3, 1, 1}});
}

TEST(GImportParts, OnePartIsOneMeshInItsVertexColoursMean) {
    std::string dir = scratchDir();
    std::string db = dir + "/cube.g";
    ToolRun run = runG({"import", model("coloured_cube.ply"), db, "--name", "cube"});
    ASSERT_EQ(run.status, 0) << run.err;
    OSTREL::ConstDatabase loaded;
    ASSERT_TRUE(loaded.LoadFile(db.c_str())) << loaded.LastError();
    OSTREL::ConstDatabase::ObjectInfo info;
    ASSERT_TRUE(loaded.DescribeObject("cube", info));
    // A model of one part gets no group around it: the mesh itself takes the name given with
    // `--name` and is a top object.
    EXPECT_EQ(info.kind, "mesh");
    EXPECT_TRUE(info.topLevel);
    // Four corners (200, 100, 40) and four (240, 140, 80).
    EXPECT_EQ(hexOf(info), "#dc783c");
}

TEST(GImportParts, VertexColoursTintTheMaterial) {
    std::string dir = scratchDir();
    writeFile(dir + "/tint.mtl", "newmtl cyan\nKd 0.4 1 1\n");
    // Each vertex line carries a colour after its position. Vertex numbers run on across objects
    // in OBJ, so the second face uses 4 to 6.
    writeFile(dir + "/tint.obj", "mtllib tint.mtl\no pink\nv 0 0 0 1 0.5 0.5\nv 1 0 0 1 0.5 0.5\n"
                                 "v 0 1 0 1 0.5 0.5\nusemtl cyan\nf 1 2 3\no white\n"
                                 "v 0 0 1 1 1 1\nv 1 0 1 1 1 1\nv 0 1 1 1 1 1\nusemtl cyan\n"
                                 "f 4 5 6\n");
    ToolRun run = runG({"import", dir + "/tint.obj", dir + "/tint.g", "--name", "tint"});
    ASSERT_EQ(run.status, 0) << run.err;
    // (1, 0.5, 0.5) times (0.4, 1, 1); white vertices leave the material's colour.
    EXPECT_NE(run.out.find("'pink': 1 triangles, 3 vertices, open, #668080"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("'white': 1 triangles, 3 vertices, open, #66ffff"), std::string::npos)
        << run.out;
}

// Imports the model of the group test with `--merge`, so the box and the number of triangles can
// be compared with the result there.
TEST(GImportParts, MergeKeepsOneMeshUnderTheTransforms) {
    std::string dir = scratchDir();
    std::string db = dir + "/merged.g";
    ToolRun run = runG({"import", model("parts.gltf"), db, "--name", "table", "--merge"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Three cubes of 12 triangles each, all in one mesh.
    EXPECT_NE(run.out.find("36 triangles"), std::string::npos) << run.out;
    OSTREL::ConstDatabase loaded;
    ASSERT_TRUE(loaded.LoadFile(db.c_str())) << loaded.LastError();
    EXPECT_EQ(loaded.ObjectNames(), std::vector<std::string>{"table"});
    OSTREL::ConstDatabase::ObjectInfo info;
    ASSERT_TRUE(loaded.DescribeObject("table", info));
    EXPECT_EQ(info.kind, "mesh");
    // None of the three parts' colours: the merged mesh gets a single grey.
    EXPECT_EQ(hexOf(info), "#b4b4b4");
    // The same box as the group has, which shows that the node transforms were applied to the
    // vertices before merging.
    expectBox(loaded, "table", {{0, 0, 0}, {4, 2, 4.5}});
}

TEST(GImportParts, SingularAndProjectiveMatricesAreBakedAndNamesMadeValid) {
    std::string dir = scratchDir();
    // The base flattened to nothing along z; the cap under a projective matrix (column-major:
    // w = 1 + z / 2), and named with a control character; the post without a name, so that
    // its mesh's name is taken; the post's mesh without one either.
    nlohmann::json gltf = nlohmann::json::parse(readFile(model("parts.gltf")));
    gltf["nodes"][0]["scale"] = {4, 2, 0};
    nlohmann::json& cap = gltf["nodes"][2];
    // glTF does not allow a node to have a matrix together with a translation or rotation, so both
    // go before the matrix is set.
    cap.erase("translation");
    cap.erase("rotation");
    cap["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1};
    cap["name"] = "cap\x07";
    gltf["nodes"][1].erase("name");
    std::string text = gltf.dump();
    writeFile(dir + "/odd.gltf", text);
    std::string db = dir + "/odd.g";
    ToolRun run = runG({"import", dir + "/odd.gltf", db, "--name", "odd"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Flattening leaves the top and bottom faces, two triangles each. The four sides lose their
    // area, which accounts for the 8 dropped triangles of the next check.
    EXPECT_NE(run.out.find("'base': 4 triangles"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("8 triangles without area dropped"), std::string::npos) << run.out;
    // The control character in the node's name is replaced by an underscore, and the object has to
    // be looked up under that name from here on.
    EXPECT_NE(run.out.find("'cap_': 12 triangles"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("'column': 12 triangles"), std::string::npos) << run.out;

    OSTREL::ConstDatabase loaded;
    ASSERT_TRUE(loaded.LoadFile(db.c_str())) << loaded.LastError();
    OSTREL::ConstDatabase::ObjectInfo odd;
    ASSERT_TRUE(loaded.DescribeObject("odd", odd));
    ASSERT_EQ(odd.members.size(), 3u);
    // A baked part has its transform in the vertices, so a matrix on the member as well would
    // apply it twice. The post's ordinary matrix is kept.
    EXPECT_FALSE(odd.members[0].hasMatrix); // baked
    EXPECT_TRUE(odd.members[1].hasMatrix);
    EXPECT_FALSE(odd.members[2].hasMatrix); // baked
    // Baked, the part itself has the size 4 by 2. In the group test the same part is a unit cube
    // and its member matrix does the scaling.
    expectBox(loaded, "base", {{0, 0, 0}, {4, 2, 0}});
    // The cap's top (z = 1, w = 1.5) shrinks towards the post's origin: a frustum.
    expectBox(loaded, "cap_", {{1.5, 0.5, 0.5}, {2.5, 1.5, 0.5 + 2 / 1.5}});
    // Baking moves the vertices but not the connections between them, so the cap must still count
    // as closed.
    OSTREL::ConstDatabase::ObjectInfo capInfo;
    ASSERT_TRUE(loaded.DescribeObject("cap_", capInfo));
    EXPECT_TRUE(capInfo.closed);
}

TEST(GImportParts, AWindingThatDisagreesIsOpen) {
    std::string dir = scratchDir();
    // The unit cube with its top face turned around: every edge is used twice, but two of its
    // edges in the same direction.
    writeFile(dir + "/flipped.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\n"
                                    "v 0 1 1\nv 1 1 1\nf 1 3 4 2\nf 5 7 8 6\nf 1 2 6 5\n"
                                    "f 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n");
    ToolRun run = runG({"import", dir + "/flipped.obj", dir + "/f.g", "--name", "f"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The top face and `f 1 2 6 5` both run from vertex 6 to 5, while a closed mesh has such an
    // edge once in each direction. Counting how often an edge is used would therefore not be
    // enough to tell this mesh as open.
    EXPECT_NE(run.out.find("12 triangles, 8 vertices, open"), std::string::npos) << run.out;
}

TEST(GInfoJson, NamesKindsBoxesTrianglesAndClosedness) {
    std::string dir = scratchDir();
    std::string db = dir + "/table.g";
    ASSERT_EQ(runG({"import", model("parts.gltf"), db, "--name", "table"}).status, 0);
    // Adds a mesh outside the group, so the document has two top objects and one mesh that is not
    // closed.
    ASSERT_EQ(runG({"import", model("square_open.obj"), db, "--name", "sheet"}).status, 0);
    ToolRun run = runG({"info", db, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json doc = nlohmann::json::parse(run.out);
    // Three parts and the sheet make 4 meshes, and 36 + 2 triangles make 38. The group is counted
    // apart.
    EXPECT_EQ(doc["counts"]["mesh"], 4);
    EXPECT_EQ(doc["counts"]["group"], 1);
    EXPECT_EQ(doc["meshTriangles"], 38);
    EXPECT_EQ(doc["topLevel"], (nlohmann::json{"table", "sheet"}));
    // No title was given, and the key is expected to hold null and not an empty string.
    EXPECT_TRUE(doc["title"].is_null());
    std::map<std::string, nlohmann::json> byName;
    // Indexed by name so that the checks below do not depend on the order of the list.
    for (const auto& o : doc["objects"])
        byName[o["name"]] = o;
    // Guards the lookups below, as `[]` on the map would quietly add an empty entry for a missing
    // name.
    ASSERT_EQ(byName.size(), 5u);
    EXPECT_EQ(byName["table"]["kind"], "group");
    // Compared exactly, without a tolerance. This works because 4, 2 and 4.5 have exact binary
    // values.
    EXPECT_EQ(byName["table"]["box"]["max"], (nlohmann::json{4.0, 2.0, 4.5}));
    EXPECT_EQ(byName["table"]["members"].size(), 3u);
    EXPECT_TRUE(byName["table"]["members"][0]["matrix"].is_array());
    EXPECT_EQ(byName["cap"]["kind"], "mesh");
    EXPECT_EQ(byName["cap"]["triangles"], 12);
    EXPECT_EQ(byName["cap"]["closed"], true);
    EXPECT_EQ(byName["cap"]["color"], "#334de5");
    EXPECT_EQ(byName["cap"]["topLevel"], false);
    EXPECT_EQ(byName["sheet"]["closed"], false);
    EXPECT_EQ(byName["sheet"]["triangles"], 2);

    // Unbounded sides are null, where JSON has no infinity.
    ToolRun half = runG({"info", fixture("tools_tree.g"), "--json"});
    ASSERT_EQ(half.status, 0) << half.err;
    // Parsing is the whole check: a bare `inf` or `nan` in the output is not valid JSON and would
    // make the parser throw.
    EXPECT_NO_THROW(nlohmann::json::parse(half.out));
}

} // namespace
