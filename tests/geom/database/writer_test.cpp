// The format's writer: what it writes loads as written, a row the reader would refuse is
// refused with the reader's reason and leaves no trace, and nothing is kept without commit().
#include "load_test_db.h"

#include <ostrel/database.h>
#include <ostrel/format.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

namespace fmt = OSTREL::format;
using ostrel_test::TempDir;

// A name the database doesn't hold fails the test but doesn't stop it: the caller then gets a
// default ObjectInfo, and its own checks fail after this one.
OSTREL::ConstDatabase::ObjectInfo describe(const OSTREL::ConstDatabase& db, const char* name) {
    OSTREL::ConstDatabase::ObjectInfo info;
    EXPECT_TRUE(db.DescribeObject(name, info)) << name;
    return info;
}

std::int64_t pragma(const std::string& path, const char* name) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (std::string("PRAGMA ") + name).c_str(), -1, &st, nullptr);
    std::int64_t value = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

// A unit tetrahedron, wound counter-clockwise seen from outside.
const std::vector<double> tetraXyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
// The first face, 0 2 1, lies in the plane z = 0: (v2 - v0) x (v1 - v0) = (0,1,0) x (1,0,0) =
// (0,0,-1), which points away from vertex 3. Each edge is walked once in each direction by its two
// faces, e.g. 2 to 1 here and 1 to 2 in the last face, so the mesh is closed, as the test below
// expects.
const std::vector<std::uint32_t> tetraIndices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

TEST(FormatWriter, WritesEveryKindOfRowAsTheReaderLoadsIt) {
    TempDir dir;
    const std::string path = dir.file("all.g");
    {
        fmt::Writer w = fmt::Writer::create(path);
        w.setTitle("Every kind");
        w.setUnits("mm");
        // Mixed-case hex digits on purpose: 0A, 0b and 0C must come back as 10, 11 and 12.
        w.addPrimitive("s", fmt::Sphere{{1, 2, 3}, 4}, "#0A0b0C");
        w.addPrimitive("e", fmt::Ellipsoid{{1, 2, 3}, {4, 5, 6}});
        w.addPrimitive("b", fmt::Box{{-1, -2, -3}, {1, 2, 3}});
        // 0.1 has no exact binary form. The params text must still read 0.1, not a longer
        // expansion of the stored double.
        w.addPrimitive("cy", fmt::Cylinder{{1, 2, 3}, {0, 0, 5}, 0.1});
        // One radius may be 0, which makes a pointed cone; only both being 0 is refused
        // (ConeWithoutRadius below).
        w.addPrimitive("co", fmt::Cone{{1, 2, 3}, {0, 5, 0}, 0, 7});
        w.addPrimitive("t", fmt::Torus{{1, 2, 3}, {5, 0, 0}, 3, 1});
        // The normal is not of unit length, and it has to come back as given: scaling it to length
        // 1 would change both numbers in the expected params.
        w.addPrimitive("h", fmt::Halfspace{{0, 0, -2}, -8});
        w.addMesh("m", tetraXyz.data(), 4, tetraIndices.data(), 4, "#ffffff");
        w.addGroup("top", "#102030");
        w.addMember("top", fmt::Op::Union, "s");
        // The matrix is row by row with the translation in the fourth column: a quarter turn about
        // z that takes +x to +y, then a move by (10, 20, 30).
        w.addMember("top", fmt::Op::Subtract, "b",
                    fmt::Matrix{0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1});
        w.addMember("top", fmt::Op::Intersect, "m");
        w.commit();
    }
    EXPECT_EQ(pragma(path, "application_id"), fmt::applicationId);
    EXPECT_EQ(pragma(path, "user_version"), fmt::schemaVersion);
    // Rollback-journal mode: header bytes 18 and 19 are 1 (2 would be WAL).
    const std::string bytes = ostrel_test::readBytes(path);
    // Fatal, because the next two checks index into the bytes.
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes[18], 1);
    EXPECT_EQ(bytes[19], 1);

    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    EXPECT_STREQ(db.Title(), "Every kind");
    EXPECT_STREQ(db.Units(), "mm");
    // Names come back in the order they were added, whatever their kind, and not sorted.
    EXPECT_EQ(db.ObjectNames(),
              (std::vector<std::string>{"s", "e", "b", "cy", "co", "t", "h", "m", "top"}));

    struct Expected {
        const char* name;
        const char* kind;
        const char* params;
    };
    // The params are compared as text, so key order and number format count too: keys are
    // alphabetical (a box gives max before min, unlike the struct's order) and whole numbers have
    // no decimal point.
    for (const Expected& x : {
             Expected{"s", "sphere", R"({"center":[1,2,3],"radius":4})"},
             Expected{"e", "ellipsoid", R"({"center":[1,2,3],"radii":[4,5,6]})"},
             Expected{"b", "box", R"({"max":[1,2,3],"min":[-1,-2,-3]})"},
             Expected{"cy", "cylinder", R"({"axis":[0,0,5],"base":[1,2,3],"radius":0.1})"},
             Expected{"co", "cone", R"({"axis":[0,5,0],"base":[1,2,3],"radius1":0,"radius2":7})"},
             Expected{"t", "torus", R"({"axis":[5,0,0],"center":[1,2,3],"major":3,"minor":1})"},
             Expected{"h", "halfspace", R"({"normal":[0,0,-2],"offset":-8})"},
         }) {
        auto info = describe(db, x.name);
        EXPECT_EQ(info.kind, x.kind) << x.name;
        EXPECT_EQ(info.params, x.params) << x.name;
    }

    auto s = describe(db, "s");
    // Fatal, as the colour's components mean nothing without the flag.
    ASSERT_TRUE(s.hasColor);
    EXPECT_EQ(s.color[0], 10);
    EXPECT_EQ(s.color[1], 11);
    EXPECT_EQ(s.color[2], 12);
    EXPECT_FALSE(describe(db, "e").hasColor);

    auto m = describe(db, "m");
    EXPECT_EQ(m.kind, "mesh");
    EXPECT_EQ(m.vertexCount, 4u);
    EXPECT_EQ(m.triangleCount, 4u);
    EXPECT_TRUE(m.closed);

    auto top = describe(db, "top");
    // No member row names "top" as its child.
    EXPECT_TRUE(top.topLevel);
    ASSERT_EQ(top.members.size(), 3u);
    EXPECT_EQ(top.members[0].op, "union");
    EXPECT_EQ(top.members[0].child, "s");
    // A member added without a matrix is reported as having none, rather than as holding an
    // identity matrix.
    EXPECT_FALSE(top.members[0].hasMatrix);
    EXPECT_EQ(top.members[1].op, "subtract");
    ASSERT_TRUE(top.members[1].hasMatrix);
    // The same 16 numbers as given to addMember. They are compared exactly, so a transposed matrix
    // would fail at index 1, with 1 in place of -1.
    const double placed[16] = {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(top.members[1].matrix[i], placed[i]) << i;
    EXPECT_EQ(top.members[2].op, "intersect");
    EXPECT_EQ(top.members[2].child, "m");

    // The mesh's data as the blobs hold it.
    db.Select("m");
    // The tetrahedron spans 0 to 1 on each axis, so misread vertex data would move these bounds.
    OSTREL::Vector3D lo = db.BoundingBoxMinima(), hi = db.BoundingBoxMaxima();
    EXPECT_EQ(lo.x, 0);
    EXPECT_EQ(lo.y, 0);
    EXPECT_EQ(hi.y, 1);
    EXPECT_EQ(hi.z, 1);
}

// One bad row and its refusal. The name becomes part of the test's name, so it may hold only
// letters and digits.
struct Refusal {
    const char* name;
    // Called with a writer that already holds the sphere "ball", the group "top" and "ball" as
    // member 1 of "top"; the cases for taken names and seqs rely on these.
    std::function<void(fmt::Writer&)> write;
    const char* reason; // the whole reason, as the reader gives it for the same row
};

class FormatWriterRefuses : public testing::TestWithParam<Refusal> {};

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Each case adds good rows, tries one bad row, then commits with the same writer. This shows that
// a refusal undoes just its own row and leaves the writer and its open transaction usable.
TEST_P(FormatWriterRefuses, TheRowTheReaderWouldRefuse) {
    TempDir dir;
    const std::string path = dir.file("refused.g");
    {
        // The second argument is the name shown in messages: what() starts with 'shown.g' and not
        // with the temporary path, while reason() carries no file name.
        fmt::Writer w = fmt::Writer::create(path, "shown.g");
        w.addPrimitive("ball", fmt::Sphere{{0, 0, 0}, 1});
        w.addGroup("top");
        w.addMember("top", fmt::Op::Union, "ball");
        try {
            GetParam().write(w);
            // Reached only if the write did not throw. It records the failure and goes on to the
            // commit, so the checks on the loaded file run as well.
            ADD_FAILURE() << "not refused";
        } catch (const fmt::WriteError& e) {
            // True for a row that breaks the format's rules. CreateRefusesAFileThatHoldsTables
            // below gets false for a failure that concerns the whole file.
            EXPECT_TRUE(e.refusedRow());
            EXPECT_EQ(e.reason(), GetParam().reason);
            EXPECT_EQ(std::string(e.what()), std::string("'shown.g': ") + GetParam().reason);
        }
        w.commit();
    }
    // The rows before it are kept, and nothing of the refused one.
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    EXPECT_EQ(db.ObjectNames(), (std::vector<std::string>{"ball", "top"}));
    // A refused member adds no object name, so only this count would show one that was left
    // behind.
    EXPECT_EQ(describe(db, "top").members.size(), 1u);
}

const std::vector<double> triangleXyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const std::vector<std::uint32_t> oneTriangle = {0, 1, 2};

INSTANTIATE_TEST_SUITE_P(
    Rows, FormatWriterRefuses,
    testing::Values(
        Refusal{"CylinderRadius",
                [](fmt::Writer& w) {
                    w.addPrimitive("hub", fmt::Cylinder{{0, 0, 0}, {0, 0, 1}, -2});
                },
                "object 'hub': cylinder radius must be > 0, got -2"},
        Refusal{"BoxCorners",
                [](fmt::Writer& w) {
                    // Only y is at fault, with min and max both 0: the limit is strict, so a flat
                    // box is refused.
                    w.addPrimitive("crate", fmt::Box{{0, 0, 0}, {1, 0, 1}});
                },
                "object 'crate': box min.y must be < max.y, got 0 and 0"},
        Refusal{"TorusRadii",
                [](fmt::Writer& w) {
                    w.addPrimitive("ring", fmt::Torus{{0, 0, 0}, {0, 0, 1}, 1, 2});
                },
                "object 'ring': torus major must be > minor, got major 1 and minor 2"},
        Refusal{"ConeWithoutRadius",
                [](fmt::Writer& w) {
                    w.addPrimitive("tip", fmt::Cone{{0, 0, 0}, {0, 0, 1}, 0, 0});
                },
                "object 'tip': cone radius1 and radius2 must not both be 0"},
        Refusal{"NotFinite",
                [](fmt::Writer& w) {
                    // The bad number is in the centre, not the radius, so no check on the radius
                    // can catch it.
                    w.addPrimitive("s", fmt::Sphere{{0, nan, 0}, 1});
                },
                "object 's': params holds a number that is not a finite double"},
        Refusal{"EmptyName", [](fmt::Writer& w) { w.addGroup(""); }, "object '': name is empty"},
        Refusal{"NameTaken", [](fmt::Writer& w) { w.addGroup("ball"); },
                "object 'ball': the name is taken"},
        Refusal{"Color",
                [](fmt::Writer& w) {
                    w.addPrimitive("s", fmt::Sphere{{0, 0, 0}, 1}, "red");
                },
                "object 's': color must be #rrggbb or null, got 'red'"},
        Refusal{"SingularMatrix",
                [](fmt::Writer& w) {
                    // The third row is all zeros, which flattens z and makes the determinant 0. No
                    // seq is given, so the message shows the one the writer would have used: 2,
                    // after "ball" at 1.
                    w.addMember("top", fmt::Op::Union, "ball",
                                fmt::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
                },
                "member 'top' seq 2: matrix is singular (determinant 0)"},
        Refusal{"MatrixLastRow",
                [](fmt::Writer& w) {
                    // Here the seq is given, and the message repeats it. The last four numbers, 0
                    // 0 1 1, are the row at fault.
                    w.addMember("top", 7, fmt::Op::Union, "ball",
                                fmt::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1});
                },
                "member 'top' seq 7: matrix last row must be 0 0 0 1, got 0 0 1 1"},
        Refusal{"MatrixNotFinite",
                [](fmt::Writer& w) {
                    w.addMember("top", fmt::Op::Union, "ball",
                                fmt::Matrix{1, 0, 0, inf, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
                },
                "member 'top' seq 2: matrix holds a number that is not a finite double"},
        Refusal{"SeqTaken", [](fmt::Writer& w) { w.addMember("top", 1, fmt::Op::Union, "ball"); },
                "member 'top' seq 1: the seq is taken"},
        Refusal{"MeshIndex",
                [](fmt::Writer& w) {
                    // Three vertices allow the indices 0 to 2. Triangles are counted from 0 in the
                    // message.
                    const std::uint32_t bad[] = {0, 1, 999};
                    w.addMesh("hull", triangleXyz.data(), 3, bad, 1);
                },
                "mesh 'hull': triangle 0 uses vertex 999 of 3"},
        Refusal{"MeshWithoutTriangles",
                [](fmt::Writer& w) { w.addMesh("hull", triangleXyz.data(), 3, nullptr, 0); },
                "mesh 'hull': has no triangles (a mesh needs at least one)"},
        Refusal{"MeshVertex",
                [](fmt::Writer& w) {
                    // The NaN is at index 7, the y of vertex 2 (7 / 3 = 2, remainder 1).
                    const double xyz[] = {0, 0, 0, 1, 0, 0, 0, nan, 0};
                    w.addMesh("hull", xyz, 3, oneTriangle.data(), 1);
                },
                "mesh 'hull': vertex 2 is not finite"},
        Refusal{"MeshOverTheLimit",
                [](fmt::Writer& w) {
                    // The count is refused before a vertex is read.
                    w.addMesh("hull", triangleXyz.data(), fmt::limits::maxMeshVertices + 1,
                              oneTriangle.data(), 1);
                },
                "mesh 'hull': 40000001 vertices, more than the limit of 40000000"},
        Refusal{"TitleNotUtf8", [](fmt::Writer& w) { w.setTitle("caf\xe9"); },
                "meta 'title': value is not valid UTF-8"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The same rows, written as they are, get the same reasons from the reader.
TEST(FormatWriter, RefusesInTheReadersWords) {
    TempDir dir;
    struct Raw {
        std::function<void(ostrel_test::TestDb&)> write;
        std::function<void(fmt::Writer&)> viaWriter;
    };
    // Each pair describes the same bad row twice, once as raw table content and once as a writer
    // call, so the two messages can be compared without being spelled out here.
    for (const Raw& c : {
             Raw{[](ostrel_test::TestDb& db) {
                     db.object("hub", "cylinder", R"({"base":[0,0,0],"axis":[0,0,1],"radius":-2})");
                 },
                 [](fmt::Writer& w) {
                     w.addPrimitive("hub", fmt::Cylinder{{0, 0, 0}, {0, 0, 1}, -2});
                 }},
             Raw{[](ostrel_test::TestDb& db) {
                     db.object("hull", "mesh", "{}");
                     db.mesh("hull", triangleXyz, {0, 1, 999});
                 },
                 [](fmt::Writer& w) {
                     const std::uint32_t bad[] = {0, 1, 999};
                     w.addMesh("hull", triangleXyz.data(), 3, bad, 1);
                 }},
         }) {
        const std::string rawPath = dir.file("raw.g");
        {
            ostrel_test::TestDb db(rawPath);
            c.write(db);
        }
        OSTREL::ConstDatabase db;
        // The load has to fail for LastError() to hold the reason that the writer's is compared
        // with.
        ASSERT_FALSE(db.LoadFile(rawPath.c_str()));
        fmt::Writer w = fmt::Writer::create(dir.file("written.g"));
        try {
            c.viaWriter(w);
            ADD_FAILURE() << "not refused: " << db.LastError();
        } catch (const fmt::WriteError& e) {
            // Compared with reason() and not what(), which would put the file's name in front.
            EXPECT_EQ(e.reason(), db.LastError());
        }
        // Both rounds write under this name, so the next create() starts with no file there.
        std::filesystem::remove(dir.file("written.g"));
    }
}

TEST(FormatWriter, KeepsNothingWithoutCommit) {
    TempDir dir;
    const std::string path = dir.file("draft.g");
    {
        fmt::Writer w = fmt::Writer::create(path);
        w.addPrimitive("ball", fmt::Sphere{{0, 0, 0}, 1});
    }
    // Not even the tables: the file is no database of the format.
    OSTREL::ConstDatabase db;
    EXPECT_FALSE(db.LoadFile(path.c_str()));

    {
        // create() accepts the path again because the abandoned draft left no tables in it;
        // compare CreateRefusesAFileThatHoldsTables.
        fmt::Writer w = fmt::Writer::create(path);
        w.addPrimitive("ball", fmt::Sphere{{0, 0, 0}, 1});
        w.commit();
    }
    {
        // The same holds for an existing file: the uncommitted "extra" is dropped and the
        // committed "ball" stays.
        fmt::Writer w = fmt::Writer::open(path);
        w.addPrimitive("extra", fmt::Sphere{{0, 0, 0}, 1});
    }
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    EXPECT_EQ(db.ObjectNames(), std::vector<std::string>{"ball"});
}

TEST(FormatWriter, AddsToAnExistingFileAfterWhatItHolds) {
    TempDir dir;
    const std::string path = dir.file("grow.g");
    {
        fmt::Writer w = fmt::Writer::create(path);
        w.addPrimitive("b", fmt::Sphere{{0, 0, 0}, 1});
        w.addGroup("top");
        // Seq 5 leaves a gap on purpose. A next seq taken from the number of members would be 2
        // and would sort "a" before "b"; the check on members[1] below would catch that.
        w.addMember("top", 5, fmt::Op::Union, "b");
        w.commit();
    }
    {
        fmt::Writer w = fmt::Writer::open(path, "grow.g");
        w.addPrimitive("a", fmt::Box{{0, 0, 0}, {1, 1, 1}});
        w.addMember("top", fmt::Op::Subtract, "a"); // after seq 5
        w.commit();
        w.close();
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    // "a" stays last although it sorts first by name: objects added later follow those already in
    // the file.
    EXPECT_EQ(db.ObjectNames(), (std::vector<std::string>{"b", "top", "a"}));
    auto top = describe(db, "top");
    ASSERT_EQ(top.members.size(), 2u);
    EXPECT_EQ(top.members[1].child, "a");
    EXPECT_EQ(top.members[1].op, "subtract");
}

TEST(FormatWriter, CreateRefusesAFileThatHoldsTables) {
    TempDir dir;
    const std::string path = dir.file("taken.g");
    // The temporary writer is destroyed at the end of this statement, so its connection is gone
    // before the second create(). Committing with no rows still leaves the tables, and these alone
    // are enough for the refusal.
    fmt::Writer::create(path).commit();
    try {
        fmt::Writer::create(path, "taken.g");
        ADD_FAILURE() << "a second schema was written";
    } catch (const fmt::WriteError& e) {
        EXPECT_FALSE(e.refusedRow());
        EXPECT_EQ(e.reason(), "creating the tables: the file already holds a database");
    }
}

} // namespace
