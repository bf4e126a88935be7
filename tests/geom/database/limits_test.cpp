// Files that push the format's limits against the reader's and the selection's recursion and
// counters: long cycles, the deepest chain a file may hold flattened and shot through, a million
// members selected, shared members whose true expansion wraps a 64-bit counter, oversized texts
// and JSON nested far deeper than the parser's limit. Each loads cleanly or is refused with a
// reason, without a stack overflow, a hang or an exhausted memory.
#include "group_writers.h"
#include "load_test_db.h"
#include "public_shots.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

using ostrel_test::TempDir;
using ostrel_test::TestDb;

// Counts the intervals of one ray along -x from x = 100, passing near the origin.
int hitsNearOrigin(const OSTREL::ConstDatabase& db, int flags) {
    return int(ostrel_test::shootAll(db, OSTREL::Vector3D(100, 0.25, 0.25),
                                     OSTREL::Vector3D(-1, 0, 0), flags)
                   .size());
}

void expectRefused(const std::string& path) {
    OSTREL::ConstDatabase db;
    EXPECT_FALSE(db.LoadFile(path.c_str()));
    EXPECT_STRNE(db.LastError(), "");
    EXPECT_FALSE(db.FirstTopObject().Good());
    EXPECT_TRUE(db.ObjectNames().empty());
}

// g1 holds g2, ... holds g<groups>, which holds the sphere, or g1 again with closeCycle.
std::string writeChain(const TempDir& dir, int groups, bool closeCycle) {
    std::string path = dir.file("chain.g");
    TestDb db(path);
    db.exec("BEGIN");
    db.writer().addPrimitive("ball", OSTREL::format::Sphere{{0, 0, 0}, 1}, "#ff0000");
    ostrel_test::writeChain(db, groups, closeCycle ? "g1" : "ball");
    db.exec("COMMIT");
    return path;
}

TEST(DatabaseLimits, CycleOfHundredThousandGroupsIsRefused) {
    TempDir dir;
    expectRefused(writeChain(dir, 100'000, true));
}

TEST(DatabaseLimits, ChainAtTheDepthLimitSelectsAndHits) {
    TempDir dir;
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(writeChain(dir, 1000, false).c_str())) << db.LastError();
    db.Select("g1");
    EXPECT_EQ(db.BoundingBoxMaxima().x, 1.0);
    EXPECT_EQ(hitsNearOrigin(db, 0), 1);
    EXPECT_EQ(hitsNearOrigin(db, OSTREL::ConstDatabase::NearestOnly), 1);
}

TEST(DatabaseLimits, GroupOfAMillionMembersSelectsAndAnswersARay) {
    TempDir dir;
    std::string path = dir.file("wide.g");
    {
        TestDb db(path);
        db.exec("BEGIN");
        db.writer().addPrimitive("ball", OSTREL::format::Sphere{{0, 0, 0}, 1}, "#00ff00");
        db.group("wide");
        for (std::int64_t seq = 1; seq <= 1'000'000; ++seq)
            db.writer().addMember("wide", seq, OSTREL::format::Op::Union, "ball");
        db.exec("COMMIT");
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    auto start = std::chrono::steady_clock::now();
    db.Select("wide");
    // A million coincident spheres unite into one interval.
    EXPECT_EQ(hitsNearOrigin(db, 0), 1);
    EXPECT_EQ(hitsNearOrigin(db, OSTREL::ConstDatabase::NearestOnly), 1);
    EXPECT_EQ(db.BoundingBoxMinima().y, -1.0);
    // Generous: this guards against quadratic work, not speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Each of `levels` groups uses the next `fanout` times; the last uses a sphere `fanout` times,
// so the first expands to fanout^levels leaves.
struct SharedCase {
    int levels;
    int fanout;
};

class SharedExpansion : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedExpansion, ExpansionThatWrapsACounterIsRefusedAtLoad) {
    const SharedCase c = GetParam();
    TempDir dir;
    std::string path = dir.file("shared.g");
    {
        TestDb db(path);
        db.exec("BEGIN");
        db.sphere("ball");
        ostrel_test::writeFanTree(db, c.levels, c.fanout, "ball");
        db.exec("COMMIT");
    }
    expectRefused(path);
}

// 4^32 and 65536^4 wrap a 64-bit counter to exactly 0, 3^41 to a harmless-looking number;
// 1000^3 fits in 64 bits but is far beyond the limit.
INSTANTIATE_TEST_SUITE_P(Cases, SharedExpansion,
                         ::testing::Values(SharedCase{32, 4}, SharedCase{4, 65536},
                                           SharedCase{41, 3}, SharedCase{3, 1000}),
                         [](const auto& info) {
                             return std::to_string(info.param.levels) + "_levels_of_" +
                                    std::to_string(info.param.fanout);
                         });

// Texts far beyond the 64 KiB a title or a matrix may hold, and the title limit's boundary.
TEST(DatabaseLimits, OversizedTextsAreRefused) {
    struct Case {
        const char* what;
        std::string title;
        std::string matrix;
        bool loads;
    };
    const std::string identity = "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]";
    const Case cases[] = {
        {"16 MiB title", std::string(16 << 20, 't'), identity, false},
        {"title of 65537 bytes", std::string(65537, 't'), identity, false},
        {"title of 65536 bytes", std::string(65536, 't'), identity, true},
        {"1 MiB matrix", "m", identity + std::string(1 << 20, ' '), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.file("text.g");
        {
            // Raw rows: texts past the limits are rows the writer refuses, and the one that
            // loads is written alike so that the cases differ in length only.
            TestDb db(path);
            db.meta("title", c.title);
            db.sphere("ball");
            db.group("top");
            db.member("top", 0, "union", "ball", c.matrix);
        }
        if (c.loads) {
            OSTREL::ConstDatabase db;
            ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
            EXPECT_EQ(db.Title(), c.title);
        } else {
            expectRefused(path);
        }
    }
}

// 30,000 levels of JSON arrays fit in a params text; the parser must stop at its own depth limit
// instead of recursing, in a field the kind reads and under a key it ignores.
TEST(DatabaseLimits, DeeplyNestedJsonIsRefusedWithoutStackOverflow) {
    const int depth = 30'000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    const std::string cases[] = {
        R"({"center":[0,0,0],"radius":)" + nested + "}",
        R"({"center":[0,0,0],"radius":1,"later":)" + nested + "}",
        nested,
    };
    for (const std::string& params : cases) {
        SCOPED_TRACE(params.substr(0, 40));
        ASSERT_LT(params.size(), 64u * 1024u);
        TempDir dir;
        std::string path = dir.file("deep.g");
        {
            // A raw row: the writer writes no text past the parser's nesting limit.
            TestDb db(path);
            db.object("ball", "sphere", params);
        }
        expectRefused(path);
    }
}

// The documented limit: 16 levels of arrays and objects load, 17 do not, counted with the
// params object itself.
TEST(DatabaseLimits, ParamsNestSixteenLevelsAndNoMore) {
    for (int levels : {16, 17}) {
        SCOPED_TRACE(levels);
        const int inner = levels - 1;
        std::string params = R"({"center":[0,0,0],"radius":1,"later":)" + std::string(inner, '[') +
                             std::string(inner, ']') + "}";
        TempDir dir;
        std::string path = dir.file("levels.g");
        {
            // A raw row: the writer writes only the kind's own keys, not a nested extra one.
            TestDb db(path);
            db.object("ball", "sphere", params);
        }
        OSTREL::ConstDatabase db;
        EXPECT_EQ(db.LoadFile(path.c_str()), levels == 16) << db.LastError();
    }
}

} // namespace
