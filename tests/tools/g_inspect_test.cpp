// ostrel-g check, info and tree on built fixtures and broken files.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tooltest;

namespace {

// Carries no state; the parameter is the path of a database that must pass the check.
class GCheckGood : public ::testing::TestWithParam<std::string> {};

TEST_P(GCheckGood, EveryBuiltDatabaseIsFine) {
    ToolRun run = runG({"check", GetParam()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("loads"), std::string::npos) << run.out;
    // A good file must produce no message on the error stream, not even a warning beside status 0.
    EXPECT_TRUE(run.err.empty()) << run.err;
}

// No naming function is given, so GoogleTest numbers these cases from 0 in the order listed.
INSTANTIATE_TEST_SUITE_P(Examples, GCheckGood,
                         ::testing::Values(example("showcase.g"), example("drilled_block.g"),
                                           example("csg_grid.g"), fixture("tools_tree.g"),
                                           fixture("primitive_mesh.g")));

TEST(GCheck, BrokenFilesGiveTheReasonAndStatusOne) {
    std::string dir = scratchDir();
    // SQLite itself opens a zero-length file as an empty database, so refusing it takes more than
    // a successful open.
    writeFile(dir + "/zero.g", "");
    // Longer than SQLite's 100-byte header, so the content is at fault here and not the length.
    writeFile(dir + "/text.g", std::string(200, 'x'));
    std::string good = readFile(example("showcase.g"));
    // The first half keeps a valid header, so the damage shows only when the missing pages matter.
    // The fourth name, absent.g, is deliberately not written.
    writeFile(dir + "/truncated.g", good.substr(0, good.size() / 2));
    std::set<std::string> reasons;
    for (const std::string name : {"zero.g", "text.g", "truncated.g", "absent.g"}) {
        ToolRun run = runG({"check", dir + "/" + name});
        EXPECT_EQ(run.status, 1) << name;
        // Each fault has its own reason (the loader's, naming the file).
        EXPECT_TRUE(reasons.insert(run.err).second) << name << ": " << run.err;
        EXPECT_NE(run.err.find("GCheck."), std::string::npos) << name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // On failure the reason goes to the error stream alone; standard output stays empty for
        // whoever reads it from a script.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

TEST(GInfo, TitleUnitsCountsAndTopLevelObjects) {
    ToolRun run = runG({"info", fixture("tools_tree.g")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The newline belongs to the expected text, so nothing may follow the title on its line.
    EXPECT_NE(run.out.find("title:   Tree fixture\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("units:   cm\n"), std::string::npos) << run.out;
    // The objects are assembly, part, base, hole, clip, sheet and loose ball. The part is placed
    // twice but counted once, which makes 2 groups and 7 objects in all.
    EXPECT_NE(run.out.find("objects: 7 (box 1, cylinder 1, group 2, mesh 1, sphere 2)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("top-level objects: 1\n  assembly  "), std::string::npos) << run.out;

    // A database without a title still gets its title line, with a placeholder.
    ToolRun untitled = runG({"info", fixture("viewer_untitled.g")});
    ASSERT_EQ(untitled.status, 0) << untitled.err;
    EXPECT_NE(untitled.out.find("title:   (none)\n"), std::string::npos) << untitled.out;
}

TEST(GInfo, BoundingBoxesOfTopLevelObjects) {
    // The expected lines carry the indentation and the newline, so both corners must match in
    // full. The sphere's box has its middle at (1, 2, 3) and reaches 4 to each side, giving -3 to
    // 5 in x. The half-space is bounded only above in z, so its other limits print as infinite.
    struct Case {
        const char* fixture;
        const char* line;
    } cases[] = {
        {"primitive_sphere.g", "  sphere  (-3, -2, -1) .. (5, 6, 7)\n"},
        {"primitive_box.g", "  box  (-1, -2, -3) .. (1, 2, 3)\n"},
        {"primitive_mesh.g", "  mesh  (0, 0, 0) .. (1, 1, 1)\n"},
        {"primitive_halfspace.g", "  halfspace  (-inf, -inf, -inf) .. (inf, inf, 2)\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = runG({"info", fixture(c.fixture)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << c.fixture << ":\n" << run.out;
    }
}

TEST(GTree, HierarchyWithOpsMatricesAndColours) {
    ToolRun run = runG({"tree", fixture("tools_tree.g")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Compared as a whole, so order, indentation and spacing all count. The second placement of
    // part shows its own rotation but refers back for its members. The last matrix contains a
    // shear, the 2 in its first row, which translate, rotate and scale cannot express together, so
    // its twelve numbers are printed.
    EXPECT_EQ(run.out, "assembly (group) #102030\n"
                       "  union part (group) translate(1,2,3)\n"
                       "    union base (box) #ff8000\n"
                       "    subtract hole (cylinder)\n"
                       "    intersect clip (sphere)\n"
                       "  union part (group) rotate(90,0,0,1)\n"
                       "    (members shown above)\n"
                       "  union sheet (mesh, 2 triangles, open) scale(2,3,1)\n"
                       "  union loose ball (sphere) matrix(1,2,0,0, 0,1,0,0, 0,0,1,5)\n");
}

TEST(GTree, OneObjectAndItsSubtree) {
    ToolRun run = runG({"tree", fixture("tools_tree.g"), "part"});
    ASSERT_EQ(run.status, 0) << run.err;
    // As the root of the output, part has no operation and no matrix: those belong to its
    // placement in a parent. Its members move one level to the left.
    EXPECT_EQ(run.out, "part (group)\n"
                       "  union base (box) #ff8000\n"
                       "  subtract hole (cylinder)\n"
                       "  intersect clip (sphere)\n");
    ToolRun missing = runG({"tree", fixture("tools_tree.g"), "nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("'nothing'"), std::string::npos) << missing.err;
}

TEST(GTree, ShowcaseMatricesInShortForm) {
    ToolRun run = runG({"tree", example("showcase.g")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Only these three lines are looked for, so the example may gain other objects. The parts come
    // in the order translate, rotate, scale, and one that does nothing is left out, as with the
    // gem's translation. A rotation is an angle in degrees and an axis: a turn of -15 about x
    // reads as 15 about -x.
    for (const char* line :
         {"  union spire (cone) #2e9e5b translate(0,-50,-5) rotate(15,-1,0,0) scale(1.2,1.2,1)\n",
          "  union ring (torus) #d8a03a translate(0,50,30) rotate(90,0,1,0) scale(1.3,1,1)\n",
          "  union gem (mesh, 8 triangles, closed) #c040c0 "
          "rotate(35.9277,-0.145723,0.543846,0.826436) scale(5,5,5)\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin\n" << run.out;
}

} // namespace

namespace {

// Bytes that would move the cursor, clear the screen, set the window's title or the clipboard,
// or start a new line, if a terminal received them.
bool hasControlBytes(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where plain char is signed, a byte such as 0x9B would be negative and pass as less than
        // 0x20, so every non-ASCII letter would count as a control.
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The newline is let through because it ends ordinary output lines. A newline smuggled in
        // by a title is caught by the expected escaped text instead.
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            return true;
        // U+0080 to U+009F (C1 controls, such as the one-byte CSI) in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

// One command line and the escaped text it must print, on whichever stream.
struct Printed {
    const char* label;
    std::vector<std::string> args; // "DB" stands for the database
    const char* shown;             // escaped form expected in the output
};

// Prints the label alone, since args hold real escape bytes.
void PrintTo(const Printed& p, std::ostream* os) {
    *os << p.label;
}

class GPrinted : public ::testing::TestWithParam<Printed> {};

TEST_P(GPrinted, ControlCharactersAreEscaped) {
    std::string dir = scratchDir();
    // The file name carries an escape sequence too.
    std::string db = dir + "/evil\x1b[2J.g";
    // The script itself is plain text: SQL's char() makes the bytes when it runs. char(27) is
    // escape, char(7) bell and char(10) a newline that would start a forged line. char(155) is
    // U+009B, stored in UTF-8 as C2 9B.
    writeFile(dir + "/s.sql",
              "INSERT INTO meta VALUES ('title', 'T' || char(27) || ']52;c;aGk=' || char(7) ||"
              " char(10) || 'ostrel-g: forged line');\n"
              "INSERT INTO meta VALUES ('units', 'mm' || char(155) || '2J');\n"
              "INSERT INTO object VALUES (1, 'ball', 'sphere', "
              "'{\"center\": [0, 0, 0], \"radius\": 1}', NULL);\n");
    // Creating the database must succeed with these values: they are stored as given and escaped
    // when printed.
    ASSERT_EQ(runG({"new", db, dir + "/s.sql"}).status, 0);
    std::vector<std::string> args = GetParam().args;
    // Replaces only arguments equal to "DB" as a whole. The unknown command has none and runs
    // without the database.
    std::replace(args.begin(), args.end(), std::string("DB"), db);
    ToolRun run = runG(args);
    // Errors and results are joined because some cases print the text in an error message.
    std::string all = run.out + run.err;
    EXPECT_FALSE(hasControlBytes(all)) << all;
    EXPECT_NE(all.find(GetParam().shown), std::string::npos) << all;
}

// The doubled backslashes stand for a visible backslash, so the output must contain the four
// characters \x1B and not the byte. Escaping goes byte by byte, which is why U+009B appears as
// \xC2\x9B.
INSTANTIATE_TEST_SUITE_P(
    Commands, GPrinted,
    ::testing::Values(
        Printed{"InfoTitle", {"info", "DB"}, "title:   T\\x1B]52;c;aGk=\\x07\\x0Aostrel-g: forged"},
        Printed{"InfoUnits", {"info", "DB"}, "units:   mm\\xC2\\x9B2J"},
        Printed{"InfoPath", {"info", "DB"}, "evil\\x1B[2J.g"},
        Printed{"CheckPath", {"check", "DB"}, "evil\\x1B[2J.g' loads"},
        Printed{"TreeMissingObject",
                {"tree", "DB", "no\x1b]0;owned\x07"},
                "has no object 'no\\x1B]0;owned\\x07'"},
        Printed{"UnknownCommand", {"\x1b[31mred"}, "unknown command '\\x1B[31mred'"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
