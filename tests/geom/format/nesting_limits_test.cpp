// The format's limits on nesting and expansion, on files built to be large: they load or are
// refused quickly, without deep recursion or expanding shared members.
#include "group_writers.h"
#include "load_test_db.h"
#include "loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using ostrel_test::TempDir;
using ostrel_test::TestDb;
using namespace OSTREL::detail;

std::string loadReason(const std::string& path) {
    try {
        loadScene(path.c_str());
        return std::string();
    } catch (const LoadError& e) {
        return e.what();
    }
}

// A chain of groups g1 .. g<groups> down to a sphere: 1000 levels load, one more is refused,
// whichever end of the chain the walk meets first.
struct ChainCase {
    int groups;
    bool deepestFirst;
    bool loads;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.groups << " groups, " << (c.deepestFirst ? "deepest" : "outermost") << " first";
}

class NestingDepth : public ::testing::TestWithParam<ChainCase> {};

TEST_P(NestingDepth, ChainLoadsUpToTheLimit) {
    const ChainCase c = GetParam();
    TempDir dir;
    const std::string path = dir.file("chain.g");
    {
        TestDb db(path);
        db.exec("BEGIN");
        db.sphere("ball");
        ostrel_test::writeChain(db, c.groups, "ball", c.deepestFirst);
        db.exec("COMMIT");
    }
    if (c.loads) {
        std::unique_ptr<Scene> scene = loadScene(path.c_str());
        EXPECT_EQ(scene->find("g1")->depth, std::uint32_t(c.groups));
        EXPECT_EQ(scene->find("g1")->leafCount, 1u);
        ASSERT_EQ(scene->topLevel.size(), 1u);
        EXPECT_EQ(scene->objects[scene->topLevel[0]].name, "g1");
    } else {
        std::string reason = loadReason(path);
        EXPECT_NE(reason.find("nests deeper than the limit of 1000 levels"), std::string::npos)
            << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, NestingDepth,
    ::testing::Values(ChainCase{1000, false, true}, ChainCase{1000, true, true},
                      ChainCase{1001, false, false}, ChainCase{1001, true, false},
                      ChainCase{100'000, false, false}, ChainCase{100'000, true, false}),
    [](const auto& info) {
        return std::to_string(info.param.groups) + "_groups_" +
               (info.param.deepestFirst ? "deepest" : "outermost") + "_first";
    });

TEST(LoadLimits, MillionMembersInOneGroupLoad) {
    TempDir dir;
    std::string path = dir.file("wide.g");
    {
        TestDb db(path);
        db.exec("BEGIN");
        db.sphere("ball");
        db.group("wide");
        for (std::int64_t seq = 1; seq <= 1'000'000; ++seq)
            db.writer().addMember(
                "wide", seq, seq == 1 ? OSTREL::format::Op::Union : OSTREL::format::Op::Subtract,
                "ball");
        db.exec("COMMIT");
    }
    std::unique_ptr<Scene> scene = loadScene(path.c_str());
    const Object& wide = *scene->find("wide");
    ASSERT_EQ(wide.members.size(), 1'000'000u);
    EXPECT_EQ(wide.members.front().op, CsgOp::Union);
    EXPECT_EQ(wide.members.back().op, CsgOp::Subtract);
    EXPECT_EQ(wide.leafCount, 1'000'000u);
    EXPECT_EQ(wide.depth, 1u);
}

// Shared members: d0 .. d<levels-1> each use the next `fanout` times down to a sphere, so d0
// expands to fanout^levels leaves, and `extra` more uses of the sphere in d0. The limit of
// 10,000,000 leaves is inclusive, and a file beyond it is refused without being expanded.
struct ExpansionCase {
    const char* name;
    int levels;
    int fanout;
    int extra;
    std::uint64_t leaves; // of d0, when it loads
    const char* reason;   // part of the reason it is refused for, otherwise
};

void PrintTo(const ExpansionCase& c, std::ostream* os) {
    *os << c.name;
}

class ExpansionLimit : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(ExpansionLimit, SharedMembersCountTowardsTheLimit) {
    const ExpansionCase c = GetParam();
    TempDir dir;
    const std::string path = dir.file("shared.g");
    {
        TestDb db(path);
        db.exec("BEGIN");
        db.sphere("ball");
        ostrel_test::writeFanTree(db, c.levels, c.fanout, "ball");
        for (int k = 1; k <= c.extra; ++k)
            db.writer().addMember("d0", c.fanout + k, OSTREL::format::Op::Union, "ball");
        db.exec("COMMIT");
    }
    if (c.reason == nullptr) {
        std::unique_ptr<Scene> scene = loadScene(path.c_str());
        EXPECT_EQ(scene->find("d0")->leafCount, c.leaves);
        const std::string last = "d" + std::to_string(c.levels - 1);
        EXPECT_EQ(scene->find(last.c_str())->leafCount, std::uint64_t(c.fanout));
    } else {
        std::string reason = loadReason(path);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, ExpansionLimit,
                         ::testing::Values(
                             // d0 would expand to 2^64 spheres.
                             ExpansionCase{"doubling_64_deep", 64, 2, 0, 0,
                                           "expands to more than 10000000 solids"},
                             ExpansionCase{"exactly_ten_million", 7, 10, 0, 10'000'000, nullptr},
                             ExpansionCase{"one_more_than_ten_million", 7, 10, 1, 0,
                                           "group 'd0' expands to more than 10000000"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
