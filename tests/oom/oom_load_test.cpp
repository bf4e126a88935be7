// Loading under an address-space limit: whatever point of the load runs out of memory, LoadFile
// throws OSTREL::bad_alloc with a message (never a plain failure, never a crash), the handle
// stays usable, and once the limit is lifted the same file loads.
#include "oom_support.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class OomLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bigPath_ = new std::string(oom::tempPath("big"));
        smallPath_ = new std::string(oom::tempPath("small"));
        widePath_ = new std::string(oom::tempPath("wide"));
        oom::writeLargeMeshDatabase(*bigPath_, 1000);
        oom::writeSmallDatabase(*smallPath_);
        oom::writeWideExpansionDatabase(*widePath_);
    }
    static void TearDownTestSuite() {
        std::remove(bigPath_->c_str());
        std::remove(smallPath_->c_str());
        std::remove(widePath_->c_str());
        delete bigPath_;
        delete smallPath_;
        delete widePath_;
    }
    static const char* big() { return bigPath_->c_str(); }
    static const char* small() { return smallPath_->c_str(); }
    static const char* wide() { return widePath_->c_str(); }

private:
    static std::string* bigPath_;
    static std::string* smallPath_;
    static std::string* widePath_;
};

std::string* OomLoad::bigPath_ = nullptr;
std::string* OomLoad::smallPath_ = nullptr;
std::string* OomLoad::widePath_ = nullptr;

void expectOutOfMemoryMessage(const OSTREL::bad_alloc& e) {
    const std::string what = e.what();
    const std::string prefix = "out of memory while ";
    EXPECT_EQ(what.compare(0, prefix.size(), prefix), 0) << what;
    EXPECT_GT(what.size(), prefix.size() + 3) << what;
}

TEST_F(OomLoad, TightLimitThrowsBadAllocWithMessageAndTheHandleRecovers) {
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(small())) << db.LastError();
    bool thrown = false;
    try {
        oom::AddressSpaceLimit limit(16u << 20);
        (void)db.LoadFile(big());
    } catch (const OSTREL::bad_alloc& e) {
        thrown = true;
        expectOutOfMemoryMessage(e);
    }
    ASSERT_TRUE(thrown) << "a mesh of 2 million triangles loaded within 16 MB of address space";
    // The failed load leaves the handle empty and ready for the next one.
    EXPECT_FALSE(db.FirstTopObject().Good());
    ASSERT_TRUE(db.LoadFile(small())) << db.LastError();
    EXPECT_STREQ(db.Title(), "small");
}

// Limits from tight to generous run out at different steps of the load (reading the blob,
// converting it, checking closure, building the BVH): each must either load or throw
// OSTREL::bad_alloc, and the memory of a failed attempt must be given back.
TEST_F(OomLoad, EveryLimitEitherLoadsOrThrowsBadAlloc) {
    int thrown = 0;
    for (std::uint64_t mb = 8; mb <= 1024; mb = mb * 3 / 2) {
        SCOPED_TRACE("headroom " + std::to_string(mb) + " MB");
        OSTREL::ConstDatabase db;
        bool loaded = false;
        try {
            oom::AddressSpaceLimit limit(mb << 20);
            loaded = db.LoadFile(big());
            if (loaded) {
                db.Select("terrain");
                db.Select("marker");
            }
        } catch (const OSTREL::bad_alloc& e) {
            ++thrown;
            expectOutOfMemoryMessage(e);
            continue;
        }
        EXPECT_TRUE(loaded) << "refused without running out of memory: " << db.LastError();
    }
    EXPECT_GT(thrown, 0);
    OSTREL::ConstDatabase db;
    EXPECT_TRUE(db.LoadFile(big())) << db.LastError();
}

// Selecting an object that expands to ten million solids needs gigabytes: under a limit, Select
// throws OSTREL::bad_alloc, keeps the selection it had, and the next Select works.
TEST_F(OomLoad, SelectThatRunsOutThrowsBadAllocAndKeepsTheSelection) {
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(wide())) << db.LastError();
    db.Select("marker");
    bool thrown = false;
    try {
        oom::AddressSpaceLimit limit(256u << 20);
        db.Select("d0");
    } catch (const OSTREL::bad_alloc& e) {
        thrown = true;
        expectOutOfMemoryMessage(e);
        EXPECT_NE(std::string(e.what()).find("'d0'"), std::string::npos) << e.what();
    }
    ASSERT_TRUE(thrown) << "ten million solids were prepared within 256 MB";
    EXPECT_EQ(db.BoundingBoxMaxima().x, 1.0);
    db.UnSelectAll();
    db.Select("marker");
    EXPECT_EQ(db.BoundingBoxMinima().x, -1.0);
}

} // namespace
