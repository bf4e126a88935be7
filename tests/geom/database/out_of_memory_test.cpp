// Running out of memory during a load: the handle throws OSTREL::bad_alloc saying what it was
// loading, and nothing else escapes.
#include "address_space.h"
#include "load_test_db.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

using ostrel_test::TempDir;
using ostrel_test::TestDb;

// In a child process: limits the address space to what is in use plus headroom, loads, and exits
// 3 with the message on standard error when OSTREL::bad_alloc comes out.
[[noreturn]] void loadWithHeadroom(const std::string& path, std::size_t headroom) {
    ostrel_test::AddressSpaceLimit limit(headroom);
    try {
        OSTREL::ConstDatabase db;
        bool loaded = db.LoadFile(path.c_str());
        std::fprintf(stderr, "%s\n", loaded ? "loaded" : db.LastError());
        std::_Exit(loaded ? 0 : 2);
    } catch (const OSTREL::bad_alloc& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(3);
    }
}

std::string writeHull(const TempDir& dir) {
    std::string path = dir.file("hull.g");
    TestDb db(path);
    // 48 MB of vertices: SQLite holds the blob while the loader decodes a copy.
    std::vector<double> xyz(3 * 2'000'000, 0.5);
    db.meshObject("hull", xyz, {0, 1, 2});
    return path;
}

TEST(LoadMemoryDeathTest, RunningOutWhileDecodingAMeshNamesIt) {
#ifdef OSTREL_TEST_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit does not work with the sanitizer's shadow memory";
#endif
    TempDir dir;
    std::string path = writeHull(dir);
    // Room for the blob, not for its decoded copy as well.
    EXPECT_EXIT(loadWithHeadroom(path, 64u << 20), ::testing::ExitedWithCode(3),
                "out of memory while loading mesh 'hull' of '.*hull\\.g'");
}

TEST(LoadMemoryDeathTest, AnyShortageEndsInLoadOrBadAlloc) {
#ifdef OSTREL_TEST_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit does not work with the sanitizer's shadow memory";
#endif
    TempDir dir;
    std::string path = writeHull(dir);
    auto loadedOrOutOfMemory = [](int status) {
        return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
    };
    for (std::size_t mb : {4, 8, 16, 32, 48, 96, 256}) {
        SCOPED_TRACE(std::to_string(mb) + " MB of headroom");
        EXPECT_EXIT(loadWithHeadroom(path, mb << 20), loadedOrOutOfMemory,
                    "^(loaded|out of memory while [^\n]*hull\\.g')\n$");
    }
}

} // namespace
