// The format's limits on nesting and expansion, on files built to be large: they load or are
// refused quickly, without deep recursion or expanding shared members.
#include "load_test_db.h"
#include "loader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ostrel_test::TempDir;
using ostrel_test::TestDb;
using namespace OSTREL::detail;

// Rows 1..count of a recursive counter, for INSERT ... SELECT.
std::string counting(int count) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) + ") ";
}

// Groups g1 .. g<groups>, each holding the next, the last holding a sphere. With bottomFirst the
// deepest group gets the lowest id, so the walk meets the chain from its far end.
std::string writeChain(const TempDir& dir, int groups, bool bottomFirst) {
    std::string path = dir.file("chain.g");
    TestDb db(path);
    db.exec("BEGIN");
    db.sphere("ball");
    std::string order = bottomFirst ? " ORDER BY i DESC" : " ORDER BY i";
    db.exec("INSERT INTO object (name, kind) " + counting(groups) +
            "SELECT 'g' || i, 'group' FROM n" + order);
    db.exec("INSERT INTO member (parent, seq, op, child) " + counting(groups) +
            "SELECT 'g' || i, 1, 'union', CASE WHEN i = " + std::to_string(groups) +
            " THEN 'ball' ELSE 'g' || (i + 1) END FROM n");
    db.exec("COMMIT");
    return path;
}

std::string loadReason(const std::string& path) {
    try {
        loadScene(path.c_str());
        return std::string();
    } catch (const LoadError& e) {
        return e.what();
    }
}

TEST(LoadLimits, NestingDepthLimit) {
    for (bool bottomFirst : {false, true}) {
        SCOPED_TRACE(bottomFirst ? "deepest group first" : "outermost group first");
        TempDir dir;
        std::unique_ptr<Scene> scene = loadScene(writeChain(dir, 1000, bottomFirst).c_str());
        EXPECT_EQ(scene->find("g1")->depth, 1000u);
        EXPECT_EQ(scene->find("g1")->leafCount, 1u);
        ASSERT_EQ(scene->topLevel.size(), 1u);
        EXPECT_EQ(scene->objects[scene->topLevel[0]].name, "g1");

        std::string reason = loadReason(writeChain(dir, 1001, bottomFirst));
        EXPECT_NE(reason.find("nests deeper than the limit of 1000 levels"), std::string::npos)
            << reason;
    }
}

TEST(LoadLimits, ChainOfHundredThousandGroupsIsRefused) {
    for (bool bottomFirst : {false, true}) {
        TempDir dir;
        std::string reason = loadReason(writeChain(dir, 100'000, bottomFirst));
        EXPECT_NE(reason.find("nests deeper than the limit of 1000 levels"), std::string::npos)
            << reason;
    }
}

TEST(LoadLimits, MillionMembersInOneGroupLoad) {
    TempDir dir;
    std::string path = dir.file("wide.g");
    {
        TestDb db(path);
        db.exec("BEGIN");
        db.sphere("ball");
        db.group("wide");
        db.exec("INSERT INTO member (parent, seq, op, child) " + counting(1'000'000) +
                "SELECT 'wide', i, CASE WHEN i = 1 THEN 'union' ELSE 'subtract' END, 'ball' "
                "FROM n");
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

// Groups d0 .. d<levels-1>, each using the next `fanout` times; the last uses the sphere.
void writeFanTree(TestDb& db, int levels, int fanout) {
    db.sphere("ball");
    for (int level = 0; level < levels; ++level) {
        std::string name = "d" + std::to_string(level);
        db.group(name);
        std::string child = level + 1 < levels ? "d" + std::to_string(level + 1) : "ball";
        for (int k = 1; k <= fanout; ++k)
            db.member(name, k, "union", child);
    }
}

TEST(LoadLimits, DoublingSixtyFourDeepIsRefusedWithoutExpansion) {
    TempDir dir;
    std::string path = dir.file("doubling.g");
    {
        TestDb db(path);
        db.exec("BEGIN");
        writeFanTree(db, 64, 2); // d0 would expand to 2^64 spheres
        db.exec("COMMIT");
    }
    std::string reason = loadReason(path);
    EXPECT_NE(reason.find("expands to more than 10000000 solids"), std::string::npos) << reason;
}

TEST(LoadLimits, LeafLimitIsInclusive) {
    TempDir dir;
    std::string path = dir.file("tenfold.g");
    {
        TestDb db(path);
        writeFanTree(db, 7, 10); // d0 expands to exactly 10^7 spheres
    }
    std::unique_ptr<Scene> scene = loadScene(path.c_str());
    EXPECT_EQ(scene->find("d0")->leafCount, 10'000'000u);
    EXPECT_EQ(scene->find("d6")->leafCount, 10u);
    {
        TestDb db(path + ".more");
        writeFanTree(db, 7, 10);
        db.member("d0", 11, "union", "ball");
    }
    std::string reason = loadReason(path + ".more");
    EXPECT_NE(reason.find("group 'd0' expands to more than 10000000"), std::string::npos) << reason;
}

} // namespace
