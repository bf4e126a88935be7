// Ray shooting and boxes through ConstDatabase on a built example database.
#include "trace_scene_test.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

namespace OSTREL::detail::testing {
namespace {

std::vector<RecordedHit> shootDb(const ConstDatabase& db, Vec3 o, Vec3 d, int flags = 0) {
    Recorder r;
    db.ShootRay(Ray3D{Vector3D(o.x, o.y, o.z), Vector3D(d.x, d.y, d.z)}, r, flags);
    return r.hits;
}

TEST(TraceDatabase, DrilledBlockExample) {
    ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(OSTREL_EXAMPLE_DIR "/drilled_block.g")) << db.LastError();
    EXPECT_TRUE(shootDb(db, {100, 0, 30}, {-1, 0, 0}).empty()); // nothing selected yet
    db.Select("part");
    db.Select("no such object");
    Vector3D lo = db.BoundingBoxMinima(), hi = db.BoundingBoxMaxima();
    EXPECT_EQ(lo.x, -50);
    EXPECT_EQ(lo.y, -60);
    EXPECT_EQ(lo.z, -40);
    EXPECT_EQ(hi.x, 50);
    EXPECT_EQ(hi.y, 60);
    EXPECT_EQ(hi.z, 40);

    auto hits = shootDb(db, {100, 0, 30}, {-1, 0, 0});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].tIn, 50, 1e-9);
    EXPECT_NEAR(hits[0].tOut, 150, 1e-9);
    EXPECT_EQ(hits[0].name, "stock");
    EXPECT_FALSE(hits[0].hasColor);
    // Down the x bore: nothing; across it: the two walls of the hole, facing out of the metal.
    EXPECT_TRUE(shootDb(db, {100, 0, 0}, {-1, 0, 0}).empty());
    hits = shootDb(db, {-30, 0, 100}, {0, 0, -1});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].tOut, 80, 1e-9);
    EXPECT_NEAR(hits[0].nOut.z, -1, 1e-9); // the bore's wall, seen from the metal above it
    EXPECT_NEAR(hits[1].tIn, 120, 1e-9);
    EXPECT_NEAR(hits[1].nIn.z, 1, 1e-9);

    // The coloured, turned assembly: every hit carries the group's colour.
    db.UnSelectAll();
    db.Select("drilled block");
    hits = shootDb(db, {100, 0, 0}, {-1, 0, 0}, ConstDatabase::NearestOnly);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits[0].hasColor);
    EXPECT_NEAR(hits[0].rgb[0], 0xb8 / 255.0, 1e-12);
    EXPECT_NEAR(hits[0].rgb[1], 0x73 / 255.0, 1e-12);
    EXPECT_NEAR(hits[0].rgb[2], 0x33 / 255.0, 1e-12);
}

} // namespace
} // namespace OSTREL::detail::testing
