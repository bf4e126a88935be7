// ostrel-g's writes lose nothing: journals beside the target, concurrent writers, symbolic links,
// odd names, full disks, failed standard output and stop signals.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <ostrel/database.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tooltest;
namespace fs = std::filesystem;

namespace {

const char* ballScript =
    "INSERT INTO object (id, name, kind, params, color) VALUES\n"
    "    (1, 'ball', 'sphere', '{\"center\": [0, 0, 0], \"radius\": 2}', NULL);\n";

// The tool as a shell word, with a sanitizer report made distinct from the tool's own status 1.
const std::string sanitizerStatus = "ASAN_OPTIONS=exitcode=86:${ASAN_OPTIONS:-} ";
const std::string gWord = "'" + std::string(OSTREL_G_PATH) + "'";

std::vector<std::string> objectNames(const std::string& path) {
    OSTREL::ConstDatabase db;
    if (!db.LoadFile(path.c_str()))
        return {"(does not load: " + std::string(db.LastError()) + ")"};
    return db.ObjectNames();
}

bool hasTemporary(const std::string& dir) {
    for (const std::string& name : listDir(dir))
        if (name.find(".tmp-") != std::string::npos)
            return true;
    return false;
}

// A writer that dies in the middle of a transaction too large for its page cache: SQLite has
// synced the journal and written changed pages into the database, so the journal is hot.
void leaveHotJournal(const std::string& db) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* handle = nullptr;
        if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK)
            ::_exit(1);
        sqlite3_exec(handle, "PRAGMA cache_size = 2; BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < 2000; ++i) {
            std::string sql = "INSERT INTO object (name, kind, params) VALUES ('s" +
                              std::to_string(i) +
                              "', 'sphere', '{\"center\": [0, 0, 0], \"radius\": 1}')";
            sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
        }
        ::_exit(0); // no commit, no rollback
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string journal = readFile(db + "-journal");
    ASSERT_GT(journal.size(), 8u);
    ASSERT_NE(journal[0], '\0') << "the journal is not hot";
}

// A database whose last writer died mid-transaction, then replaced or removed by hand: its hot
// journal is stale for whatever file is written at that name next.
struct StaleCase {
    const char* label;
    bool targetExists; // the old database is still there (replaced with --force)
    bool import;       // written by import (else by new)
};

void PrintTo(const StaleCase& c, std::ostream* os) {
    *os << c.label;
}

class GWriteStaleJournal : public ::testing::TestWithParam<StaleCase> {};

TEST_P(GWriteStaleJournal, IsRemovedWithTheFileItBelongedTo) {
    const StaleCase& c = GetParam();
    std::string dir = scratchDir();
    std::string db = dir + "/db.g";
    ASSERT_EQ(runG({"new", db}).status, 0);
    leaveHotJournal(db);
    writeFile(db + "-wal", "a log of some other file, long gone");
    if (!c.targetExists)
        fs::remove(db);
    writeFile(dir + "/ball.sql", ballScript);

    ToolRun run = c.import ? runG({"import", model("cube.off"), db, "--name", "ball"})
                           : runG({"new", "--force", db, dir + "/ball.sql"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(exists(db + "-journal"));
    EXPECT_FALSE(exists(db + "-wal"));
    EXPECT_EQ(objectNames(db), std::vector<std::string>{"ball"});

    // A read-write open finds nothing to roll back: the old rows stay gone.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, "BEGIN IMMEDIATE; COMMIT", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(handle);
    EXPECT_EQ(objectNames(db), std::vector<std::string>{"ball"});
    EXPECT_EQ(runG({"check", db}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GWriteStaleJournal,
                         ::testing::Values(StaleCase{"NewForce", true, false},
                                           StaleCase{"NewAbsent", false, false},
                                           StaleCase{"ImportAbsent", false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(GWrite, HotJournalOfTheDatabaseToChangeIsRefusedAndKept) {
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    leaveHotJournal(db);
    std::string before = readFile(db);
    std::string journal = readFile(db + "-journal");

    ToolRun run = runG({"import", model("cube.off"), db, "--name", "cube"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("hot journal"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(db), before);
    EXPECT_EQ(readFile(db + "-journal"), journal);
    EXPECT_FALSE(hasTemporary(dir));

    // Through a link: SQLite's journal is beside the linked file, and so is the check.
    fs::create_directories(dir + "/links");
    fs::create_symlink("../primitive_sphere.g", dir + "/links/db.g");
    ToolRun linked = runG({"import", model("cube.off"), dir + "/links/db.g", "--name", "cube"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("hot journal '" + fs::canonical(db).string() + "-journal'"),
              std::string::npos)
        << linked.err;
    EXPECT_EQ(readFile(db), before);

    // The loader names it too, rather than "attempt to write a readonly database".
    ToolRun check = runG({"check", db});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find("hot journal"), std::string::npos) << check.err;
    EXPECT_EQ(readFile(db + "-journal"), journal);

    // Once SQLite has rolled it back, the import goes through.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, "PRAGMA quick_check", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
    ToolRun again = runG({"import", model("cube.off"), db, "--name", "cube"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(objectNames(db), (std::vector<std::string>{"sphere", "cube"}));
}

TEST(GWrite, ADatabaseAnotherProgramIsWritingIsRefused) {
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    std::string before = readFile(db);
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds SQLite's write lock until told to give up.
        sqlite3* handle = nullptr;
        sqlite3_open(db.c_str(), &handle);
        int rc = sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        char ready = rc == SQLITE_OK ? 'y' : 'n';
        if (::write(fromChild[1], &ready, 1) != 1)
            ::_exit(1);
        char done = 0;
        if (::read(toChild[0], &done, 1) < 0)
            ::_exit(1);
        sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(handle);
        ::_exit(0);
    }
    char ready = 0;
    ASSERT_EQ(::read(fromChild[0], &ready, 1), 1);
    ToolRun run = runG({"import", model("cube.off"), db, "--name", "cube"});
    char done = 'x';
    EXPECT_EQ(::write(toChild[1], &done, 1), 1);
    ::waitpid(child, nullptr, 0);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        ::close(fd);

    ASSERT_EQ(ready, 'y');
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("being written by another program"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(db), before);
}

// Many writers at once, each a real process: every one that says it imported is in the file.
struct ConcurrentCase {
    const char* label;
    bool targetExists;
};

void PrintTo(const ConcurrentCase& c, std::ostream* os) {
    *os << c.label;
}

class GWriteConcurrent : public ::testing::TestWithParam<ConcurrentCase> {};

TEST_P(GWriteConcurrent, ImportsTakeTurnsAndNoneIsLost) {
    const int writers = 16;
    std::string dir = scratchDir();
    std::string db = dir + "/db.g";
    if (GetParam().targetExists)
        fs::copy_file(fixture("primitive_sphere.g"), db);
    std::string script;
    for (int i = 0; i < writers; ++i) {
        std::string n = std::to_string(i);
        script += "( " + sanitizerStatus + gWord + " import '" + model("cube.off") + "' '" + db +
                  "' --name part" + n + " >'" + dir + "/out" + n + "' 2>&1; echo $? >'" + dir +
                  "/status" + n + "' ) &\n";
    }
    script += "wait\n";
    writeFile(dir + "/run.sh", script);
    ASSERT_EQ(runShell("sh '" + dir + "/run.sh'"), 0);

    std::vector<std::string> names = objectNames(db);
    for (int i = 0; i < writers; ++i) {
        std::string n = std::to_string(i);
        EXPECT_EQ(readFile(dir + "/status" + n), "0\n") << readFile(dir + "/out" + n);
        EXPECT_NE(std::find(names.begin(), names.end(), "part" + n), names.end())
            << "part" << n << " was reported imported but is not in the file";
    }
    EXPECT_EQ(names.size(), writers + (GetParam().targetExists ? 1u : 0u));
    EXPECT_FALSE(hasTemporary(dir));
}

INSTANTIATE_TEST_SUITE_P(Cases, GWriteConcurrent,
                         ::testing::Values(ConcurrentCase{"IntoAnExistingDatabase", true},
                                           ConcurrentCase{"IntoANewDatabase", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A link is followed to the file it names: that file gets the change and the link stays.
struct LinkCase {
    const char* label;
    const char* link;     // the name given, in the scratch directory
    const char* linkText; // what it points to
    const char* real;     // the file that must hold the result, in the scratch directory
    bool realExists;      // the linked file is there before
    bool import;          // import (else new --force)
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.label;
}

class GWriteLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(GWriteLink, WritesTheLinkedFile) {
    const LinkCase& c = GetParam();
    std::string dir = scratchDir();
    fs::create_directories(dir + "/real");
    fs::create_directories(dir + "/links");
    if (c.realExists)
        fs::copy_file(fixture("primitive_sphere.g"), dir + "/" + c.real);
    std::string link = dir + "/" + c.link;
    fs::create_symlink(c.linkText, link);
    writeFile(dir + "/ball.sql", ballScript);

    ToolRun run = c.import ? runG({"import", model("cube.off"), link, "--name", "ball"})
                           : runG({"new", "--force", link, dir + "/ball.sql"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), c.linkText);
    std::vector<std::string> expected = c.import && c.realExists
                                            ? std::vector<std::string>{"sphere", "ball"}
                                            : std::vector<std::string>{"ball"};
    EXPECT_EQ(objectNames(dir + "/" + c.real), expected);
    EXPECT_FALSE(hasTemporary(dir + "/real"));
    EXPECT_FALSE(hasTemporary(dir + "/links"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GWriteLink,
    ::testing::Values(
        LinkCase{"ImportRelative", "link.g", "real/models.g", "real/models.g", true, true},
        LinkCase{"ImportFromAnotherFolder", "links/m.g", "../real/models.g", "real/models.g", true,
                 true},
        LinkCase{"ImportDangling", "link.g", "real/new.g", "real/new.g", false, true},
        LinkCase{"NewForce", "link.g", "real/models.g", "real/models.g", true, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GWrite, LinkChainAndLoopsAndFolders) {
    std::string dir = scratchDir();
    fs::create_directories(dir + "/real");
    fs::copy_file(fixture("primitive_sphere.g"), dir + "/real/models.g");
    fs::create_symlink("real/models.g", dir + "/second.g");
    fs::create_symlink("second.g", dir + "/first.g");
    ASSERT_EQ(runG({"import", model("cube.off"), dir + "/first.g", "--name", "cube"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir + "/first.g"));
    EXPECT_TRUE(fs::is_symlink(dir + "/second.g"));
    EXPECT_EQ(objectNames(dir + "/real/models.g"), (std::vector<std::string>{"sphere", "cube"}));

    fs::create_symlink("loop-b.g", dir + "/loop-a.g");
    fs::create_symlink("loop-a.g", dir + "/loop-b.g");
    ToolRun loop = runG({"new", dir + "/loop-a.g"});
    EXPECT_EQ(loop.status, 1);
    EXPECT_NE(loop.err.find("symbolic links"), std::string::npos) << loop.err;

    ToolRun folder = runG({"new", "--force", dir + "/real"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("folder"), std::string::npos) << folder.err;
    EXPECT_TRUE(fs::is_directory(dir + "/real"));
}

TEST(GWrite, KeepsTheModeOfTheFileItReplaces) {
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(runG({"import", model("cube.off"), db, "--name", "cube"}).status, 0);
    EXPECT_EQ(fs::status(db).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(GWrite, AReadOnlyFileIsNotReplaced) {
    std::string dir = scratchDir();
    std::string program = gWord;
    std::string cube = model("cube.off");
    // Root may write anything: run as nobody, who may write the folder but not the file. The
    // build tree may lie where nobody cannot reach it (under /root), so the tool, the model and the
    // database are copied into a folder of their own below the temporary directory.
    std::string asUser;
    if (::geteuid() == 0) {
        if (runShell("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "root without setpriv: permissions do not bind here";
        std::string pattern = (fs::temp_directory_path() / "ostrel-readonly-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::permissions(dir, fs::perms::all);
        fs::copy_file(OSTREL_G_PATH, dir + "/ostrel-g");
        fs::copy_file(cube, dir + "/cube.off");
        fs::permissions(dir + "/cube.off",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        program = "'" + dir + "/ostrel-g'";
        cube = dir + "/cube.off";
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string before = readFile(db);
    for (const std::string& args :
         {"import '" + cube + "' '" + db + "' --name cube", "new --force '" + db + "'"}) {
        std::string err = dir + "/err";
        int status = runShell(sanitizerStatus + asUser + program + " " + args + " 2>'" + err + "'");
        EXPECT_EQ(status, 1) << args;
        EXPECT_NE(readFile(err).find("cannot be written: Permission denied"), std::string::npos)
            << readFile(err);
        EXPECT_EQ(readFile(db), before);
        fs::remove(err);
    }
    std::vector<std::string> expected{"primitive_sphere.g"};
    if (::geteuid() == 0) {
        expected = {"cube.off", "ostrel-g", "primitive_sphere.g"};
        std::vector<std::string> left = listDir(dir);
        fs::remove_all(dir);
        EXPECT_EQ(left, expected);
    } else {
        EXPECT_EQ(listDir(dir), expected);
    }
}

TEST(GWrite, OutputNamesAreTheBytesGiven) {
    std::string dir = scratchDir();
    const std::string name = "out\xff\xfe.g"; // not UTF-8
    ToolRun run = runG({"new", dir + "/" + name});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listDir(dir), std::vector<std::string>{name});
    ToolRun import = runG({"import", model("cube.off"), dir + "/" + name, "--name", "cube"});
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(listDir(dir), std::vector<std::string>{name});
}

// A result that cannot reach standard output is a failure, not a success with half a report.
class GWriteFullStdout : public ::testing::TestWithParam<const char*> {};

TEST_P(GWriteFullStdout, FailsWithTheReason) {
    if (!exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    std::string dir = scratchDir();
    std::string db = copyOfFixture("primitive_sphere.g", dir);
    std::string command = sanitizerStatus + gWord + " " + GetParam();
    auto at = command.find("DB");
    if (at != std::string::npos)
        command.replace(at, 2, "'" + db + "'");
    if ((at = command.find("MODEL")) != std::string::npos)
        command.replace(at, 5, "'" + model("cube.off") + "'");
    std::string err = dir + "/err";
    int status = runShell(command + " >/dev/full 2>'" + err + "'");
    EXPECT_EQ(status, 1) << readFile(err);
    EXPECT_NE(readFile(err).find("cannot write standard output: No space left on device"),
              std::string::npos)
        << readFile(err);
}

INSTANTIATE_TEST_SUITE_P(Commands, GWriteFullStdout,
                         ::testing::Values("info DB", "tree DB", "check DB",
                                           "import MODEL DB --name cube", "--help"));

// The disk fills up under the write: inside a private mount namespace, a small tmpfs that is
// full before the tool starts. The old file must stay as it was and nothing be left beside it.
struct FullDiskCase {
    const char* label;
    const char* command; // DIR is the full folder; db.g there is a copy of a fixture
    const char* reason;  // expected in the message
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.label;
}

class GWriteFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(GWriteFullDisk, LeavesTheOldFileAndNoPartialNewOne) {
    const FullDiskCase& c = GetParam();
    std::string dir = scratchDir();
    std::string mount = dir + "/disk";
    fs::create_directories(mount);
    writeFile(dir + "/ball.sql", ballScript);
    std::string command = c.command;
    for (auto at = command.find("DIR"); at != std::string::npos; at = command.find("DIR"))
        command.replace(at, 3, "'" + mount + "'");
    for (auto at = command.find("SQL"); at != std::string::npos; at = command.find("SQL"))
        command.replace(at, 3, "'" + dir + "/ball.sql'");
    for (auto at = command.find("MODEL"); at != std::string::npos; at = command.find("MODEL"))
        command.replace(at, 5, "'" + model("cube.off") + "'");
    // The tool runs from cmd.sh; disk.sh mounts, fills, runs it and keeps what the test reads
    // outside the mount, which goes with the namespace.
    writeFile(dir + "/cmd.sh", sanitizerStatus + gWord + " " + command + "\n");
    writeFile(dir + "/disk.sh", R"(D="$1"; O="$2"
mount -t tmpfs -o size=512k tmpfs "$D" || exit 97
cp "$3" "$D/db.g"
dd if=/dev/zero of="$D/fill" bs=4k >/dev/null 2>&1
sh "$O/cmd.sh" >"$O/out" 2>"$O/err"
echo $? >"$O/status"
ls -A "$D" >"$O/list"
cp "$D/db.g" "$O/after.g"
)");
    int shell = runShell("unshare -m sh '" + dir + "/disk.sh' '" + mount + "' '" + dir + "' '" +
                         fixture("primitive_sphere.g") + "' 2>/dev/null");
    if (shell == 97 || !exists(dir + "/status"))
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and unshare -m)";

    EXPECT_EQ(readFile(dir + "/status"), "1\n") << readFile(dir + "/err");
    EXPECT_NE(readFile(dir + "/err").find(c.reason), std::string::npos) << readFile(dir + "/err");
    EXPECT_EQ(readFile(dir + "/list"), "db.g\nfill\n");
    EXPECT_EQ(readFile(dir + "/after.g"), readFile(fixture("primitive_sphere.g")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GWriteFullDisk,
    ::testing::Values(FullDiskCase{"ImportIntoExisting", "import MODEL DIR/db.g --name cube",
                                   "cannot write a copy beside it: No space left on device"},
                      FullDiskCase{"NewReplacing", "new --force DIR/db.g SQL",
                                   "database or disk is full"},
                      FullDiskCase{"NewFile", "new DIR/new.g SQL", "database or disk is full"}),
    [](const auto& info) { return std::string(info.param.label); });

// A stop signal in the middle of an import: the temporary copy goes, the database stays whole.
pid_t spawnG(const std::vector<std::string>& args) {
    pid_t child = ::fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(OSTREL_G_PATH));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(OSTREL_G_PATH, argv.data());
        ::_exit(127);
    }
    return child;
}

// An open surface of 2 x side x side triangles as binary STL.
std::string gridStl(int side) {
    std::string out(80, ' ');
    std::uint32_t count = 2u * side * side;
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            const float a[3] = {float(i), float(j), 0}, b[3] = {float(i + 1), float(j), 0};
            const float c[3] = {float(i + 1), float(j + 1), 0}, d[3] = {float(i), float(j + 1), 0};
            const float* tris[2][3] = {{a, b, c}, {a, c, d}};
            for (const auto& tri : tris) {
                const float normal[3] = {0, 0, 1};
                out.append(reinterpret_cast<const char*>(normal), 12);
                for (const float* p : tri)
                    out.append(reinterpret_cast<const char*>(p), 12);
                out.append(2, '\0');
            }
        }
    }
    return out;
}

class GWriteSignal : public ::testing::TestWithParam<int> {};

TEST_P(GWriteSignal, RemovesTheTemporaryFile) {
    const int signal = GetParam();
    std::string dir = scratchDir();
    // A large database, so that the import spends a while on its copy.
    writeFile(dir + "/grid.stl", gridStl(400));
    std::string db = dir + "/db.g";
    ASSERT_EQ(runG({"import", dir + "/grid.stl", db, "--name", "grid"}).status, 0);
    std::string before = readFile(db);
    std::vector<std::string> listing = listDir(dir);

    pid_t child = spawnG({"import", model("cube.off"), db, "--name", "cube"});
    ASSERT_GT(child, 0);
    bool seen = false;
    int status = 0;
    for (int i = 0; i < 20000 && !seen; ++i) {
        seen = hasTemporary(dir);
        if (!seen && ::waitpid(child, &status, WNOHANG) == child)
            FAIL() << "the import ended before its temporary file was seen";
        if (!seen)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(seen) << "no temporary file appeared";
    ::kill(child, signal);
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "ended with raw status " << status;
    EXPECT_EQ(listDir(dir), listing);
    // Killed before the rename, the database is as it was; after, it is the finished one.
    if (readFile(db) != before) {
        EXPECT_EQ(objectNames(db), (std::vector<std::string>{"grid", "cube"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, GWriteSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP), [](const auto& info) {
        return std::string(info.param == SIGINT ? "Int" : info.param == SIGTERM ? "Term" : "Hup");
    });

} // namespace
