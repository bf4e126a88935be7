// ostrel-g new: scripts in one transaction, checked, written atomically.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ostrel/database.h>

using namespace tooltest;

namespace {

// One sphere and no member row, so on its own the ball would be a top-level object.
const char* goodScript =
    "INSERT INTO object (id, name, kind, params, color) VALUES\n"
    "    (1, 'ball', 'sphere', '{\"center\": [0, 0, 0], \"radius\": 2}', '#ff0000');\n";

TEST(GNew, WritesALoadableDatabaseFromScripts) {
    std::string dir = scratchDir();
    writeFile(dir + "/a.sql", goodScript);
    // The member row names the ball from a.sql, so the test also fails if the scripts run apart
    // from each other or the first one's rows are lost.
    writeFile(dir + "/b.sql",
              "-- a second script sees the first one's rows\n"
              "INSERT INTO object (id, name, kind, params, color) VALUES (2, 'group', 'group', "
              "NULL, NULL);\nINSERT INTO member VALUES ('group', 1, 'union', 'ball', NULL);\n");
    ToolRun run =
        runG({"new", dir + "/out.g", "--title", "Two scripts", dir + "/a.sql", dir + "/b.sql"});
    ASSERT_EQ(run.status, 0) << run.err;

    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile((dir + "/out.g").c_str())) << db.LastError();
    // Title() may return null, so this is checked before the text is compared.
    ASSERT_NE(db.Title(), nullptr);
    EXPECT_STREQ(db.Title(), "Two scripts");
    // The second script makes the ball a member of the group, which leaves the group as the first
    // top-level object.
    auto top = db.FirstTopObject();
    ASSERT_TRUE(top.Good());
    EXPECT_STREQ(top.Name(), "group");
    // Only the database is left: no temporary file, no journal.
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"a.sql", "b.sql", "out.g"}));
    // Saved in rollback-journal mode: header bytes 18 and 19 are 1 (2 would mean WAL).
    std::string bytes = readFile(dir + "/out.g");
    // An SQLite header takes 100 bytes; the check also keeps the two reads below inside the
    // string.
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes[18], 1);
    EXPECT_EQ(bytes[19], 1);
}

TEST(GNew, TitleIsStoredAsGivenNeverAsSql) {
    std::string dir = scratchDir();
    // Pasted into an SQL string, the quote after "it" would end the literal early, and the rest is
    // there to close a statement and start another. Bound as a value, it is only text.
    const std::string title = "it's \"quoted\"'); DROP TABLE object; --";
    // The joined form --title=value, beside the separate argument used in the test above.
    ToolRun run = runG({"new", dir + "/out.g", "--title=" + title});
    ASSERT_EQ(run.status, 0) << run.err;
    OSTREL::ConstDatabase db;
    // Loading also shows that the object table is still there.
    ASSERT_TRUE(db.LoadFile((dir + "/out.g").c_str())) << db.LastError();
    ASSERT_NE(db.Title(), nullptr);
    EXPECT_EQ(std::string(db.Title()), title);
}

TEST(GNew, OddOutputNamesArePlainFiles) {
    // SQLite gives two of these names a meaning of their own: "file:" starts a URI and ":memory:"
    // is a database without a file. The tool must still create a file with exactly that name.
    std::string dir = scratchDir();
    // ToolRun in the scratch directory so that the relative names land there.
    for (const std::string name : {"file:odd.g", ":memory:", "with space.g"}) {
        // The quotes keep the name with a space in one argument. The output is thrown away, as
        // only the status and the file count here.
        std::string command = "cd '" + dir + "' && '" + std::string(OSTREL_G_PATH) + "' new '" +
                              name + "' >/dev/null 2>&1";
        EXPECT_EQ(runShell(command), 0) << name;
        EXPECT_TRUE(exists(dir + "/" + name)) << name;
    }
}

// A script that must fail and a piece of the message it must give.
struct FailingNew {
    const char* label;
    const char* script;
    const char* reason; // expected in the one-line message
};

// Names a failing case by its label instead of a byte dump of its pointers.
void PrintTo(const FailingNew& c, std::ostream* os) {
    *os << c.label;
}

class GNewFails : public ::testing::TestWithParam<FailingNew> {};

TEST_P(GNewFails, LeavesNoOutputAndSaysWhy) {
    const FailingNew& c = GetParam();
    std::string dir = scratchDir();
    writeFile(dir + "/s.sql", c.script);
    ToolRun run = runG({"new", dir + "/out.g", dir + "/s.sql"});
    // The status is the same 1 for SQL errors and for databases that do not load; only the message
    // tells them apart.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // No output and nothing half-written beside it; the temporary name never leaks out.
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"s.sql"});
    EXPECT_EQ(run.err.find(".tmp-"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GNewFails,
    ::testing::Values(
        FailingNew{"SqlError",
                   "INSERT INTO meta VALUES ('title', 'x');\nINSERT INTO nowhere VALUES (1);\n",
                   "s.sql:2: no such table: nowhere"},
        FailingNew{"DoesNotLoad",
                   "INSERT INTO object VALUES (1, 'hub', 'cylinder', "
                   "'{\"base\": [0,0,0], \"axis\": [0,0,1], \"radius\": -2}', NULL);",
                   "hub"},
        FailingNew{"NestedTransaction", "BEGIN; COMMIT;", "s.sql:1"},
        FailingNew{"DanglingMember",
                   "INSERT INTO object VALUES (1, 'g', 'group', NULL, NULL);\n"
                   "INSERT INTO member VALUES ('g', 1, 'union', 'ghost', NULL);",
                   "ghost"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GNew, RefusesAnExistingFileUnlessForced) {
    std::string dir = scratchDir();
    std::string out = dir + "/out.g";
    writeFile(out, "precious");
    ToolRun refused = runG({"new", out});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    // A refusal must leave the old content, not just a file of that name.
    EXPECT_EQ(readFile(out), "precious");

    // A failing forced run keeps the old file; a good one replaces it.
    writeFile(dir + "/bad.sql", "INSERT INTO nowhere VALUES (1);");
    // --force allows the replacement but does not clear the way beforehand: the old file has to
    // survive until the new database is complete.
    EXPECT_EQ(runG({"new", "--force", out, dir + "/bad.sql"}).status, 1);
    EXPECT_EQ(readFile(out), "precious");
    // Without scripts the result is a database with no objects, which check must still accept.
    EXPECT_EQ(runG({"new", "--force", out}).status, 0);
    EXPECT_EQ(runG({"check", out}).status, 0);
}

TEST(GNew, MissingScriptIsABadFile) {
    std::string dir = scratchDir();
    ToolRun run = runG({"new", dir + "/out.g", dir + "/absent.sql"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("absent.sql"), std::string::npos) << run.err;
    // A script that cannot be read must not leave an empty database behind.
    EXPECT_FALSE(exists(dir + "/out.g"));
}

} // namespace

// Scripts change rows and nothing else: every statement that reaches beyond the new file or
// changes its shape is refused before it runs, naming the statement.
struct Refused {
    // The label names the test, the script holds the statement to refuse, and the reason is the
    // part of the message that names it.
    const char* label;
    const char* script;
    const char* reason;
};

void PrintTo(const Refused& r, std::ostream* os) {
    *os << r.label;
}

// Adds nothing to the base class but the parameter type and the suite name.
class GNewRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(GNewRefuses, StatementsBeyondTheRowsAndWritesNothingElse) {
    const Refused& r = GetParam();
    std::string dir = scratchDir();
    writeFile(dir + "/s.sql", r.script);
    // Relative names in the script resolve against the working directory.
    std::string command =
        "cd '" + dir + "' && '" + std::string(OSTREL_G_PATH) + "' new out.g s.sql 2>err.txt";
    // The shell returns the status of its last command, which is the tool's, provided that cd
    // succeeded.
    EXPECT_EQ(runShell(command), 1);
    std::string err = readFile(dir + "/err.txt");
    EXPECT_NE(err.find(r.reason), std::string::npos) << err;
    // The general rule has to follow whichever statement was refused, so this text is the same for
    // every case.
    EXPECT_NE(err.find("a script may only read and change the rows"), std::string::npos) << err;
    // err.txt comes from the shell's redirection. Anything else, such as out.g, elsewhere.db or
    // copy.g, would mean that a statement took effect or output was left behind.
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"err.txt", "s.sql"}));
}

INSTANTIATE_TEST_SUITE_P(
    Statements, GNewRefuses,
    ::testing::Values(
        Refused{"AttachAfterCommit", "COMMIT; ATTACH 'elsewhere.db' AS x; CREATE TABLE x.t(a);",
                "s.sql:1: COMMIT is not allowed"},
        Refused{"Attach", "ATTACH 'elsewhere.db' AS x;", "s.sql:1: ATTACH is not allowed"},
        Refused{"Detach", "DETACH main;", "DETACH is not allowed"},
        Refused{"VacuumInto", "INSERT INTO meta VALUES ('title', 'x');\nVACUUM INTO 'copy.g';",
                "s.sql:2: VACUUM is not allowed"},
        Refused{"Pragma", "PRAGMA journal_mode = WAL;", "PRAGMA journal_mode is not allowed"},
        Refused{"Begin", "BEGIN;", "BEGIN is not allowed"},
        Refused{"Savepoint", "SAVEPOINT s;", "SAVEPOINT s is not allowed"},
        Refused{"CreateTable", "CREATE TABLE extra(a);", "CREATE TABLE extra is not allowed"},
        Refused{"CreateTempTable", "CREATE TEMP TABLE t(a);", "CREATE TABLE t is not allowed"},
        Refused{"CreateIndex", "CREATE INDEX i ON object(kind);", "CREATE INDEX i is not allowed"},
        Refused{"CreateTrigger",
                "CREATE TRIGGER t AFTER INSERT ON meta BEGIN DELETE FROM meta; END;",
                "CREATE TRIGGER t is not allowed"},
        Refused{"CreateView", "CREATE VIEW v AS SELECT 1;", "CREATE VIEW v is not allowed"},
        Refused{"DropTable", "DROP TABLE mesh;", "DROP TABLE mesh is not allowed"},
        Refused{"AlterTable", "ALTER TABLE mesh ADD COLUMN z;", "ALTER TABLE mesh is not allowed"},
        Refused{"ReadTheSchema", "INSERT INTO meta SELECT 'title', sql FROM sqlite_master;",
                "reading sqlite_master is not allowed"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GNew, ScriptsReadAndChangeRowsWithQueriesAndFunctions) {
    std::string dir = scratchDir();
    // Traced through: the title becomes 'D' || 'raft'. The recursive query yields 1, 2 and 3, so
    // ball1, ball2 and ball3 are centred at x = 3, 6 and 9, and the delete leaves two. The final
    // SELECT changes nothing but must be accepted, since scripts may read rows too.
    writeFile(dir + "/s.sql",
              "INSERT INTO meta VALUES ('title', 'draft');\n"
              "UPDATE meta SET value = upper(substr(value, 1, 1)) || substr(value, 2) "
              "WHERE key = 'title';\n"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3)\n"
              "INSERT INTO object (id, name, kind, params, color)\n"
              "  SELECT i, 'ball' || i, 'sphere', json_object('center', json_array(3 * i, 0, 0),"
              " 'radius', 1), NULL FROM n;\n"
              "DELETE FROM object WHERE name = 'ball3';\n"
              "SELECT count(*) FROM object;\n");
    ToolRun run = runG({"new", dir + "/out.g", dir + "/s.sql"});
    ASSERT_EQ(run.status, 0) << run.err;
    ToolRun info = runG({"info", dir + "/out.g"});
    EXPECT_NE(info.out.find("title:   Draft"), std::string::npos) << info.out;
    // Two spheres rather than three show that the DELETE ran after the INSERT and was kept.
    EXPECT_NE(info.out.find("objects: 2 (sphere 2)"), std::string::npos) << info.out;
}
