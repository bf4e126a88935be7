// How a file is opened: special file names, write-ahead-log files, and schemas that carry
// triggers and views.
#include "load_test_db.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

using ostrel_test::TempDir;
using ostrel_test::TestDb;
using ostrel_test::WorkingDirectory;

// The title doubles as a marker: a test that reads it back knows which file was really opened.
void writeTitled(const std::string& path, const std::string& title) {
    TestDb db(path);
    db.writer().setTitle(title);
    db.sphere("ball");
}

bool contains(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

TEST(LoadPaths, SpecialNamesInTheWorkingDirectoryArePlainFiles) {
    TempDir dir;
    // Read as SQLite URIs, the first name would mean model.g and the second an in-memory database;
    // ":memory:" is SQLite's own name for a private in-memory one. None of those would carry the
    // title written here, so the title check below tells them apart.
    const char* names[] = {"file:model.g", "file:model.g?mode=memory&cache=shared",
                           ":memory:", "my model with spaces.g"};
    for (const char* name : names)
        writeTitled(dir.file(name), name); // the writer gets absolute paths
    // The names must be passed relative: an absolute path starts with a slash, so neither the
    // "file:" prefix nor ":memory:" would be seen as special.
    WorkingDirectory cwd(dir.path());
    for (const char* name : names) {
        OSTREL::ConstDatabase db;
        ASSERT_TRUE(db.LoadFile(name)) << name << ": " << db.LastError();
        EXPECT_STREQ(db.Title(), name);
    }
    // remove() returns false when there was nothing to delete, so this also proves that a real
    // file of that name existed. With it gone, ":memory:" has to be reported as missing, not
    // opened as an empty database.
    ASSERT_TRUE(std::filesystem::remove(dir.file(":memory:")));
    for (const char* missing : {":memory:", "file:absent.g", "file:absent.g?mode=rwc"}) {
        OSTREL::ConstDatabase db;
        EXPECT_FALSE(db.LoadFile(missing)) << missing;
        EXPECT_TRUE(contains(db.LastError(), "does not exist")) << db.LastError();
        // As a URI, mode=rwc would create absent.g, so a refusal alone is not enough.
        EXPECT_FALSE(std::filesystem::exists(dir.file("absent.g")));
    }
}

TEST(LoadPaths, WriteAheadLogFileLoadsWithUncheckpointedRows) {
    TempDir dir;
    std::string path = dir.file("wal.g");
    TestDb writer(path);
    // With automatic checkpoints off, SQLite does not move later commits into the main file by
    // itself.
    writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0");
    writer.writer().setTitle("Logged");
    writer.sphere("ball");
    // The writer stays open: the rows live in the log, not yet in the main file.
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
    EXPECT_EQ(ostrel_test::readBytes(path)[18], 2); // header: WAL mode

    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    EXPECT_STREQ(db.Title(), "Logged");
    EXPECT_EQ(db.ObjectNames(), std::vector<std::string>{"ball"});
}

TEST(LoadPaths, WriteAheadLogFileInReadOnlyDirectory) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "directory permissions do not bind root";
    TempDir dir;
    std::string path = dir.file("wal.g");
    {
        TestDb writer(path);
        writer.exec("PRAGMA journal_mode = WAL");
        writer.sphere("ball");
    }
    // Reading a WAL file normally needs a shared-memory file beside it, which cannot be created
    // without write permission on the directory.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    OSTREL::ConstDatabase db;
    // The result is kept so that the permissions are restored before any check; the directory's
    // entries could not be deleted otherwise.
    bool loaded = db.LoadFile(path.c_str());
    ::chmod(dir.path().c_str(), 0755);
    if (loaded)
        EXPECT_EQ(db.ObjectNames(), std::vector<std::string>{"ball"});
    else
        EXPECT_TRUE(contains(db.LastError(), "write-ahead-log")) << db.LastError();
}

TEST(LoadPaths, TriggersAndViewsNeverRun) {
    TempDir dir;
    std::string path = dir.file("schema.g");
    {
        TestDb db(path);
        // These rows go in before the triggers exist, so the test's own inserts cannot fire them.
        db.writer().setTitle("Quiet");
        db.sphere("ball");
        db.group("top");
        db.writer().addMember("top", 1, OSTREL::format::Op::Union, "ball");
        // Were the view ever read it would not end; were a trigger fired it would write. Raw
        // SQL: the writer makes no views or triggers.
        db.exec(R"sql(
            CREATE VIEW forever AS
                WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n;
            CREATE VIEW everything AS SELECT * FROM object, member, forever;
            CREATE TRIGGER touch AFTER INSERT ON object BEGIN
                INSERT INTO meta VALUES ('touched', 1);
            END;
            CREATE TRIGGER stamp AFTER UPDATE ON meta BEGIN
                DELETE FROM object;
            END;
        )sql");
    }
    // Taken once the writer's block has ended, so a later difference would come from the load.
    std::string before = ostrel_test::readBytes(path);

    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    EXPECT_STREQ(db.Title(), "Quiet");
    EXPECT_EQ(db.ObjectNames(), (std::vector<std::string>{"ball", "top"}));
    EXPECT_EQ(ostrel_test::readBytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

} // namespace
