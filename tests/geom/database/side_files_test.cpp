// The files beside a database and the length of its path: a journal, log or shared-memory file
// that is not a regular file fails the load at once with a reason; paths longer than SQLite's
// own limit open.
#include "load_test_db.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

using ostrel_test::TempDir;
using ostrel_test::TestDb;
using ostrel_test::WorkingDirectory;

enum class Kind { Fifo, Directory, Socket };

struct SideFile {
    const char* suffix;
    Kind kind;
    const char* reason;
};

void PrintTo(const SideFile& s, std::ostream* os) {
    *os << s.suffix << "/" << static_cast<int>(s.kind);
}

class LoadSideFiles : public ::testing::TestWithParam<SideFile> {};

TEST_P(LoadSideFiles, FailAtOnceWithTheReason) {
    const SideFile& s = GetParam();
    TempDir dir;
    std::string path = dir.file("model.g");
    {
        TestDb db(path);
        db.sphere("ball");
    }
    std::string side = path + s.suffix;
    int socketFd = -1;
    switch (s.kind) {
    case Kind::Fifo:
        ASSERT_EQ(::mkfifo(side.c_str(), 0600), 0);
        break;
    case Kind::Directory:
        ASSERT_TRUE(std::filesystem::create_directory(side));
        break;
    case Kind::Socket: {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(side.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, side.c_str());
        ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        break;
    }
    }
    // A FIFO would block the reader for good; the test would hang rather than fail.
    auto start = std::chrono::steady_clock::now();
    OSTREL::ConstDatabase db;
    EXPECT_FALSE(db.LoadFile(path.c_str()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_NE(
        std::strstr(db.LastError(), ("model.g' cannot be read: the '" + std::string(s.suffix) +
                                     "' file beside it is not a regular file (" + s.reason + ")")
                                        .c_str()),
        nullptr)
        << db.LastError();
    if (socketFd >= 0)
        ::close(socketFd);

    // Once it is gone the file loads.
    std::filesystem::remove(side);
    EXPECT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoadSideFiles,
                         ::testing::Values(SideFile{"-journal", Kind::Fifo, "a FIFO"},
                                           SideFile{"-wal", Kind::Fifo, "a FIFO"},
                                           SideFile{"-shm", Kind::Fifo, "a FIFO"},
                                           SideFile{"-journal", Kind::Directory, "a directory"},
                                           SideFile{"-wal", Kind::Socket, "a socket"}));

// A write interrupted: the file as the writer had changed it so far, with the journal that undoes
// the change beside it. A read-only load cannot roll it back and says so, naming the file (and its
// journal) as it is told to show them.
TEST(LoadSideFiles, HotJournalIsNamedAsTheFileIsShown) {
    TempDir dir;
    std::string written = dir.file("written.g");
    {
        TestDb db(written);
        db.exec("BEGIN");
        for (int i = 0; i < 300; ++i)
            db.sphere(std::string(60, 's') + std::to_string(i));
        db.exec("COMMIT");
    }
    std::string path = dir.file("model.g");
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(written.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> writer(raw, sqlite3_close_v2);
        // A cache of one page spills the changed pages into the file before the commit.
        ASSERT_EQ(sqlite3_exec(raw,
                               "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 1; BEGIN; "
                               "UPDATE object SET name = name || '-renamed'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_TRUE(std::filesystem::exists(written + "-journal"));
        std::filesystem::copy_file(written, path);
        std::filesystem::copy_file(written + "-journal", path + "-journal");
    }

    const std::string why = " left by a write that was interrupted; open the database once for "
                            "writing (e.g. with sqlite3) to roll it back";
    OSTREL::ConstDatabase db;
    EXPECT_FALSE(db.LoadFile(path.c_str()));
    EXPECT_EQ(db.LastError(), "'" + path + "' has a hot journal '" + path + "-journal'" + why);
    EXPECT_FALSE(db.LoadFile(path.c_str(), "shown.g"));
    EXPECT_EQ(db.LastError(), "'shown.g' has a hot journal 'shown.g-journal'" + why);
}

// A directory chain whose full path is longer than 512 bytes, SQLite's limit for a name.
std::string longDirectory(const TempDir& dir) {
    std::filesystem::path deep = dir.path();
    for (int i = 0; i < 4; ++i)
        deep /= std::string(200, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    return deep.string();
}

TEST(LoadLongPaths, OpenByAbsoluteAndRelativeNameWithoutChangingDirectory) {
    TempDir dir;
    std::string deep = longDirectory(dir);
    std::string path = deep + "/model.g";
    ASSERT_GT(path.size(), 800u);
    // Written through a short name: the writer has the same limit.
    std::string shortPath = dir.file("short.g");
    {
        TestDb db(shortPath);
        db.writer().setTitle("Deep");
        db.sphere("ball");
    }
    std::filesystem::rename(shortPath, path);

    std::string before = std::filesystem::current_path().string();
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    EXPECT_STREQ(db.Title(), "Deep");
    EXPECT_EQ(std::filesystem::current_path().string(), before);

    // Relative to a working directory that is itself long.
    WorkingDirectory cwd(std::filesystem::path(deep).parent_path());
    std::string relative = std::filesystem::path(deep).filename().string() + "/model.g";
    OSTREL::ConstDatabase again;
    ASSERT_TRUE(again.LoadFile(relative.c_str())) << again.LastError();
    EXPECT_EQ(again.ObjectNames(), std::vector<std::string>{"ball"});
}

TEST(LoadLongPaths, WriteAheadLogBesideALongPathIsRead) {
    TempDir dir;
    std::string deep = longDirectory(dir);
    std::string shortPath = dir.file("wal.g");
    TestDb writer(shortPath);
    writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0");
    writer.sphere("ball");
    // The log holds the row; both files move together while the writer keeps its handles.
    std::filesystem::copy_file(shortPath, deep + "/wal.g");
    std::filesystem::copy_file(shortPath + "-wal", deep + "/wal.g-wal");
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile((deep + "/wal.g").c_str())) << db.LastError();
    EXPECT_EQ(db.ObjectNames(), std::vector<std::string>{"ball"});
}

TEST(LoadLongPaths, MissingFileBeyondTheLimitSaysSo) {
    TempDir dir;
    std::string path = longDirectory(dir) + "/absent.g";
    OSTREL::ConstDatabase db;
    EXPECT_FALSE(db.LoadFile(path.c_str()));
    EXPECT_NE(std::strstr(db.LastError(), "does not exist"), nullptr) << db.LastError();
}

} // namespace
