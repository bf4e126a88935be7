// ostrel-g import's reasons for model files it cannot take: each names the format the file
// really has, the line or record at fault and the count as the file holds it, with no more of
// the file than a short escaped excerpt and none of the import library's own names.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace tooltest;

namespace {

// One row of the table below. What a message must not say matters as much as what it must: a
// reason can sound plausible and still describe a format the file does not have.
struct Misleading {
    const char* label;
    const char* file;
    std::string bytes;
    std::vector<std::string> says;  // each must be in the message
    // May be empty; the checks that apply to every row still run.
    std::vector<std::string> never; // none may be
};

// Keeps a failing row readable: GoogleTest prints the label in place of the file's bytes and both
// lists.
void PrintTo(const Misleading& m, std::ostream* os) {
    *os << m.label;
}

std::string asciiStl(const std::string& secondVertex) {
    std::string facet = " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex " +
                        secondVertex + "\n   vertex 0 1 0\n  endloop\n endfacet\n";
    std::string good = " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                       "   vertex 0 1 0\n  endloop\n endfacet\n";
    std::string out = "solid part\n" + facet;
    // Each of these facets is 101 characters, so 4040 characters follow the bad one. A message
    // that quoted the rest of the file would far exceed the limit of 200 checked in the test.
    for (int i = 0; i < 40; ++i)
        out += good; // a long rest that must not be printed
    return out + "endsolid part\n";
}

// A valid header for three vertices and one face. The rows append four data lines, of which one
// holds the error, so the header itself is never the reason. Messages count elements from 0: the
// second vertex line is "vertex 1".
const std::string plyAsciiHeader =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";

// The list length is declared as char, not uchar, so the byte FF means -1. Read as unsigned it
// would be 255, which is why the row forbids that number along with 18446744073709551615, the
// value of -1 in 64 unsigned bits.
std::string plyBinarySignedCount() {
    std::string out = "ply\nformat binary_little_endian 1.0\nelement vertex 3\n"
                      "property float x\nproperty float y\nproperty float z\nelement face 1\n"
                      "property list char int vertex_indices\nend_header\n";
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    out.append(reinterpret_cast<const char*>(v), sizeof v); // the test machine is little-endian
    out.push_back('\xFF');                                  // a count of -1
    // Three indices follow as for a proper triangle, so the data has its full size and only the
    // count is wrong.
    const std::int32_t i[3] = {0, 1, 2};
    out.append(reinterpret_cast<const char*>(i), sizeof i);
    return out;
}

// Empty: it only ties the test below to its table of rows, and every run makes its own scratch
// directory.
class GImportMessage : public ::testing::TestWithParam<Misleading> {};

// Imports each row into a database that does not exist yet, then takes the single error line
// apart: the row's own wanted and unwanted texts first, then limits common to all rows.
TEST_P(GImportMessage, NamesTheFormatAndThePlaceWithoutInternals) {
    const Misleading& m = GetParam();
    std::string dir = scratchDir();
    writeFile(dir + "/" + m.file, m.bytes);
    ToolRun run = runG({"import", dir + "/" + m.file, dir + "/out.g", "--name", "part"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_FALSE(exists(dir + "/out.g"));
    // Must hold before going on, because the code below treats the output as one message.
    ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Drops everything up to and including the file's name. Otherwise a name such as `count.ply`
    // could satisfy or break a text check by itself, and the length limit would depend on where
    // the scratch directory lies.
    std::string message = run.err.substr(run.err.find(m.file) + std::strlen(m.file));
    for (const std::string& part : m.says)
        EXPECT_NE(message.find(part), std::string::npos) << "wanted " << part << " in " << run.err;
    for (const std::string& part : m.never)
        EXPECT_EQ(message.find(part), std::string::npos)
            << "unwanted " << part << " in " << run.err;
    // These apply to every row, whatever its `never` list holds: identifiers of the import
    // library, any C++ scope operator and the heading of its validation errors.
    for (const char* internal : {"aiScene", "mNum", "::", "Validation failed"})
        EXPECT_EQ(message.find(internal), std::string::npos) << run.err;
    EXPECT_LT(message.size(), 200u) << run.err;
    // The loop variable is unsigned so that bytes from 0x80 up are not taken for negative values.
    // Only printable ASCII and the closing newline may appear, so a control byte from the file has
    // to be written out, as in `\x01`.
    for (unsigned char c : message)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F))
            << "raw byte " << int(c) << " in " << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GImportMessage,
    ::testing::Values(
        // Once read as a binary STL "declaring 1697656880 triangles".
        Misleading{"AsciiStlControlByte",
                   "control.stl",
                   asciiStl("1 0\x01 0"),
                   {"ASCII STL", "line 5", "\"vertex 1 0\\x01 0\"", "column 14"},
                   {"binary", "declares", "triangles"}},
        // Once printed the rest of the file after the bad number.
        Misleading{"AsciiStlBrokenVertex",
                   "broken.stl",
                   asciiStl("1 0 zz"),
                   {"ASCII STL line 5", "\"zz\" is not a number"},
                   {"endloop", "endsolid", "facet"}},
        Misleading{"AsciiStlFourCorners",
                   "four.stl",
                   "solid q\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                   "   vertex 1 1 0\n   vertex 0 1 0\n  endloop\n endfacet\nendsolid q\n",
                   {"ASCII STL line 2", "facet 1 has 4 vertices, not 3"},
                   {"Invalid number"}},
        Misleading{"AsciiStlFacetWithoutNormal",
                   "bare.stl",
                   "solid q\n facet outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                   "   vertex 1 1 0\n  endloop\n endfacet\nendsolid q\n",
                   {"ASCII STL line 2", "facet normal"},
                   {"buffer size"}},
        Misleading{"AsciiStlNoFacets",
                   "none.stl",
                   "solid part\nendsolid part\n",
                   {"ASCII STL file holds no facets"},
                   {"contains no vertices"}},
        Misleading{"ObjBrokenVertex",
                   "broken.obj",
                   "v 0 0 0\nv 1 0 x\nv 0 1 0\nf 1 2 3\n",
                   {"OBJ line 2 \"v 1 0 x\"", "\"x\" is not a number"},
                   {"out of range"}},
        Misleading{"ObjIndexBeyond",
                   "beyond.obj",
                   "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99\n",
                   {"OBJ line 4", "vertex 99 of 3"},
                   {}},
        Misleading{"ObjOnlyLines",
                   "lines.obj",
                   "v 0 0 0\nv 1 0 0\nl 1 2\n",
                   {"OBJ file holds no faces"},
                   {"No meshes"}},
        Misleading{"OffBrokenVertex",
                   "broken.off",
                   "OFF\n3 1 0\n0 0 0\n1 0 x\n0 1 0\n3 0 1 2\n",
                   {"OFF line 2 after the counts", "vertex 1", "\"x\" is not a number"},
                   {"Cannot parse"}},
        Misleading{"OffOnlyLines",
                   "lines.off",
                   "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n",
                   {"face 0 has 2 vertices"},
                   {"No meshes"}},
        // Once printed as 18446744073709551615 entries.
        Misleading{"PlyCountNotANumber",
                   "count.ply",
                   plyAsciiHeader + "0 0 0\n1 0 0\n0 1 0\nx 0 1 2\n",
                   {"face 0", "'vertex_indices'", "the count \"x\""},
                   {"18446744073709551615"}},
        Misleading{"PlyNegativeAsciiCount",
                   "negative.ply",
                   plyAsciiHeader + "0 0 0\n1 0 0\n0 1 0\n-1 0 1 2\n",
                   {"face 0", "the count \"-1\""},
                   {"18446744073709551615"}},
        Misleading{"PlyNegativeBinaryCount",
                   "signed.ply",
                   plyBinarySignedCount(),
                   {"face 0", "the count -1"},
                   {"18446744073709551615", "255"}},
        Misleading{"PlyValueNotANumber",
                   "value.ply",
                   plyAsciiHeader + "0 0 0\n1 w 0\n0 1 0\n3 0 1 2\n",
                   {"vertex 1", "'y'", "\"w\", which is not a number"},
                   {"Cannot parse"}},
        // The import library read on forever after an end_header that ends another line.
        Misleading{"PlyEndHeaderInsideALine",
                   "endless.ply",
                   "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                   "property float z\nelement face 1\nproperty list uchar int vertend_header\n"
                   "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                   {"line 9 of the PLY header is not"},
                   {}},
        Misleading{"PlyBrokenHeaderLine",
                   "header.ply",
                   "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                   "property float z\nelement face 1\nproper\nty list uchar int vertex_indices\n"
                   "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                   {"line 8 of the PLY header is not"},
                   {"Cannot parse"}},
        // Once the import library's "aiScene::mNumMeshes is 0" or "Mesh contains no faces".
        Misleading{"PlyOnlyVertices",
                   "points.ply",
                   "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                   "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n",
                   {"PLY file holds no faces"},
                   {}},
        Misleading{"OtherFormat",
                   "scene.fbx",
                   std::string("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27) +
                       std::string(64, '\0'),
                   {"not a model file of a supported kind"},
                   {"Kaydara"}},
        Misleading{"GltfEmptyScene",
                   "empty.gltf",
                   R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": []}]})",
                   {"holds no faces"},
                   {}}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
