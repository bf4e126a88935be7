// Good files through the database handle and the loaded scene: titles, order, reloads and the
// values every kind, member and mesh decodes to.
#include "load_test_db.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ostrel_test::TempDir;
using ostrel_test::TestDb;
using ostrel_test::Text;

std::vector<std::string> topNames(const OSTREL::ConstDatabase& db) {
    std::vector<std::string> names;
    for (auto it = db.FirstTopObject(); it.Good(); ++it)
        names.push_back(it.Name());
    return names;
}

TEST(LoadDatabase, TitleAndUnits) {
    struct Case {
        const char* label;
        bool present;         // a meta row at all
        Text value;           // nullopt: a NULL value, a raw row (the writer writes text values)
        const char* expected; // null: Title() answers null
    };
    const Case cases[] = {
        {"absent", false, {}, nullptr},
        {"null", true, {}, nullptr},
        {"empty", true, "", ""},
        {"text", true, "Wheel \xE2\x80\x93 assembly", "Wheel \xE2\x80\x93 assembly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string path = dir.file("t.g");
        {
            TestDb db(path);
            if (c.present && c.value) {
                db.writer().setTitle(*c.value);
                db.writer().setUnits(*c.value);
            } else if (c.present) {
                db.meta("title", c.value);
                db.meta("units", c.value);
            }
            // A raw row: the writer writes no key but the title and the units.
            db.meta("unknown key", "ignored");
        }
        OSTREL::ConstDatabase db;
        ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
        EXPECT_STREQ(db.LastError(), "");
        if (c.expected) {
            ASSERT_NE(db.Title(), nullptr);
            EXPECT_STREQ(db.Title(), c.expected);
            ASSERT_NE(db.Units(), nullptr);
            EXPECT_STREQ(db.Units(), c.expected);
        } else {
            EXPECT_EQ(db.Title(), nullptr);
            EXPECT_EQ(db.Units(), nullptr);
        }
        EXPECT_FALSE(db.FirstTopObject().Good()); // no objects
    }
}

// Objects written out of id order, members out of seq order, a group with params and a
// cylinder's params with an extra key: raw rows, since the writer writes ids and texts in its
// own order and form.
std::string writeAssembly(const TempDir& dir) {
    std::string path = dir.file("assembly.g");
    TestDb db(path);
    db.writer().setTitle("Assembly");
    db.exec(R"sql(
        INSERT INTO object (id, name, kind, params, color) VALUES
            (40, 'zeta', 'group', NULL, NULL),
            (10, 'wheel', 'group', '{}', '#FF8000'),
            (30, 'spoke', 'cylinder',
                '{"radius": 0.5, "base": [0, 0, 0], "axis": [0, 0, 4], "note": {"b": 1, "a": [2]}}',
                '#00ff7f'),
            (20, 'hub', 'sphere', '{"center": [1, 2, 3], "radius": 2}', NULL),
            (50, 'alpha', 'box', '{"min": [0, 0, 0], "max": [1, 1, 1]}', NULL);
        INSERT INTO member (parent, seq, op, child, matrix) VALUES
            ('wheel', 30, 'subtract', 'spoke',
                '[2, 0, 0, 10,  0, 1, 0, 20,  0, 0, -1, 30,  0, 0, 0, 1]'),
            ('wheel', -5, 'union', 'hub', NULL),
            ('wheel', 7, 'intersect', 'hub', NULL),
            ('zeta', 1, 'union', 'wheel', NULL);
    )sql");
    return path;
}

TEST(LoadDatabase, TopLevelObjectsInIdOrder) {
    TempDir dir;
    std::string path = writeAssembly(dir);
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    EXPECT_STREQ(db.Title(), "Assembly");
    EXPECT_EQ(topNames(db), (std::vector<std::string>{"zeta", "alpha"}));
    EXPECT_EQ(db.ObjectNames(),
              (std::vector<std::string>{"wheel", "hub", "spoke", "zeta", "alpha"}));

    auto it = db.FirstTopObject();
    ASSERT_TRUE(it.Good());
    ++it;
    ++it;
    EXPECT_FALSE(it.Good());
    EXPECT_EQ(it.Name(), nullptr);
    ++it; // stays past the end
    EXPECT_FALSE(it.Good());
}

TEST(LoadDatabase, MembersColoursAndParamsAsDescribed) {
    TempDir dir;
    std::string path = writeAssembly(dir);
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();

    OSTREL::ConstDatabase::ObjectInfo wheel;
    ASSERT_TRUE(db.DescribeObject("wheel", wheel));
    EXPECT_EQ(wheel.kind, "group");
    EXPECT_EQ(wheel.params, "{}");
    EXPECT_FALSE(wheel.topLevel);
    ASSERT_TRUE(wheel.hasColor);
    EXPECT_EQ(wheel.color[0], 255);
    EXPECT_EQ(wheel.color[1], 128);
    EXPECT_EQ(wheel.color[2], 0);
    ASSERT_EQ(wheel.members.size(), 3u);
    EXPECT_EQ(wheel.members[0].op, "union");
    EXPECT_EQ(wheel.members[0].child, "hub");
    EXPECT_FALSE(wheel.members[0].hasMatrix);
    EXPECT_EQ(wheel.members[1].op, "intersect");
    EXPECT_EQ(wheel.members[2].op, "subtract");
    EXPECT_EQ(wheel.members[2].child, "spoke");
    ASSERT_TRUE(wheel.members[2].hasMatrix);
    const double expected[16] = {2, 0, 0, 10, 0, 1, 0, 20, 0, 0, -1, 30, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(wheel.members[2].matrix[i], expected[i]) << "entry " << i;

    OSTREL::ConstDatabase::ObjectInfo spoke;
    ASSERT_TRUE(db.DescribeObject("spoke", spoke));
    EXPECT_EQ(spoke.kind, "cylinder");
    // Canonical text: keys sorted, unknown keys kept for tools.
    EXPECT_EQ(spoke.params,
              R"({"axis":[0,0,4],"base":[0,0,0],"note":{"a":[2],"b":1},"radius":0.5})");
    EXPECT_TRUE(spoke.hasColor);
    EXPECT_EQ(spoke.color[1], 255);
    EXPECT_EQ(spoke.color[2], 127);

    OSTREL::ConstDatabase::ObjectInfo hub;
    ASSERT_TRUE(db.DescribeObject("hub", hub));
    EXPECT_FALSE(hub.hasColor);
    EXPECT_FALSE(db.DescribeObject("nothing", hub));
    // HasObject answers as DescribeObject does, for members and top-level objects alike.
    EXPECT_TRUE(db.HasObject("wheel"));
    EXPECT_TRUE(db.HasObject("spoke"));
    EXPECT_FALSE(db.HasObject("nothing"));
    EXPECT_FALSE(db.HasObject(nullptr));
}

TEST(LoadDatabase, ReloadReplacesAndFailureEmpties) {
    TempDir dir;
    std::string first = writeAssembly(dir);
    std::string second = dir.file("second.g");
    {
        TestDb db(second);
        db.writer().setTitle("Second");
        db.sphere("only");
    }
    std::string broken = dir.file("broken.g");
    ostrel_test::writeBytes(broken, "not a database at all");

    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(first.c_str())) << db.LastError();
    auto kept = db.FirstTopObject();
    const char* keptName = kept.Name();

    ASSERT_TRUE(db.LoadFile(second.c_str())) << db.LastError();
    EXPECT_STREQ(db.Title(), "Second");
    EXPECT_EQ(topNames(db), std::vector<std::string>{"only"});
    EXPECT_STREQ(keptName, "zeta"); // still valid while its iterator lives

    EXPECT_FALSE(db.LoadFile(broken.c_str()));
    EXPECT_NE(std::strstr(db.LastError(), "not an OSTREL database"), nullptr) << db.LastError();
    EXPECT_EQ(db.Title(), nullptr);
    EXPECT_FALSE(db.FirstTopObject().Good());
    EXPECT_TRUE(db.ObjectNames().empty());
    EXPECT_FALSE(db.HasObject("only"));

    ASSERT_TRUE(db.LoadFile(first.c_str())) << db.LastError();
    EXPECT_STREQ(db.LastError(), "");
    EXPECT_EQ(topNames(db), (std::vector<std::string>{"zeta", "alpha"}));
}

TEST(LoadDatabase, Utf16FileGivesUtf8Names) {
    TempDir dir;
    std::string path = dir.file("utf16.g");
    {
        // A file whose text encoding is UTF-16 (fixed when its first page is written; raw SQL,
        // since the writer makes its files UTF-8), then the format's tables in it.
        TestDb db(path, false);
        db.exec("PRAGMA encoding = 'UTF-16le'; CREATE TABLE scratch (x); DROP TABLE scratch");
    }
    {
        OSTREL::format::Writer writer = OSTREL::format::Writer::create(path);
        writer.setTitle("D\xC3\xA9j\xC3\xA0 vu");
        writer.addPrimitive("\xE2\x82\xAC sphere", OSTREL::format::Sphere{{0, 0, 0}, 1});
        writer.commit();
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    EXPECT_STREQ(db.Title(), "D\xC3\xA9j\xC3\xA0 vu");
    EXPECT_EQ(topNames(db), std::vector<std::string>{"\xE2\x82\xAC sphere"});
}

} // namespace
