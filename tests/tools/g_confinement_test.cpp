// What ostrel-g reads, writes and prints is what the user named: a model's referenced files only
// from its own folder and only regular ones, scripts that change rows and nothing else, side
// files that cannot block, target databases without schema objects of their own, and printed
// text that cannot drive the terminal.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>

using namespace tooltest;
namespace fs = std::filesystem;

namespace {

// The committed glTF cubes with their buffer moved to a file named uri (relative to the model).
std::string gltfWithBufferFile(const std::string& uri) {
    std::string text = readFile(model("two_cubes.gltf"));
    // The search text includes the opening quote, so start lies on that quote and the search for
    // the closing one begins a character later. The replaced length, end - start + 1, covers both
    // quotes, which the new text brings back.
    std::size_t start = text.find("\"data:");
    std::size_t end = text.find('"', start + 1);
    text.replace(start, end - start + 1, "\"" + uri + "\"");
    return text;
}

// The 168 bytes of the cubes' buffer.
std::string cubeBuffer() {
    std::string text = readFile(model("two_cubes.gltf"));
    // Adding 7 steps over the word "base64," itself, so the text runs from the first encoded
    // character up to the closing quote.
    std::size_t start = text.find("base64,") + 7;
    std::string b64 = text.substr(start, text.find('"', start) - start);
    std::string out;
    std::uint32_t bits = 0;
    int have = 0;
    for (char c : b64) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(alphabet, c);
        // strchr also finds the terminating zero of the alphabet, so a zero character needs its
        // own test. Padding signs are not in the alphabet and are skipped here.
        if (at == nullptr || c == '\0')
            continue;
        // Each character adds six bits at the low end, and have counts those not yet written out.
        // For "TWF", T (19) and W (22) give 1238 with 12 bits held; shifting by 4 yields 77, 'M'.
        // F (5) then makes 10 bits, and shifting by 2 yields 'a'. At most 12 bits are ever
        // pending, so the 24-bit mask loses nothing that is needed.
        bits = ((bits << 6) | static_cast<std::uint32_t>(at - alphabet)) & 0xFFFFFF;
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += static_cast<char>((bits >> have) & 0xFF);
        }
    }
    return out;
}

// One buffer reference that import must refuse. As prepare is a plain function pointer, the
// lambdas given for it cannot capture and get the folder as their argument.
struct Reference {
    const char* label;
    const char* uri;
    // Prepares what the uri names, in the model's folder dir (outside it: dir/..).
    void (*prepare)(const std::string& dir);
    // Searched for as a part of standard error, so it may leave out the start of the message.
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Reference& r, std::ostream* os) {
    *os << r.label;
}

class GImportReferences : public ::testing::TestWithParam<Reference> {};

// The database is compared byte for byte with its state before the run, so a refused import must
// leave no trace in it. The time limit is there for the FIFO: nobody writes to it, and a plain
// blocking open for reading would wait.
TEST_P(GImportReferences, OnlyRegularFilesInTheModelsFolderAreRead) {
    const Reference& r = GetParam();
    std::string root = scratchDir();
    std::string dir = root + "/model";
    fs::create_directories(dir);
    // A secret beside the folder, of the buffer's size so that only the rule stops it.
    writeFile(root + "/secret.bin", std::string(168, 'S'));
    r.prepare(dir);
    writeFile(dir + "/cubes.gltf", gltfWithBufferFile(r.uri));
    std::string db = copyOfFixture("primitive_sphere.g", root);
    std::string before = readFile(db);

    auto start = std::chrono::steady_clock::now();
    ToolRun run = runG({"import", dir + "/cubes.gltf", db, "--name", "cubes"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find(r.reason), std::string::npos) << run.err;
    EXPECT_EQ(readFile(db), before);
}

// Twelve parent steps reach the root from any folder up to twelve levels deep, since further ones
// stay at the root. In the percent-encoded case %2E stands for a dot, so the name decodes to
// ../secret.bin.
INSTANTIATE_TEST_SUITE_P(
    Uris, GImportReferences,
    ::testing::Values(
        Reference{"ParentFolder", "../secret.bin", [](const std::string&) {},
                  "buffer 0 refers to '../secret.bin', which is outside the model's folder"},
        Reference{"TwelveParents", "../../../../../../../../../../../../etc/hostname",
                  [](const std::string&) {}, "which is outside the model's folder"},
        Reference{"AbsolutePath", "/etc/hostname", [](const std::string&) {},
                  "'/etc/hostname', which is outside the model's folder"},
        Reference{"PercentEncodedParent", "%2E%2E/secret.bin", [](const std::string&) {},
                  "which is outside the model's folder"},
        Reference{"SymlinkOutOfTheFolder", "link.bin",
                  [](const std::string& dir) {
                      // The link itself lies in the model's folder and only its target is outside,
                      // so looking at the name alone would not catch it.
                      fs::create_symlink(dir + "/../secret.bin", dir + "/link.bin");
                  },
                  "'link.bin', which is outside the model's folder"},
        Reference{"Fifo", "buffer.fifo",
                  [](const std::string& dir) {
                      // A failing ASSERT returns from this lambda only; the failure is recorded,
                      // but the test body that called it goes on.
                      ASSERT_EQ(::mkfifo((dir + "/buffer.fifo").c_str(), 0600), 0);
                  },
                  "'buffer.fifo', which is not a regular file"},
        Reference{"Directory", "sub",
                  [](const std::string& dir) { fs::create_directory(dir + "/sub"); },
                  "'sub', which is not a regular file"}),
    [](const auto& info) { return std::string(info.param.label); });

// The counterpart to the refusals: the same kind of reference is accepted beside the model and in
// a folder below it. The first import has to create out.g and the second adds to it under another
// name. A plain TEST can share the name because the parameterized suite is registered with the
// prefix Uris/.
TEST(GImportReferences, BuffersInTheFolderAndBelowItAreRead) {
    std::string dir = scratchDir();
    fs::create_directories(dir + "/data");
    writeFile(dir + "/cubes.bin", cubeBuffer());
    writeFile(dir + "/data/cubes.bin", cubeBuffer());
    writeFile(dir + "/beside.gltf", gltfWithBufferFile("cubes.bin"));
    writeFile(dir + "/below.gltf", gltfWithBufferFile("data/cubes.bin"));
    for (const char* file : {"beside.gltf", "below.gltf"}) {
        ToolRun run = runG({"import", dir + "/" + file, dir + "/out.g", "--name", file, "--merge"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("24 triangles"), std::string::npos) << run.out;
    }
}

// An OBJ's material library is not needed for the mesh: one that cannot be read is skipped,
// and a FIFO in its place does not hang the import.
TEST(GImportReferences, ObjMaterialLibraryThatIsAFifoIsSkipped) {
    std::string dir = scratchDir();
    ASSERT_EQ(::mkfifo((dir + "/cube.mtl").c_str(), 0600), 0);
    // The mtllib line is put in front of the model so that the import surely meets a reference to
    // the FIFO.
    writeFile(dir + "/cube.obj", "mtllib cube.mtl\n" + readFile(model("cube.obj")));
    auto start = std::chrono::steady_clock::now();
    ToolRun run = runG({"import", dir + "/cube.obj", dir + "/out.g", "--name", "cube"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 0) << run.err;
}

// The format is the content's, whatever the name says.
struct Renamed {
    const char* label;
    const char* file;
    // Held as a string of its own, because some cases alter the content of the model file before
    // it is written.
    std::string bytes;
    const char* triangles;
};

void PrintTo(const Renamed& r, std::ostream* os) {
    *os << r.label;
}

class GImportByContent : public ::testing::TestWithParam<Renamed> {};

// Only the name written to disk misleads; the triangle count shows that the content was read as
// the right format.
TEST_P(GImportByContent, ImportsAsWhatTheBytesAre) {
    const Renamed& r = GetParam();
    std::string dir = scratchDir();
    writeFile(dir + "/" + r.file, r.bytes);
    ToolRun run = runG({"import", dir + "/" + r.file, dir + "/out.g", "--name", "m", "--merge"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(r.triangles), std::string::npos) << run.out;
}

// Swaps line feeds for carriage returns one for one, so the length stays the same and no line feed
// is left to end a line.
std::string crOnly(std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

// The models are read when the parameters are generated, before the tests run. For the upper-case
// case, substr(3) drops the three letters of the magic word and "PLY" takes their place.
INSTANTIATE_TEST_SUITE_P(
    Files, GImportByContent,
    ::testing::Values(
        Renamed{"OffAsDat", "cube.dat", readFile(model("cube.off")), "12 triangles"},
        Renamed{"PlyAsTxt", "cube.txt", readFile(model("cube.ply")), "12 triangles"},
        Renamed{"PlyUpperCaseMagic", "upper.ply", "PLY" + readFile(model("cube.ply")).substr(3),
                "12 triangles"},
        Renamed{"AsciiPlyWithCarriageReturns", "cr.ply", crOnly(readFile(model("cube.ply"))),
                "12 triangles"},
        Renamed{"GltfAsJson", "cubes.json", readFile(model("two_cubes.gltf")), "24 triangles"},
        Renamed{"StlAsModel", "cube.model", readFile(model("cube_ascii.stl")), "12 triangles"}),
    [](const auto& info) { return std::string(info.param.label); });

// A side file that is a FIFO would block SQLite's read of the journal for good.
class GSideFiles : public ::testing::TestWithParam<const char*> {};

// The parameter is the suffix that SQLite appends to the database path for a side file. The same
// FIFO stays in place for the whole loop, so each command has to refuse it by itself, and the time
// is taken anew for each.
TEST_P(GSideFiles, FifoJournalFailsEveryCommandAtOnce) {
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    ASSERT_EQ(::mkfifo((db + GetParam()).c_str(), 0600), 0);
    std::vector<std::vector<std::string>> commands = {
        {"check", db},
        {"info", db},
        {"tree", db},
        {"import", model("cube.obj"), db, "--name", "cube"}};
    for (const auto& args : commands) {
        auto start = std::chrono::steady_clock::now();
        ToolRun run = runG(args);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << args[0];
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_NE(run.err.find("the '" + std::string(GetParam()) +
                               "' file beside it is not a regular file (a FIFO)"),
                  std::string::npos)
            << run.err;
    }
}

// No name generator is given, so the cases are numbered: the suffixes contain a hyphen, which test
// names may not have.
INSTANTIATE_TEST_SUITE_P(Suffixes, GSideFiles, ::testing::Values("-journal", "-wal", "-shm"));

// Import writes rows into the format's tables; an index, trigger or view would be evaluated or
// run with them.
struct Foreign {
    const char* label;
    const char* sql;
    const char* reason;
};

void PrintTo(const Foreign& f, std::ostream* os) {
    *os << f.label;
}

class GImportTarget : public ::testing::TestWithParam<Foreign> {};

// The object is added through SQLite directly, past the tool. The snapshot is taken after that and
// after the handle is closed, so the comparison covers only what the import does.
TEST_P(GImportTarget, SchemaObjectsTheFormatDoesNotDefineAreRefused) {
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, GetParam().sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
    std::string before = readFile(db);
    ToolRun run = runG({"import", model("cube.obj"), db, "--name", "cube"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(GetParam().reason), std::string::npos) << run.err;
    EXPECT_EQ(readFile(db), before);
}

// The index would compute its expression for each mesh row inserted, and the trigger would empty
// the object table at the first one. The view is refused too, though inserting into a table does
// not run it.
INSTANTIATE_TEST_SUITE_P(
    Objects, GImportTarget,
    ::testing::Values(Foreign{"ExpressionIndex",
                              "CREATE INDEX heavy ON mesh(length(vertices || vertices))",
                              "has the index 'heavy', which the format does not define"},
                      Foreign{"Trigger",
                              "CREATE TRIGGER t AFTER INSERT ON mesh BEGIN DELETE FROM object; END",
                              "has the trigger 't'"},
                      Foreign{"View", "CREATE VIEW v AS SELECT * FROM object", "has the view 'v'"}),
    [](const auto& info) { return std::string(info.param.label); });

// A new database and imports beside a path longer than SQLite's 512-byte limit.
TEST(GLongPaths, NewImportAndCheckBeyondSqlitesLimit) {
    std::string deep = scratchDir();
    // Three folder names of 200 characters with their slashes add 603 characters to the path. That
    // passes 512, while each single name stays below the usual limit of 255 bytes.
    for (int i = 0; i < 3; ++i)
        deep += "/" + std::string(200, static_cast<char>('a' + i));
    fs::create_directories(deep);
    std::string db = deep + "/model.g";
    EXPECT_EQ(runG({"new", db, "--title", "Deep"}).status, 0);
    ToolRun imported = runG({"import", model("cube.obj"), db, "--name", "cube"});
    EXPECT_EQ(imported.status, 0) << imported.err;
    ToolRun info = runG({"info", db});
    EXPECT_EQ(info.status, 0) << info.err;
    // The title was set by the first command, so finding it after the import shows that the import
    // kept the existing database.
    EXPECT_NE(info.out.find("title:   Deep"), std::string::npos) << info.out;
    // Nothing but the database may remain in the folder, so a journal or temporary file left by
    // one of the three commands fails here.
    EXPECT_EQ(listDir(deep), std::vector<std::string>{"model.g"});
}

} // namespace
