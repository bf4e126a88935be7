// ostrel-g import of hostile model files: each fails with a reason and leaves the database as
// it was, before the import library can be made to allocate without bound or abort.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace fs = std::filesystem;

using namespace tooltest;

namespace {

// The committed glTF model with one piece of text replaced.
std::string gltfWith(const std::string& from, const std::string& to) {
    std::string text = readFile(model("two_cubes.gltf"));
    std::size_t at = text.find(from);
    // Only the first occurrence is replaced, so a case that names a repeated text changes one
    // place. When `from` does not occur, the model comes back unchanged.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// One row of the table below. The same label names the test and stands for the row in failure
// output, so it must be unique and made of letters and digits.
struct Hostile {
    const char* label;
    // The name the bytes are written under. Several rows pair it with content of another format,
    // as `model.dat` does with PLY, OFF and STL data.
    const char* file;
    // A std::string because many rows hold NUL bytes. They are built with explicit lengths or fill
    // counts, as a plain literal would end at its first NUL.
    std::string bytes;
    // A substring of the error output, not the whole of it. Rows with a bare "'" ask only that the
    // message quote something.
    const char* reason;
};

// The counts are text, so a row can claim any number whatever data follows. A vertex here is three
// floats, 12 bytes, which is why rows with 3 vertices append 36 NULs before the face list. The
// first two lines are exactly 36 characters, 4 and 32, and `PlyCommentEndHeaderFirst` cuts them
// off with `substr(36)`; changing them means changing that number too.
std::string plyHeader(const char* vertexCount, const char* faceCount) {
    return std::string("ply\nformat binary_little_endian 1.0\nelement vertex ") + vertexCount +
           "\nproperty float x\nproperty float y\nproperty float z\nelement face " + faceCount +
           "\nproperty list uchar int vertex_indices\nend_header\n";
}

// A binary STL is an 80-byte header, a 32-bit count and 50 bytes per triangle. This one is 134
// bytes whatever it claims, and `StlNoTriangles` keeps the first 84 to drop the triangle as well.
// The header is blanks, so the file does not start with "solid" as an ASCII STL would.
std::string binaryStlClaiming(std::uint32_t count) {
    std::string out(80, ' ');
    // The count goes in with the byte order of the test machine, which has to be little-endian to
    // match the format.
    out.append(reinterpret_cast<const char*>(&count), 4);
    out.append(50, '\0'); // room for one triangle only
    return out;
}

// A glTF asset whose last accessor, the cubes' positions replaced, has count elements and no
// buffer view: zeros, with one sparse value.
std::string gltfSparseWithoutView(const char* count) {
    std::string text = readFile(model("two_cubes.gltf"));
    std::size_t accessors = text.find("\"accessors\": [");
    // The new accessor goes in at the front of the array, so it takes index 0 and each accessor of
    // the file moves up by one. A reference to accessor 0 now reaches this one. The inserted text
    // ends in a comma because the file's own first accessor follows it.
    text.insert(accessors + std::string("\"accessors\": [").size(),
                std::string("{\"componentType\": 5126, \"count\": ") + count +
                    ", \"type\": \"VEC3\", \"sparse\": {\"count\": 1, \"indices\": "
                    "{\"bufferView\": 0, \"componentType\": 5125}, \"values\": "
                    "{\"bufferView\": 1}}},");
    return text;
}

// One face whose list length is a uchar. Rows that use it must supply the face's line after the
// vertex lines.
const std::string asciiPlyFace = "element face 1\nproperty list uchar int vertex_indices\n";
// Three vertices of three coordinates each, to be placed ahead of the face element, since PLY data
// follows the order in which the header declares its elements.
const std::string asciiPlyVertices = "element vertex 3\nproperty float x\nproperty float y\n"
                                     "property float z\n";

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `Hostile`. Without it a failing row would be shown as a dump of the object's raw bytes.
void PrintTo(const Hostile& h, std::ostream* os) {
    *os << h.label;
}

class GImportHostile : public ::testing::TestWithParam<Hostile> {};

// Each row runs twice, first against a copy of a real database and then against a path where none
// exists, so both updating and creating are covered.
TEST_P(GImportHostile, FailsAndLeavesTheDatabaseUnchanged) {
    const Hostile& h = GetParam();
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    // The whole file is kept in memory so that the later comparison is byte for byte and would
    // notice even a harmless rewrite.
    std::string before = readFile(db);
    writeFile(dir + "/" + h.file, h.bytes);
    ToolRun run = runG({"import", dir + "/" + h.file, db, "--name", "hostile"});
    // Exactly 1 and not just nonzero: a process that aborts does not end with the status of an
    // orderly failure.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(h.reason), std::string::npos) << run.err;
    // One newline means one line of error output, so neither log lines of the import library nor a
    // second message may accompany the reason.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(readFile(db), before);
    // The directory may hold only the model and the database, which rules out temporary or journal
    // files left behind. The expected names are sorted because the row's file can fall on either
    // side of the database: `comment.ply` comes before `primitive_sphere.g`, `short.stl` after it.
    std::vector<std::string> left = {h.file, "primitive_sphere.g"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(listDir(dir), left);

    // Nor is a database created when there was none.
    ToolRun fresh = runG({"import", dir + "/" + h.file, dir + "/fresh.g", "--name", "hostile"});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_FALSE(exists(dir + "/fresh.g"));
}

// Binary counts are spelled low byte first: F0 FF FF FF is 0xFFFFFFF0, or 4294967280. In
// `HugePlyList` the list length becomes a uint, so those four bytes follow the 36 bytes of
// vertices directly and are read as the length. In `PlyNegativeListLength` it becomes a char, so
// the single byte FF is -1. The lambda at the end turns the label into the last part of the test's
// name.
INSTANTIATE_TEST_SUITE_P(
    Files, GImportHostile,
    ::testing::Values(
        Hostile{"EmptyStl", "empty.stl", "", "is empty"},
        Hostile{"EmptyObj", "empty.obj", "", "is empty"},
        Hostile{"ShortBinaryStl", "short.stl", std::string(40, '\x01'), "too short"},
        Hostile{"HugeStlCount", "huge.stl", binaryStlClaiming(0xFFFFFFFFu), "4294967295 triangles"},
        Hostile{"StlNoTriangles", "none.stl", binaryStlClaiming(0).substr(0, 84), "no triangles"},
        Hostile{"AsciiStlNoFacets", "none2.stl", "solid nothing\nendsolid nothing\n", "'"},
        Hostile{"HugePlyCount", "huge.ply", plyHeader("4000000000", "1") + std::string(64, '\0'),
                "4000000000 'vertex'"},
        Hostile{"HugePlyFaces", "faces.ply", plyHeader("3", "900000000") + std::string(64, '\0'),
                "900000000 'face'"},
        Hostile{"HugePlyList", "list.ply",
                plyHeader("3", "1").replace(plyHeader("3", "1").find("uchar"), 5, "uint") +
                    std::string(36, '\0') + std::string("\xF0\xFF\xFF\xFF", 4) +
                    std::string(12, '\0'),
                "declares 4294967280 entries"},
        Hostile{"HugeAsciiPlyList", "list2.ply",
                "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                "end_header\n0 0 0\n1 0 0\n0 1 0\n4000000000 0 1 2\n",
                "declares 4000000000 entries"},
        Hostile{"HugeOffCounts", "huge.off", "OFF\n999999999 999999999 0\n0 0 0\n",
                "999999999 vertices"},
        Hostile{"OffNoFaces", "none.off", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", "no faces"},
        Hostile{"ObjNoFaces", "points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "'"},
        Hostile{"ObjBadIndex", "bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99\n", "'"},
        Hostile{"OffBadIndex", "bad.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 99\n", "'"},
        Hostile{"PlyBadIndex", "bad.ply",
                "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 99\n",
                "'"},
        Hostile{"HugeGltfAccessor", "huge.gltf", gltfWith("\"count\": 8", "\"count\": 1000000000"),
                "do not fit in buffer view"},
        Hostile{"HugeGltfBuffer", "buffer.gltf",
                gltfWith("\"byteLength\": 168", "\"byteLength\": 4000000000"), "4000000000"},
        Hostile{"NotAModel", "noise.obj", std::string("\x7f\x01\x02garbage\xff\xfe", 12),
                "not a model file of a supported kind"},
        // The pre-checks decide by content, as the importer does, and read the header by lines.
        Hostile{"PlyCommentEndHeaderFirst", "comment.ply",
                "ply\nformat binary_little_endian 1.0\ncomment end_header\n" +
                    plyHeader("4000000000", "1").substr(36) + std::string(64, '\0'),
                "4000000000 'vertex'"},
        Hostile{"PlyCarriageReturnsOnly", "cr.ply",
                [] {
                    std::string h = plyHeader("400000000", "1");
                    // Replaced before the zeros are appended, so that only the header changes. No
                    // LF is left in it, and the expected reason is the line endings, not the
                    // 400000000 vertices.
                    std::replace(h.begin(), h.end(), '\n', '\r');
                    return h + std::string(64, '\0');
                }(),
                "must end its lines with LF alone"},
        Hostile{"PlyAsciiCarriageReturnsOnly", "cr2.ply",
                "ply\rformat ascii 1.0\r" + asciiPlyVertices + asciiPlyFace +
                    "end_header\r0 0 0\r1 0 0\r0 1 0\r4000000000 0 1 2\r",
                "declares 4000000000 entries"},
        Hostile{"PlyUpperCaseMagic", "upper.ply",
                "PLY" + plyHeader("4000000000", "1").substr(3) + std::string(64, '\0'),
                "4000000000 'vertex'"},
        Hostile{"PlyUnderAnotherName", "model.dat",
                plyHeader("4000000000", "1") + std::string(64, '\0'), "4000000000 'vertex'"},
        Hostile{"PlyNegativeListLength", "negative.ply",
                plyHeader("3", "1").replace(plyHeader("3", "1").find("uchar"), 5, "char") +
                    std::string(36, '\0') + "\xFF" + std::string(12, '\0'),
                "has the count -1"},
        // For the importer a vertical tab is part of a word: it would read on for good.
        Hostile{"PlyEndHeaderWithVerticalTab", "vtab.ply",
                "ply\nformat ascii 1.0\n" + asciiPlyVertices + asciiPlyFace +
                    "end_header\v0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                "is not a comment, element, property or end_header line"},
        // Header lines the importer would read in a way of its own.
        Hostile{"PlyPropertyOfUnknownType", "type.ply",
                "ply\nformat ascii 1.0\nelement vertex 3\nproperty flo]at x\n" + asciiPlyFace +
                    "end_header\n0\n1\n2\n3 0 1 2\n",
                "the property 'x' has the unknown type 'flo]at'"},
        Hostile{"PlyStrayHeaderLine", "stray.ply",
                "ply\nformat ascii 1.0\ncommentary\n" + asciiPlyVertices + asciiPlyFace +
                    "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                "line 3 of the PLY header is not a comment"},
        // The importer writes a second vertex or face element past the end of its arrays.
        Hostile{"PlyTwoVertexElements", "twice.ply",
                "ply\nformat ascii 1.0\n" + asciiPlyVertices +
                    "element vertex 6\nproperty float x\nproperty float y\nproperty float z\n" +
                    asciiPlyFace + "end_header\n" + std::string(9 * 6, ' ') + "\n3 0 1 2\n",
                "declares 2 'vertex' elements"},
        Hostile{"PlyFacesAndStrips", "strips.ply",
                "ply\nformat ascii 1.0\n" + asciiPlyVertices + asciiPlyFace +
                    "element tristrips 1\nproperty list int int vertex_indices\nend_header\n0 0 "
                    "0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 2\n",
                "declares 2 'face' or 'tristrips' elements"},
        Hostile{"OffUnderAnotherName", "model.dat", "OFF\n999999999 999999999 0\n0 0 0\n",
                "999999999 vertices"},
        Hostile{"OffIndexOutOfRangeUnderAnotherName", "bad.dat",
                "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 99\n", "uses vertex 99 of 3"},
        Hostile{"StlUnderAnotherName", "model.dat", binaryStlClaiming(0xFFFFFFFFu),
                "not a model file of a supported kind"},
        Hostile{"GltfSparseWithoutBufferView", "sparse.gltf", gltfSparseWithoutView("300000000"),
                "declares 300000000 elements without a buffer view"},
        // The sparse index is read as a uint32 from the cube's 16-bit indices 0 and 2: 131072.
        Hostile{"GltfSparseIndexOutOfRange", "sparse2.gltf", gltfSparseWithoutView("2"),
                "is 131072, out of range for 2 elements"},
        Hostile{"GltfTooDeep", "deep.gltf",
                "{\"asset\": {\"version\": \"2.0\"}, \"extras\": " + std::string(100, '[') +
                    std::string(100, ']') + "}",
                "nests deeper than 64 levels"},
        Hostile{"GltfVersionOne", "old.gltf", gltfWith("\"version\": \"2.0\"", "\"version\": \"1.0\""),
                "glTF version '1.0' is not supported"},
        Hostile{"GltfCircularNodes", "cycle.gltf",
                [] {
                    // The text matched includes the line break and indentation of the committed
                    // file, so reformatting that model would leave this replacement without
                    // effect.
                    std::string text =
                        gltfWith("\"mesh\": 0\n  },", "\"mesh\": 0, \"children\": [1]\n  },");
                    // This closes the loop: node 0 lists node 1, and node 1 now lists node 0. It
                    // relies on the first "translation" of the file belonging to node 1.
                    text.insert(text.find("\"translation\""), "\"children\": [0], ");
                    return text;
                }(),
                "is its own ancestor"}),
    [](const auto& info) { return std::string(info.param.label); });

// All five packages are built first and then imported in turn into the same database. As each
// import must leave it unchanged, the one saved copy serves for every comparison.
TEST(GImport, HostileThreeMfPackagesLeaveTheDatabaseUnchanged) {
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    std::string before = readFile(db);

    // The model part's directory entry claims 4 GB: the importer would allocate that much.
    std::string bytes =
        readFile(zipModelParts(dir + "/bomb.3mf", "'[Content_Types].xml' _rels 3D"));
    const std::string part = "3D/3dmodel.model";
    std::size_t entry = std::string::npos;
    // Walks the zip's central directory by its record signature. The same four bytes could also
    // turn up in compressed data, so a hit counts only if the part's name stands at offset 46,
    // where a directory record holds it.
    for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
         at = bytes.find("PK\x01\x02", at + 4))
        if (bytes.compare(at + 46, part.size(), part) == 0)
            entry = at;
    // Stops here if the part was not found, since the replacement below needs a real offset.
    ASSERT_NE(entry, std::string::npos);
    // Offset 24 of a directory record is the uncompressed size. The bytes give 4294967280, the
    // number expected in the message; 0xFFFFFFFF would instead be the zip format's marker for a
    // size kept in a ZIP64 field. The literal has no NUL, so all four bytes are written.
    bytes.replace(entry + 24, 4, "\xF0\xFF\xFF\xFF");
    writeFile(dir + "/bomb.3mf", bytes);
    // Without the model part the importer would abort rather than fail.
    zipModelParts(dir + "/hollow.3mf", "'[Content_Types].xml' _rels");

    // The model part padded within the deflate ratio: the importer would hold it whole.
    std::string padded = dir + "/padded";
    // Works on a copy, because the model part is overwritten twice and the committed files must
    // stay as they are.
    fs::copy(model("cube_3mf"), padded, fs::copy_options::recursive);
    std::string text = readFile(padded + "/3D/3dmodel.model");
    std::size_t afterModelTag = text.find('>', text.find("<model")) + 1;
    // `insert` changes `text` itself, so from here on it contains the 200000 blanks. The code for
    // the tagged package below has to step over them.
    writeFile(padded + "/3D/3dmodel.model", text.insert(afterModelTag, std::string(200000, ' ')));
    zipParts(dir + "/padded.3mf", padded, "'[Content_Types].xml' _rels 3D");
    // Thousands of tags that are not the model, each padded to just under the run limit.
    std::string tagged = text.substr(0, afterModelTag);
    // Each pass adds 6 characters of tag and 60000 blanks, 2400240 in all. No single run is as
    // long as the 200000 of the package before, so a check on run length alone would not report
    // this one.
    for (int i = 0; i < 40; ++i)
        tagged += "<m:x/>" + std::string(60000, ' ');
    // Skips the tag and the 200000 inserted blanks to reach the original body. The padded package
    // is already zipped, so its model part can be overwritten.
    writeFile(padded + "/3D/3dmodel.model", tagged + text.substr(afterModelTag + 200000));
    zipParts(dir + "/sparse-tags.3mf", padded, "'[Content_Types].xml' _rels 3D");

    // A model part whose CRC, in the directory and its local header alike, is wrong: the
    // importer's zip reader refuses the part and then aborts.
    bytes = readFile(zipModelParts(dir + "/crc.3mf", "'[Content_Types].xml' _rels 3D"));
    for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
         at = bytes.find("PK\x01\x02", at + 4))
        if (bytes.compare(at + 46, part.size(), part) == 0) {
            // Offset 16 of a directory record is the CRC. Flipping one bit keeps every length and
            // offset valid, so the archive still reads well up to the check of the data.
            bytes[at + 16] = static_cast<char>(bytes[at + 16] ^ 1);
            // Offset 42 holds the position of the local header, low byte first. Two of its four
            // bytes are read, which is enough for an archive under 64 KB. The casts keep bytes of
            // 0x80 and above from being extended as negative numbers.
            std::size_t local = static_cast<unsigned char>(bytes[at + 42]) |
                                static_cast<unsigned char>(bytes[at + 43]) << 8;
            // The local header keeps its copy of the CRC at offset 14. With the same bit flipped
            // there, the two copies agree and only the data contradicts them.
            bytes[local + 14] = static_cast<char>(bytes[local + 14] ^ 1);
        }
    writeFile(dir + "/crc.3mf", bytes);
    fs::remove_all(padded);

    struct Case {
        const char* file;
        const char* reason;
    } cases[] = {{"bomb.3mf", "declares 4294967280 bytes"},
                 {"hollow.3mf", "is missing"},
                 {"padded.3mf", "bytes without markup"},
                 {"sparse-tags.3mf", "tags: padding, not a model"},
                 {"crc.3mf", "its CRC does not match"}};
    // The file name is attached to the status check, because a plain loop gives no test name that
    // tells which package failed.
    for (const Case& c : cases) {
        ToolRun run = runG({"import", dir + "/" + c.file, db, "--name", "hostile"});
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(readFile(db), before);
    }
}

} // namespace
