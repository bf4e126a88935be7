// A load while another connection commits to the file: one consistent state, never a mix of two
// and never "database is locked" for a commit that takes milliseconds.
#include "load_test_db.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using ostrel_test::TempDir;
using ostrel_test::TestDb;

struct JournalCase {
    const char* label;
    const char* mode; // PRAGMA journal_mode
    // The writer's least pause between commits. A WAL reader never waits for a writer. A rollback
    // journal's reader waits out each commit, so the writer also rests at least four times as
    // long as its last commit took: on a slow (sanitized, busy) machine a commit can take tens of
    // milliseconds, and a writer that holds the file most of the time starves any reader.
    int pauseMs;
};

void PrintTo(const JournalCase& c, std::ostream* os) {
    *os << c.label;
}

class LoadWhileWriting : public ::testing::TestWithParam<JournalCase> {};

// The writer renames one object and the member that uses it in one transaction, back and forth.
// Objects and members are read by separate queries: a load that read them from two states finds
// a member naming a missing object and fails.
TEST_P(LoadWhileWriting, SeesOneCommittedState) {
    TempDir dir;
    std::string path = dir.file("busy.g");
    {
        TestDb db(path);
        db.exec(std::string("PRAGMA journal_mode = ") + GetParam().mode);
        db.exec("BEGIN");
        // Enough rows that reading them takes a while.
        for (int i = 0; i < 300; ++i)
            db.sphere("s" + std::to_string(i));
        db.group("top");
        db.sphere("x");
        db.writer().addMember("top", 1, OSTREL::format::Op::Union, "x");
        db.exec("COMMIT");
    }

    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::atomic<std::int64_t> longestCommitUs{0};
    std::string writerError;
    std::thread writer([&] {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
            writerError = "cannot open";
            return;
        }
        sqlite3_busy_timeout(db, 10000);
        // What is tested is which committed state a load sees, not the disk: without syncs a
        // commit holds the file for microseconds, where a sync on a busy machine can hold it for
        // longer than any reader waits.
        sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        const char* flips[2] = {"BEGIN IMMEDIATE; UPDATE object SET name = 'y' WHERE name = 'x';"
                                "UPDATE member SET child = 'y' WHERE child = 'x'; COMMIT",
                                "BEGIN IMMEDIATE; UPDATE object SET name = 'x' WHERE name = 'y';"
                                "UPDATE member SET child = 'x' WHERE child = 'y'; COMMIT"};
        for (int i = 0; !stop; ++i) {
            auto begun = std::chrono::steady_clock::now();
            char* message = nullptr;
            if (sqlite3_exec(db, flips[i % 2], nullptr, nullptr, &message) != SQLITE_OK) {
                writerError = message ? message : "?";
                sqlite3_free(message);
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                break;
            }
            ++commits;
            auto took = std::chrono::steady_clock::now() - begun;
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
            if (us > longestCommitUs)
                longestCommitUs = us;
            std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(GetParam().pauseMs), 4 * took));
        }
        sqlite3_close(db);
    });

    int failures = 0;
    std::string firstFailure;
    // At least 40 loads, and on until the writer has committed a few dozen times while they ran.
    for (int i = 0; i < 40 || (commits < 30 && i < 4000); ++i) {
        OSTREL::ConstDatabase db;
        if (db.LoadFile(path.c_str())) {
            EXPECT_EQ(db.ObjectNames().size(), 302u);
            continue;
        }
        if (failures++ == 0)
            firstFailure = db.LastError();
    }
    stop = true;
    writer.join();
    EXPECT_EQ(writerError, "");
    EXPECT_GT(commits.load(), 10) << "the writer hardly ran: the test proves nothing";
    EXPECT_EQ(failures, 0) << "first: " << firstFailure << "; the longest commit took "
                           << longestCommitUs.load() << " us";
}

INSTANTIATE_TEST_SUITE_P(Modes, LoadWhileWriting,
                         ::testing::Values(JournalCase{"RollbackJournal", "DELETE", 20},
                                           JournalCase{"WriteAheadLog", "WAL", 1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LoadWhileLocked, AWriterThatHoldsTheFileGivesAClearReason) {
    TempDir dir;
    std::string path = dir.file("held.g");
    {
        TestDb db(path);
        db.sphere("ball");
    }
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    // An exclusive lock, as a writer holds it while it writes the file.
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    OSTREL::ConstDatabase db;
    auto start = std::chrono::steady_clock::now();
    bool loaded = db.LoadFile(path.c_str());
    auto waited = std::chrono::steady_clock::now() - start;
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);

    EXPECT_FALSE(loaded);
    EXPECT_NE(std::string(db.LastError()).find("another program is writing"), std::string::npos)
        << db.LastError();
    // It waited a little for the writer, then gave up rather than freezing its caller.
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
}

} // namespace
