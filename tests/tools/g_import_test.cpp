// ostrel-g import: one merged mesh per model file (--merge), its closedness and orientation,
// changes to a database.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <ostrel/database.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace tooltest;

namespace {

// Twelve triangles of the unit cube, counter-clockwise from outside, as binary STL: every
// triangle carries its own three vertices, so only merging by position closes the mesh.
std::string binaryStlCube() {
    // The index encodes the corner: bit 0 is x, bit 1 is y and bit 2 is z, so v[5] (binary 101) is
    // (1, 0, 1).
    const float v[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                           {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    // Two triangles for each face. The corner order matters: 0, 2, 3 runs (0,0,0), (0,1,0),
    // (1,1,0), whose cross product points to -z, out of the bottom face. Swapping two corners
    // would turn that triangle inwards and spoil the volume check.
    const int t[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                          {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    // Binary STL starts with 80 header bytes that carry no geometry. Spaces keep the file from
    // beginning with "solid", the word that opens an ASCII STL.
    std::string out(80, ' ');
    std::uint32_t count = 12;
    out.append(reinterpret_cast<const char*>(&count), 4); // the test machine is little-endian
    for (const auto& tri : t) {
        // A zero normal says nothing about direction, so the corner order is the only source of
        // orientation.
        float normal[3] = {0, 0, 0};
        out.append(reinterpret_cast<const char*>(normal), 12);
        for (int i : tri)
            out.append(reinterpret_cast<const char*>(v[i]), 12);
        // The two-byte attribute field ends a record of 12 + 36 + 2 = 50 bytes. The whole file is
        // 80 + 4 + 12 * 50 = 684 bytes.
        out.append(2, '\0');
    }
    return out;
}

// A flat copy of the stored blobs: vertex i occupies xyz[3 * i] to xyz[3 * i + 2], and three
// consecutive indices make one triangle.
struct Mesh {
    std::vector<double> xyz;
    std::vector<std::uint32_t> indices;
};

// Reads the mesh row straight from the file, independent of the library.
Mesh readMeshRow(const std::string& db, const std::string& name) {
    // Stays empty when no row has the name; signedVolume then gives 0.
    Mesh mesh;
    sqlite3* handle = nullptr;
    // Read-only, so that looking at the result can neither create nor change the file. EXPECT is
    // used because GoogleTest's ASSERT macros need a function that returns void.
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, "SELECT vertices, triangles FROM mesh WHERE name = ?1", -1, &stmt,
                       nullptr);
    // Parameters count from 1, the columns read below from 0. SQLITE_TRANSIENT makes SQLite take
    // its own copy of the name.
    sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        // The blob holds 8-byte doubles, so its byte length gives the element count: 8 vertices
        // are 192 bytes, or 24 doubles. The indices below take 4 bytes each, so 12 triangles are
        // 144 bytes, or 36 indices.
        mesh.xyz.resize(static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)) / 8);
        // Copied while the statement still stands on the row, because SQLite's blob pointer ends
        // with the next step or the finalize.
        std::memcpy(mesh.xyz.data(), sqlite3_column_blob(stmt, 0), mesh.xyz.size() * 8);
        mesh.indices.resize(static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)) / 4);
        std::memcpy(mesh.indices.data(), sqlite3_column_blob(stmt, 1), mesh.indices.size() * 4);
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return mesh;
}

// Six times the signed volume: positive when the triangles face outwards.
double signedVolume(const Mesh& m) {
    double sum = 0;
    // Written as t + 2 < size rather than t < size - 2, since the unsigned subtraction would wrap
    // round on an empty list.
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const double* a = &m.xyz[3 * m.indices[t]];
        const double* b = &m.xyz[3 * m.indices[t + 1]];
        const double* c = &m.xyz[3 * m.indices[t + 2]];
        // The determinant of a, b, c is six times the signed volume of the tetrahedron they form
        // with the origin. For triangle 4, 5, 7 of the cube it is 1 * (1 * 1 - 0 * 1) = 1.
        // Triangles in the three faces through the origin add 0, the other six add 1 each.
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    // The division makes the result the volume itself: 6 / 6 = 1 for the unit cube, and -1 if all
    // its triangles faced inwards.
    return sum / 6.0;
}

// One model and what its import must give. The file field is a key for prepareModel: either a
// label it builds a file for, or the name of a ready model. The vertex count is the one after
// merging, so the binary STL's 36 separate corners are expected as 8.
struct Format {
    const char* label;
    std::string file; // in the scratch directory after preparation
    std::size_t triangles;
    std::size_t vertices;
    bool closed;
    double volume;
};

// The unit cube as binary little-endian PLY with quads.
std::string binaryPlyCube() {
    // The header is text and the data starts right after its last newline. It declares each face
    // as a one-byte count followed by 32-bit indices, which is the layout written below.
    std::string out = "ply\nformat binary_little_endian 1.0\nelement vertex 8\n"
                      "property float x\nproperty float y\nproperty float z\nelement face 6\n"
                      "property list uchar int vertex_indices\nend_header\n";
    for (int i = 0; i < 8; ++i) {
        // Same corner numbering as in the STL cube, computed from the bits of i: 6 (binary 110)
        // gives (0, 1, 1).
        float p[3] = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
        out.append(reinterpret_cast<const char*>(p), 12);
    }
    // Each quad joins the two STL triangles of a face: 0, 2, 3, 1 covers 0, 2, 3 and 0, 3, 1. The
    // import has to split them again to reach 12 triangles.
    const std::int32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                      {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        // The count byte and four indices make 17 bytes per face.
        out.push_back(4);
        out.append(reinterpret_cast<const char*>(q), 16);
    }
    return out;
}

// Turns the file key of a Format into a path. The binary and zipped models are produced in dir on
// demand; other keys go to model() unchanged.
std::string prepareModel(const std::string& label, const std::string& dir) {
    std::string name = label;
    if (name == "binary_stl") {
        writeFile(dir + "/cube.stl", binaryStlCube());
        return dir + "/cube.stl";
    }
    if (name == "binary_ply") {
        writeFile(dir + "/cube.ply", binaryPlyCube());
        return dir + "/cube.ply";
    }
    // A 3MF file is a zip package, so it is put together from its content types, its relationships
    // and the 3D folder.
    if (name == "3mf")
        return zipModelParts(dir + "/cube.3mf", "'[Content_Types].xml' _rels 3D");
    return model(name);
}

// GoogleTest finds this overload through the parameter's namespace, so it has to stay beside
// Format. Without it a failure would show the struct as raw bytes.
void PrintTo(const Format& f, std::ostream* os) {
    *os << f.label;
}

class GImportFormat : public ::testing::TestWithParam<Format> {};

TEST_P(GImportFormat, OneMergedMeshWithItsClosedness) {
    const Format& f = GetParam();
    std::string dir = scratchDir();
    std::string file = prepareModel(f.file, dir);
    std::string db = dir + "/new.g";
    ToolRun run = runG({"import", file, db, "--name", "part", "--color", "#FF8000", "--merge"});
    // The rest reads the database this run writes, so a failed import ends the test here.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::to_string(f.triangles) + " triangles"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(f.closed ? "closed" : "open"), std::string::npos) << run.out;

    OSTREL::ConstDatabase loaded;
    ASSERT_TRUE(loaded.LoadFile(db.c_str())) << loaded.LastError();
    OSTREL::ConstDatabase::ObjectInfo info;
    ASSERT_TRUE(loaded.DescribeObject("part", info));
    EXPECT_EQ(info.kind, "mesh");
    EXPECT_TRUE(info.topLevel);
    EXPECT_EQ(info.triangleCount, f.triangles);
    EXPECT_EQ(info.vertexCount, f.vertices);
    ASSERT_TRUE(info.hasColor);
    // #FF8000 split into its three hex pairs: red FF, green 80, blue 00.
    EXPECT_EQ(info.color[0], 0xFF);
    EXPECT_EQ(info.color[1], 0x80);
    EXPECT_EQ(info.color[2], 0x00);
    // Counts and closedness would look the same for a mesh turned inside out; the sign of the
    // volume tells them apart. It is computed from the stored row, not from what the tool reports.
    EXPECT_NEAR(signedVolume(readMeshRow(db, "part")), f.volume, 1e-9);
}

// A cube has to give 12 triangles, 8 vertices and volume 1 whatever the format, and two copies
// exactly twice that. The label becomes part of the test name, where GoogleTest takes only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, GImportFormat,
    ::testing::Values(Format{"AsciiStl", "cube_ascii.stl", 12, 8, true, 1.0},
                      Format{"BinaryStl", "binary_stl", 12, 8, true, 1.0},
                      Format{"ObjQuads", "cube.obj", 12, 8, true, 1.0},
                      Format{"Ply", "cube.ply", 12, 8, true, 1.0},
                      Format{"BinaryPly", "binary_ply", 12, 8, true, 1.0},
                      Format{"Off", "cube.off", 12, 8, true, 1.0},
                      // two nodes place the one mesh twice: both copies, merged into one
                      Format{"GltfNodesMerged", "two_cubes.gltf", 24, 16, true, 2.0},
                      Format{"GltfBinaryMerged", "two_cubes.glb", 24, 16, true, 2.0},
                      // a mirroring node must not turn the solid inside out
                      Format{"GltfMirror", "mirrored_cube.gltf", 12, 8, true, 1.0},
                      Format{"ThreeMf", "3mf", 12, 8, true, 1.0},
                      Format{"OpenSquare", "square_open.obj", 2, 4, false, 0.0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GImport, AddsToAnExistingDatabaseWithTheDefaultColour) {
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    ToolRun run = runG({"import", model("cube.off"), db, "--name", "cube"});
    ASSERT_EQ(run.status, 0) << run.err;
    OSTREL::ConstDatabase loaded;
    ASSERT_TRUE(loaded.LoadFile(db.c_str())) << loaded.LastError();
    // The object already there keeps its place and the import comes after it.
    EXPECT_EQ(loaded.ObjectNames(), (std::vector<std::string>{"sphere", "cube"}));
    OSTREL::ConstDatabase::ObjectInfo info;
    ASSERT_TRUE(loaded.DescribeObject("cube", info));
    EXPECT_TRUE(info.hasColor); // so that the import renders
    // The import leaves no journal or temporary file beside the database.
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"primitive_sphere.g"});
}

TEST(GImport, RefusesANameTaken) {
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    std::string before = readFile(db);
    ToolRun run = runG({"import", model("cube.off"), db, "--name", "sphere"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("'sphere'"), std::string::npos) << run.err;
    // Compared byte by byte: a refused import may not even rewrite the file with equal content in
    // another layout.
    EXPECT_EQ(readFile(db), before);
}

TEST(GImport, DropsTrianglesWithoutAreaAndRefusesBadNames) {
    std::string dir = scratchDir();
    // The second face has two corners at one position once vertices are merged.
    writeFile(dir + "/sliver.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\nf 1 2 4\n");
    ToolRun run = runG({"import", dir + "/sliver.obj", dir + "/db.g", "--name", "sliver"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Vertices 2 and 4 are both (1, 0, 0), so four vertices become three and face 1 2 4 becomes 1
    // 2 2, which has no area. The one triangle left borders on nothing, hence open.
    EXPECT_NE(run.out.find("1 triangles, 3 vertices, open"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 triangles without area dropped"), std::string::npos) << run.out;

    // A name the format does not allow fails as the load would, leaving the file as it was.
    std::string before = readFile(dir + "/db.g");
    for (const std::string& name : {std::string(), std::string("two\nlines")}) {
        ToolRun bad = runG({"import", model("cube.off"), dir + "/db.g", "--name", name});
        EXPECT_EQ(bad.status, 1) << bad.out;
        // One newline in all, so the line break inside the second name must not reach the message
        // as it is.
        EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
        EXPECT_EQ(readFile(dir + "/db.g"), before);
    }
}

TEST(GImport, RefusesADatabaseWithAWriteAheadLog) {
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    // SQLite keeps the write-ahead log under the database's name plus "-wal". The content here is
    // no real log; the file being there must be enough for the refusal.
    writeFile(db + "-wal", "changes that only the log holds");
    std::string before = readFile(db);
    ToolRun run = runG({"import", model("cube.off"), db, "--name", "cube"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("-wal"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(db), before);
}

TEST(GImport, RefusesADatabaseThatDoesNotLoad) {
    std::string dir = scratchDir();
    // An SQLite file starts with a fixed signature, which this text lacks.
    writeFile(dir + "/broken.g", "not a database at all, just text that is long enough......");
    std::string before = readFile(dir + "/broken.g");
    ToolRun run = runG({"import", model("cube.off"), dir + "/broken.g", "--name", "cube"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile(dir + "/broken.g"), before);
}

} // namespace
