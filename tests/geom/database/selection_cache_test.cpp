// Selecting anew what was selected before (as the viewer does before every render) reuses the
// prepared selection; the answers must be those of a fresh one, and a new load must forget what
// was prepared for the old content.
#include "load_test_db.h"
#include "public_shots.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Entries of the selection along +z from (0, 0, -20).
std::vector<double> entries(const OSTREL::ConstDatabase& db) {
    std::vector<double> out;
    for (const ostrel_test::ShotInterval& h :
         ostrel_test::shootAll(db, OSTREL::Vector3D(0, 0, -20), OSTREL::Vector3D(0, 0, 1)))
        out.push_back(h.tIn);
    return out;
}

// The selection's entries are `expected` (within the rounding of the sphere solver).
void expectEntries(const OSTREL::ConstDatabase& db, const std::vector<double>& expected) {
    const std::vector<double> got = entries(db);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-12);
}

// Spheres s0 ... s11 at the origin, s<k> of radius `base` + k.
void writeSpheres(const std::string& path, double base) {
    ostrel_test::TestDb db(path);
    for (int k = 0; k < 12; ++k)
        db.sphere("s" + std::to_string(k), base + k);
}

TEST(SelectionCache, ReselectingAnswersAsAFreshSelectionAndALoadForgetsIt) {
    ostrel_test::TempDir dir;
    const std::string first = dir.file("first.g"), second = dir.file("second.g");
    writeSpheres(first, 1.0);
    writeSpheres(second, 0.5);

    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(first.c_str())) << db.LastError();
    // Every sphere in turn, more than the cache keeps, then every one again, in both orders.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 12; ++i) {
            const int k = round == 0 ? i : 11 - i;
            db.UnSelectAll();
            db.Select(("s" + std::to_string(k)).c_str());
            SCOPED_TRACE("s" + std::to_string(k));
            expectEntries(db, {19.0 - k});
            EXPECT_EQ(db.BoundingBoxMaxima().x, 1.0 + k);
        }
    }
    // Selections of several objects are told apart by their objects and order.
    db.UnSelectAll();
    db.Select("s0");
    db.Select("s2");
    expectEntries(db, {17.0});
    db.UnSelectAll();
    db.Select("s2");
    db.Select("s0");
    expectEntries(db, {17.0});
    db.UnSelectAll();
    db.Select("s0");
    expectEntries(db, {19.0});

    // The same names and indices in another file: nothing of the first may answer.
    ASSERT_TRUE(db.LoadFile(second.c_str())) << db.LastError();
    EXPECT_TRUE(entries(db).empty());
    db.Select("s0");
    expectEntries(db, {19.5});
    db.UnSelectAll();
    db.Select("s3");
    expectEntries(db, {16.5});
}

} // namespace
