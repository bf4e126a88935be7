// Broken .g files: each is refused with a reason that names what is wrong.
#include "load_test_db.h"

#include <ostrel/database.h>
#include <ostrel/text.h>

#include <cmath>
#include <functional>

namespace {

using OSTREL::format::Op;
using ostrel_test::TempDir;
using ostrel_test::TestDb;
using ostrel_test::Text;

// One row of the table the tests at the end run over: make builds a file in a temporary directory,
// the test loads it, and the load must fail with a reason holding the strings in expected. The
// helpers below return such make functions and write nothing themselves; good starts from a valid
// model and spoils it, custom starts from bare tables, and rawBytes and truncatedTo work on the
// bytes of the file. A case is built anew by each test that uses it, so make has to give the same
// file every time.
struct BrokenCase {
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // letters and digits.
    const char* name;
    // Writes the file into the directory and answers the path to load.
    std::function<std::string(const TempDir&)> make;
    // Searched for one by one, in no fixed order, so a case may leave out the words between two
    // parts, such as a temporary path or a limit.
    std::vector<std::string> expected; // parts of the reason
};

// A valid file (a sphere inside a group), written by the format's writer, changed by edit.
// Rows that are each valid but wrong together (a missing child, a cycle) go through the writer
// too, which leaves those to the reader; the rest are raw rows the writer would refuse.
std::function<std::string(const TempDir&)> good(std::function<void(TestDb&)> edit) {
    // The edit is captured by copy, because the maker runs long after good has returned.
    return [edit](const TempDir& dir) {
        std::string path = dir.file("case.g");
        // Lives until the lambda returns, so the database object is gone before the caller loads
        // the path.
        TestDb db(path);
        // Gives meta its 'title' row, which TitleInteger overwrites with an UPDATE; without a row
        // there, that statement would change nothing and the file would stay valid.
        db.writer().setTitle("Base");
        // The ball and the group take ids 1 and 2, so a row added by an edit gets id 3. The cases
        // that expect "object id 3" depend on this: adding another object here would shift their
        // number.
        db.sphere("ball");
        db.group("top");
        // Takes seq 1 of 'top' with a union, so an edit that adds a member to this group uses seq
        // 2 and is free to have any op.
        db.writer().addMember("top", 1, Op::Union, "ball");
        edit(db);
        return path;
    };
}

// A valid file with one extra object row, raw: the row the writer would refuse.
std::function<std::string(const TempDir&)> withObject(std::string name, std::string kind,
                                                      Text params, Text color = {}) {
    // Copies all four arguments, since they are parameters of this function and the edit is called
    // after it has ended. The ball and the group stay valid beside the new row, which leaves that
    // row as the one thing to refuse.
    return good([=](TestDb& db) { db.object(name, kind, params, color); });
}

// A file with the identity of the format but tables written by sql: raw, for tables and rows
// the writer never makes.
std::function<std::string(const TempDir&)> custom(std::string sql) {
    return [sql](const TempDir& dir) {
        std::string path = dir.file("case.g");
        // With false the tables of the format are not made, which leaves the names free for the
        // CREATE statements in sql.
        TestDb db(path, false);
        // Both numbers must match the format, or the load would stop at the identity of the file,
        // as PlainSqlite and FutureVersion do, and never reach the tables that the case is about.
        db.exec("PRAGMA application_id = " + std::to_string(OSTREL::format::applicationId) +
                "; PRAGMA user_version = " + std::to_string(OSTREL::format::schemaVersion));
        db.exec(sql);
        return path;
    };
}

// Writes the bytes as they are, with no SQLite involved. An empty string makes a file of zero
// bytes, which has a reason of its own.
std::function<std::string(const TempDir&)> rawBytes(std::string bytes) {
    return [bytes](const TempDir& dir) {
        std::string path = dir.file("case.g");
        ostrel_test::writeBytes(path, bytes);
        return path;
    };
}

// The good file cut down to keep bytes.
std::function<std::string(const TempDir&)> truncatedTo(std::size_t keep) {
    return [keep](const TempDir& dir) {
        // Builds the whole valid file at once by calling the maker that good returns. It uses the
        // same name, case.g, so the shortened bytes below replace it.
        std::string path = good([](TestDb&) {})(dir);
        std::string bytes = ostrel_test::readBytes(path);
        // keep has to be smaller than the file, because substr gives back the whole string
        // otherwise and the file would stay valid. The cases cut at 60, inside SQLite's header of
        // 100 bytes, and at 4096 + 100 = 4196, which leaves the first page whole and breaks off in
        // the second.
        ostrel_test::writeBytes(path, bytes.substr(0, keep));
        return path;
    };
}

// The tables of the format with object's constraints left out, so that the file can hold rows
// the real schema would refuse.
const std::string looseTables = R"sql(
CREATE TABLE meta (key, value);
CREATE TABLE object (id INTEGER PRIMARY KEY, name, kind, params, color);
CREATE TABLE member (parent, seq, op, child, matrix);
CREATE TABLE mesh (name, vertices, triangles);
)sql";

// Valid params for a box, so that the colour cases which use it can fail on nothing but the
// colour.
const std::string cube = R"({"min": [0, 0, 0], "max": [1, 1, 1]})";

// Both arguments are JSON text rather than numbers, so a case decides exactly how a value is spelt
// in the file: "[1e-200, 0, 0]" reaches the reader with those characters. The base is fixed and
// valid.
std::string cylinder(const std::string& axis, const std::string& radius) {
    return R"({"base": [0, 0, 0], "axis": )" + axis + R"(, "radius": )" + radius + "}";
}

// Adds the brackets and checks nothing, so a case can pass too few entries or one that is not a
// number. Entries run row by row: 0 to 3 are the first row, with a translation in entry 3, and 12
// to 15 are the last.
std::string matrix(const std::string& entries) {
    return "[" + entries + "]";
}

// Built on the first call and kept until the program ends, which is what makes returning a
// reference valid. Building the list stores makers only; the files appear when a test calls make.
const std::vector<BrokenCase>& brokenCases() {
    // A load gives a single reason, so a new entry should hold one fault, or it tests which check
    // comes first. ParamsTooDeep does pin such an order: its 40 nested arrays are not a JSON
    // object either, yet the expected reason is the depth.
    static const std::vector<BrokenCase> cases = {
        // The file itself.
        {"NotSqlite", rawBytes(std::string(4096, 'x')), {"case.g", "not an OSTREL database"}},
        {"ZeroBytes", rawBytes(""), {"case.g", "empty (0 bytes)"}},
        {"TruncatedHeader", truncatedTo(60), {"case.g", "truncated"}},
        {"TruncatedPages", truncatedTo(4096 + 100), {"case.g", "truncated"}},
        {"Directory",
         [](const TempDir& dir) {
             // The directory has the extension of a model, so the refusal must come from what the
             // path is and not from how it is named.
             std::filesystem::create_directory(dir.file("dir.g"));
             return dir.file("dir.g");
         },
         {"dir.g", "is a directory"}},
        {"Missing",
         [](const TempDir& dir) { return dir.file("missing.g"); },
         {"missing.g", "does not exist"}},
        {"MissingWithSpaces",
         [](const TempDir& dir) { return dir.file("no such model.g"); },
         {"no such model.g' does not exist"}},
        {"EmptyPath", [](const TempDir&) { return std::string(); }, {"empty file name"}},
        {"ForeignApplicationId",
         [](const TempDir& dir) {
             std::string path = dir.file("case.g");
             TestDb db(path, false);
             // The reason shows the id as eight hexadecimal digits: 1234 = 4 * 256 + 13 * 16 + 2,
             // hence 0x000004D2. The user version is one the reader knows, which leaves the
             // application id as the difference.
             db.exec("CREATE TABLE t (x); PRAGMA application_id = 1234; PRAGMA user_version = 1");
             return path;
         },
         {"not an OSTREL database", "application id 0x000004D2"}},
        {"PlainSqlite",
         [](const TempDir& dir) {
             std::string path = dir.file("case.g");
             TestDb(path, false).exec("CREATE TABLE t (x)");
             return path;
         },
         {"not an OSTREL database", "application id 0x00000000"}},
        {"FutureVersion",
         good([](TestDb& db) { db.exec("PRAGMA user_version = 2"); }),
         {"schema version 2", "newer than this reader knows (1)"}},
        {"VersionZero",
         good([](TestDb& db) { db.exec("PRAGMA user_version = 0"); }),
         {"unknown schema version 0"}},
        {"CorruptPage",
         [](const TempDir& dir) {
             // Calls the maker on the spot, since the case needs the finished file before it can
             // damage its bytes.
             std::string path = good([](TestDb& db) {
                 // Enough rows to spread the object table over several pages, so that the damage
                 // meets pages a load has to read.
                 for (int i = 0; i < 200; ++i)
                     db.sphere("s" + std::to_string(i));
             })(dir);
             std::string bytes = ostrel_test::readBytes(path);
             // Garble the b-tree page headers of every page after the schema page.
             for (std::size_t page = 4096; page + 4096 <= bytes.size(); page += 4096)
                 for (std::size_t i = 0; i < 12; ++i)
                     bytes[page + i] = static_cast<char>(0xA5);
             // The length is unchanged, so the file cannot be taken for a truncated one.
             ostrel_test::writeBytes(path, bytes);
             return path;
         },
         {"case.g", "corrupt"}},

        // Schema.
        {"MissingTable",
         custom(R"sql(
            CREATE TABLE meta (key TEXT PRIMARY KEY, value);
            CREATE TABLE object (id INTEGER PRIMARY KEY, name TEXT, kind TEXT, params, color);
            CREATE TABLE member (parent, seq, op, child, matrix);)sql"),
         {"table 'mesh' is missing"}},
        {"MissingColumn",
         custom(R"sql(
            CREATE TABLE meta (key TEXT PRIMARY KEY, value);
            CREATE TABLE object (id INTEGER PRIMARY KEY, name TEXT, kind TEXT, params);
            CREATE TABLE member (parent, seq, op, child, matrix);
            CREATE TABLE mesh (name, vertices, triangles);)sql"),
         {"table 'object' has no column 'color'"}},
        {"TableIsView",
         custom(R"sql(
            CREATE TABLE meta (key TEXT PRIMARY KEY, value);
            CREATE TABLE object (id INTEGER PRIMARY KEY, name TEXT, kind TEXT, params, color);
            CREATE VIEW member AS SELECT name AS parent, 1 AS seq, 'union' AS op,
                name AS child, NULL AS matrix FROM object;
            CREATE TABLE mesh (name, vertices, triangles);)sql"),
         {"table 'member'", "not an ordinary table"}},
        {"GeneratedColumn",
         custom(R"sql(
            CREATE TABLE meta (key TEXT PRIMARY KEY, value);
            CREATE TABLE object (id INTEGER PRIMARY KEY, name TEXT, kind TEXT, params,
                color GENERATED ALWAYS AS (zeroblob(100000000)));
            CREATE TABLE member (parent, seq, op, child, matrix);
            CREATE TABLE mesh (name, vertices, triangles);)sql"),
         {"table 'object'", "column 'color' is generated"}},

        // Value types the schema does not enforce: raw rows, which the writer's typed calls
        // cannot make.
        {"NameNotText",
         custom(looseTables + "INSERT INTO object VALUES (1, 42, 'group', NULL, NULL)"),
         {"object id 1: name must be text, got integer"}},
        {"IdNotInteger",
         custom(R"sql(
            CREATE TABLE meta (key, value);
            CREATE TABLE object (id, name, kind, params, color);
            CREATE TABLE member (parent, seq, op, child, matrix);
            CREATE TABLE mesh (name, vertices, triangles);
            INSERT INTO object VALUES ('one', 'a', 'group', NULL, NULL);)sql"),
         {"object: id must be an integer, got text"}},
        {"KindNull",
         custom(looseTables + "INSERT INTO object VALUES (1, 'a', NULL, NULL, NULL)"),
         {"object 'a': kind must be text, got null"}},
        {"ParamsBlob",
         custom(looseTables + "INSERT INTO object VALUES (1, 'a', 'group', x'7B7D', NULL)"),
         {"object 'a': params must be text or null, got blob"}},
        {"SeqReal",
         good([](TestDb& db) {
             // SQLite keeps 2.5 as a real even in a column declared INTEGER, since converting it
             // would lose the fraction. A value such as 2.0 would be turned into an integer there
             // and would not test the type.
             db.exec("INSERT INTO member VALUES ('top', 2.5, 'union', 'ball', NULL)");
         }),
         {"member 'top': seq must be an integer, got real"}},
        {"TitleInteger",
         good([](TestDb& db) { db.exec("UPDATE meta SET value = 7"); }),
         {"meta 'title': value must be text or null, got integer"}},
        {"TitleTwice",
         custom(looseTables + "INSERT INTO meta VALUES ('title', 'a'), ('title', 'b')"),
         {"meta 'title': the key appears twice"}},
        {"VerticesText",
         good([](TestDb& db) {
             // The object comes with the mesh row, or the row could be refused for having no
             // object of its name.
             db.object("hull", "mesh");
             // The triangles are a blob of 12 bytes, the right size for one triangle, so the text
             // in vertices is what is wrong.
             db.exec("INSERT INTO mesh VALUES ('hull', 'not a blob', x'000000000000000000000000')");
         }),
         {"mesh 'hull': vertices must be a blob, got text"}},

        // Names, kinds, params and colours the writer refuses: raw rows.
        {"NameInvalidUtf8",
         custom(looseTables +
                "INSERT INTO object VALUES (3, CAST(x'61C328' AS TEXT), 'group', NULL, NULL)"),
         {"object id 3: name is not valid UTF-8"}},
        {"NameControl",
         custom(looseTables +
                "INSERT INTO object VALUES (3, 'a' || char(10) || 'b', 'group', NULL, NULL)"),
         {"object id 3: name contains a control character"}},
        {"NameEmpty", withObject("", "group", {}), {"object id 3: name is empty"}},
        {"NameTooLong",
         withObject(std::string(1025, 'n'), "group", {}),
         {"object id 3: name is longer than 1024 bytes"}},
        {"NameTwice",
         custom(looseTables + R"sql(
            INSERT INTO object VALUES (4, 'twin', 'group', NULL, NULL);
            INSERT INTO object VALUES (9, 'twin', 'group', NULL, NULL);)sql"),
         {"object 'twin': the name appears twice (ids 4 and 9)"}},

        {"UnknownKind", withObject("blob", "blob", "{}"), {"object 'blob': unknown kind 'blob'"}},
        {"KindWithRawBytes",
         withObject("k", "sph\nere\xFF", "{}"),
         {"object 'k': unknown kind 'sph\\x0Aere\\xFF'"}},
        {"KindWrongCase", withObject("s", "Sphere", "{}"), {"unknown kind 'Sphere'"}},
        {"ParamsMissing", withObject("s", "sphere", {}), {"object 's': sphere needs params"}},
        {"ParamsFieldMissing",
         withObject("s", "sphere", R"({"center": [0, 0, 0]})"),
         {"object 's': sphere params lack 'radius'"}},
        {"ParamsNotObject",
         withObject("s", "sphere", "[1, 2]"),
         {"object 's': params must be a JSON object, got array"}},
        {"ParamsNotJson",
         withObject("s", "sphere", "{radius: 1"),
         {"object 's': params is not valid JSON"}},
        {"ParamsDuplicateKey",
         withObject("s", "sphere", R"({"center": [0, 0, 0], "radius": 1, "radius": 2})"),
         {"object 's': params has the key 'radius' twice"}},
        {"ParamsNestedDuplicateKey",
         withObject("g", "group", R"({"future": {"a": 1, "a": 1}})"),
         {"object 'g': params has the key 'a' twice"}},
        {"ParamsTooDeep",
         withObject("g", "group", std::string(40, '[') + std::string(40, ']')),
         {"object 'g': params nests deeper than"}},
        // 16 levels are allowed: one more, even empty, is refused.
        {"ParamsSeventeenLevels",
         withObject("g", "group",
                    "{\"future\": " + std::string(16, '[') + std::string(16, ']') + "}"),
         {"object 'g': params nests deeper than 16 levels"}},
        {"ParamsTooLong",
         withObject("g", "group", "{\"pad\": \"" + std::string(70000, 'p') + "\"}"),
         {"object 'g': params is 70011 bytes, more than the limit of 65536"}},
        {"NumberOverflow",
         withObject("s", "sphere", R"({"center": [0, 0, 0], "radius": 1e999})"),
         {"object 's': params holds a number that is not a finite double"}},
        {"NumberNaN",
         withObject("s", "sphere", R"({"center": [0, 0, 0], "radius": NaN})"),
         {"object 's': params is not valid JSON"}},
        {"RadiusText",
         withObject("s", "sphere", R"({"center": [0, 0, 0], "radius": "1"})"),
         {"object 's': sphere radius must be a number, got string"}},
        {"RadiusBool",
         withObject("s", "sphere", R"({"center": [0, 0, 0], "radius": true})"),
         {"object 's': sphere radius must be a number, got boolean"}},
        {"VectorShort",
         withObject("s", "sphere", R"({"center": [0, 0], "radius": 1})"),
         {"object 's': sphere center must be an array of 3 numbers"}},
        {"CylinderRadius",
         withObject("hub", "cylinder", cylinder("[0, 0, 1]", "-2")),
         {"object 'hub': cylinder radius must be > 0, got -2"}},
        {"CylinderAxisZero",
         withObject("hub", "cylinder", cylinder("[0, 0, 0]", "1")),
         {"object 'hub': cylinder axis must be non-zero"}},
        {"CylinderAxisUnderflows",
         withObject("hub", "cylinder", cylinder("[1e-200, 0, 0]", "1")),
         {"object 'hub': cylinder axis", "too short or too long"}},
        {"SphereRadiusZero",
         withObject("s", "sphere", R"({"center": [0, 0, 0], "radius": 0})"),
         {"object 's': sphere radius must be > 0, got 0"}},
        {"EllipsoidFlat",
         withObject("e", "ellipsoid", R"({"center": [0, 0, 0], "radii": [1, 0, 2]})"),
         {"object 'e': ellipsoid radii must all be > 0, got [1, 0, 2]"}},
        {"BoxInverted",
         withObject("b", "box", R"({"min": [0, 5, 0], "max": [1, 1, 1]})"),
         {"object 'b': box min.y must be < max.y, got 5 and 1"}},
        {"BoxFlat",
         withObject("b", "box", R"({"min": [0, 0, 1], "max": [1, 1, 1]})"),
         {"object 'b': box min.z must be < max.z, got 1 and 1"}},
        {"ConeBothRadiiZero",
         withObject("c", "cone",
                    R"({"base": [0, 0, 0], "axis": [0, 0, 1], "radius1": 0, "radius2": 0})"),
         {"object 'c': cone radius1 and radius2 must not both be 0"}},
        {"ConeNegativeRadius",
         withObject("c", "cone",
                    R"({"base": [0, 0, 0], "axis": [0, 0, 1], "radius1": 1, "radius2": -1})"),
         {"object 'c': cone radius2 must be >= 0, got -1"}},
        {"TorusMajorNotAboveMinor",
         withObject("t", "torus",
                    R"({"center": [0, 0, 0], "axis": [0, 0, 1], "major": 1, "minor": 1})"),
         {"object 't': torus major must be > minor, got major 1 and minor 1"}},
        {"TorusMinorZero",
         withObject("t", "torus",
                    R"({"center": [0, 0, 0], "axis": [0, 0, 1], "major": 1, "minor": 0})"),
         {"object 't': torus minor must be > 0, got 0"}},
        {"HalfspaceNormalZero",
         withObject("h", "halfspace", R"({"normal": [0, 0, 0], "offset": 1})"),
         {"object 'h': halfspace normal must be non-zero"}},
        {"HalfspaceOffsetMissing",
         withObject("h", "halfspace", R"({"normal": [0, 0, 1]})"),
         {"object 'h': halfspace params lack 'offset'"}},

        {"ColorName",
         withObject("b", "box", cube, "red"),
         {"object 'b': color must be #rrggbb or null, got 'red'"}},
        {"ColorShort", withObject("b", "box", cube, "#12345"), {"color must be #rrggbb"}},
        {"ColorNotHex", withObject("b", "box", cube, "#12345g"), {"color must be #rrggbb"}},
        {"ColorInteger",
         good([](TestDb& db) { db.exec("UPDATE object SET color = x'FF8000'"); }),
         {"object 'ball': color must be text or null, got blob"}},

        // Members: faults between rows through the writer, bad rows raw.
        {"DanglingChild",
         good([](TestDb& db) { db.writer().addMember("top", 2, Op::Union, "nut"); }),
         {"member 'top' seq 2: child 'nut' does not exist"}},
        {"DanglingParent",
         good([](TestDb& db) { db.writer().addMember("wheel", 3, Op::Union, "ball"); }),
         {"member 'wheel' seq 3: parent 'wheel' does not exist"}},
        {"ParentNotGroup",
         good([](TestDb& db) { db.writer().addMember("ball", 1, Op::Union, "top"); }),
         {"member 'ball' seq 1: parent 'ball' is a sphere, not a group"}},
        {"FirstOpNotUnion",
         good([](TestDb& db) {
             // A group of its own, because 'top' already has a union as its first member.
             db.group("g");
             // Written first but with the higher seq. The reason must name seq 2, which shows that
             // the first member is the one with the lowest seq and not the one inserted first.
             db.writer().addMember("g", 5, Op::Union, "ball");
             db.writer().addMember("g", 2, Op::Subtract, "ball");
         }),
         {"member 'g' seq 2: the first member's op must be union, got subtract"}},
        {"UnknownOp",
         good([](TestDb& db) { db.member("top", 2, "xor", "ball"); }),
         {"member 'top' seq 2: op must be union, intersect or subtract, got 'xor'"}},
        {"SeqTwice",
         custom(looseTables + R"sql(
            INSERT INTO object VALUES (1, 'g', 'group', NULL, NULL);
            INSERT INTO object VALUES (2, 'b', 'box', '{"min": [0, 0, 0], "max": [1, 1, 1]}', NULL);
            INSERT INTO member VALUES ('g', 1, 'union', 'b', NULL), ('g', 1, 'union', 'b', NULL);)sql"),
         {"member 'g' seq 1 appears twice"}},
        {"CycleOfOne",
         good([](TestDb& db) {
             // The new group is not a member of 'top', so the reader has to find a cycle that
             // cannot be reached from there.
             db.group("a");
             db.writer().addMember("a", 1, Op::Union, "a");
         }),
         {"member: cycle 'a' -> 'a'"}},
        {"CycleOfThree",
         good([](TestDb& db) {
             // The three groups exist before any member row is written, so no child is missing and
             // the cycle is the fault left to report.
             for (const char* g : {"a", "b", "c"})
                 db.group(g);
             db.writer().addMember("a", 1, Op::Union, "b");
             db.writer().addMember("b", 1, Op::Union, "c");
             // A valid first member, so the search has to go on past a sphere before it meets the
             // edge that leads back.
             db.writer().addMember("c", 1, Op::Union, "ball");
             // Closes the ring a, b, c. The reason repeats the starting name at the end, so three
             // groups appear as four names.
             db.writer().addMember("c", 2, Op::Union, "a");
         }),
         {"member: cycle 'a' -> 'b' -> 'c' -> 'a'"}},
        {"MatrixSingular",
         good([](TestDb& db) {
             // The third row, 0 0 0 5, sends every point to z = 5. The determinant is 0 and no
             // inverse exists, while the last row is the required 0 0 0 1, so that check does not
             // get in the way.
             db.member("top", 2, "union", "ball",
                       matrix("1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 0, 5,  0, 0, 0, 1"));
         }),
         {"member 'top' seq 2: matrix is singular"}},
        {"MatrixTinyButRegular",
         good([](TestDb& db) {
             // Rank two after scaling: |det| = 1e-13 of s^3 = 1.
             db.member("top", 2, "union", "ball",
                       matrix("1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1e-13, 0,  0, 0, 0, 1"));
         }),
         {"member 'top' seq 2: matrix is singular"}},
        {"MatrixLastRow",
         good([](TestDb& db) {
             // The upper three rows are the identity, so the matrix is regular and just the last
             // row, entries 12 to 15, can be refused.
             db.member("top", 2, "union", "ball",
                       matrix("1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 1, 1"));
         }),
         {"member 'top' seq 2: matrix last row must be 0 0 0 1, got 0 0 1 1"}},
        {"MatrixShort",
         good([](TestDb& db) {
             // Three rows of four, 12 numbers: the constant last row must be written out and is
             // not filled in by the reader.
             db.member("top", 2, "union", "ball", matrix("1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0"));
         }),
         {"member 'top' seq 2: matrix must be null or an array of 16 numbers"}},
        {"MatrixEntryText",
         good([](TestDb& db) {
             // The quotes make the fourth entry a JSON string. The reason counts entries from 0,
             // hence entry 3.
             db.member("top", 2, "union", "ball",
                       matrix("1, 0, 0, \"2\",  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1"));
         }),
         {"member 'top' seq 2: matrix entry 3 must be a number, got string"}},
        {"MatrixOverflow",
         good([](TestDb& db) {
             // Correct JSON, but 1e400 is beyond the largest double, about 1.8e308, so the reason
             // speaks of the number's range and not of its syntax.
             db.member("top", 2, "union", "ball",
                       matrix("1, 0, 0, 1e400,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1"));
         }),
         {"member 'top' seq 2: matrix holds a number that is not a finite double"}},

        // Meshes: raw rows, since the writer writes a mesh object and its data together and
        // refuses bad blobs.
        {"MeshVerticesSize",
         good([](TestDb& db) {
             db.object("hull", "mesh");
             // A vertex is three doubles, 3 * 8 = 24 bytes, so 25 is one vertex and a stray byte.
             // The triangles have a valid size.
             db.meshBlobs("hull", std::string(25, '\0'), std::string(12, '\0'));
         }),
         {"mesh 'hull': vertices blob has 25 bytes, not a multiple of 24"}},
        {"MeshTrianglesSize",
         good([](TestDb& db) {
             db.object("hull", "mesh");
             // Here the vertices are whole, 72 / 24 = 3 of them, and the triangles hold one byte
             // more than the 12 of a single triangle.
             db.meshBlobs("hull", std::string(72, '\0'), std::string(13, '\0'));
         }),
         {"mesh 'hull': triangles blob has 13 bytes, not a multiple of 12"}},
        {"MeshNoTriangles",
         good([](TestDb& db) {
             db.object("hull", "mesh");
             // Zero bytes are a multiple of 12, so the size check lets the empty blob through and
             // the count has to be refused separately.
             db.meshBlobs("hull", std::string(72, '\0'), "");
         }),
         {"mesh 'hull': has no triangles"}},
        {"MeshIndexOutOfRange",
         good([](TestDb& db) {
             db.object("hull", "mesh");
             // Nine numbers make vertices 0 to 2, and six indices make triangles 0 and 1. The last
             // index is 3, one past the end, so the reason names triangle 1, vertex 3 and the
             // count of 3.
             db.mesh("hull", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 2, 1, 3});
         }),
         {"mesh 'hull': triangle 1 uses vertex 3 of 3"}},
        {"MeshVertexNaN",
         good([](TestDb& db) {
             db.object("hull", "mesh");
             // The NaN is value 7 of the list, and 7 / 3 = 2 with the remainder 1: the y of vertex
             // 2. The other values are finite and the indices are in range.
             db.mesh("hull", {0, 0, 0, 1, 0, 0, 0, std::nan(""), 0}, {0, 1, 2});
         }),
         {"mesh 'hull': vertex 2 is not finite"}},
        {"MeshRowWithoutObject",
         good([](TestDb& db) {
             // The mesh data is valid by itself, so what is left to refuse is the name, which no
             // object row has.
             db.mesh("ghost", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
         }),
         {"mesh 'ghost': there is no object of that name"}},
        {"MeshRowOfSphere",
         good([](TestDb& db) {
             // Uses the sphere of the base file: the name exists, but its object is of another
             // kind.
             db.mesh("ball", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
         }),
         {"mesh 'ball': object 'ball' is a sphere, not a mesh"}},
        {"MeshObjectWithoutRow",
         good([](TestDb& db) { db.object("hull", "mesh"); }),
         {"object 'hull': mesh has no row in table 'mesh'"}},
        {"MeshRowTwice",
         custom(looseTables + R"sql(
            INSERT INTO object VALUES (1, 'hull', 'mesh', NULL, NULL);
            INSERT INTO mesh VALUES
                ('hull', zeroblob(72), x'000000000100000002000000'),
                ('hull', zeroblob(72), x'000000000100000002000000');)sql"),
         {"mesh 'hull': the row appears twice"}},
    };
    return cases;
}

// GoogleTest finds this by the type of its argument and prints the case by name; by default it
// would dump the bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state: each test makes its own TempDir and database, so cases can run alone and in any
// order.
class BrokenFile : public ::testing::TestWithParam<BrokenCase> {};

// A refused load has to answer a reason on one line and leave the database as if nothing had been
// loaded.
TEST_P(BrokenFile, IsRefusedWithItsReason) {
    // Declared first so that it outlives the load: the file has to be there for as long as the
    // database may read it.
    TempDir dir;
    std::string path = GetParam().make(dir);
    OSTREL::ConstDatabase db;
    // An EXPECT, so that the reason is still printed and compared if the file is accepted by
    // mistake.
    EXPECT_FALSE(db.LoadFile(path.c_str()));
    std::string reason = db.LastError();
    for (const std::string& part : GetParam().expected)
        EXPECT_NE(reason.find(part), std::string::npos)
            << "reason: " << reason << "\nexpected to contain: " << part;
    // Names and kinds from the file may hold line breaks, as the kind in KindWithRawBytes does,
    // and they have to be escaped in the reason.
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    // Nothing read before the fault may remain. Files built by good have a valid title and group,
    // and neither may be visible after the failure.
    EXPECT_FALSE(db.FirstTopObject().Good());
    EXPECT_EQ(db.Title(), nullptr);
}

// Told the name to show, a load gives the same reason with that name where the path stood (quoted
// as the reasons quote names: escaped, cut after 80 bytes), and the path appears nowhere.
TEST_P(BrokenFile, NamesTheFileItIsToldToShow) {
    TempDir dir;
    std::string path = GetParam().make(dir);
    OSTREL::ConstDatabase plain;
    // An ASSERT, because without a failed load there is no reason to compare the others with.
    ASSERT_FALSE(plain.LoadFile(path.c_str()));
    const std::string byPath = plain.LastError();
    // The names cover a plain one, a path with a tab and spaces, bytes that need escaping, and one
    // of 120 + 2 = 122 bytes, which is cut. The space after \xFF also ends the escape: a
    // hexadecimal digit in its place would be read as part of it.
    const std::string shownNames[] = {"model.g", "/home/me/a\tdir/the model.g",
                                      "ctl\x01\xFF name.g", std::string(120, 'n') + ".g"};
    for (const std::string& shown : shownNames) {
        std::string expected = byPath;
        // Both names are compared in their quoted form, because that is how they stand in a
        // reason, escaped and cut. The search resumes behind the inserted text, at + to.size(), so
        // a shown name that contained the old one could not be replaced again without end. A
        // reason without the path stays as it is, and the load must then repeat it unchanged.
        const std::string from = OSTREL::quote(path), to = OSTREL::quote(shown);
        for (std::size_t at = expected.find(from); at != std::string::npos;
             at = expected.find(from, at + to.size()))
            expected.replace(at, from.size(), to);

        OSTREL::ConstDatabase db;
        EXPECT_FALSE(db.LoadFile(path.c_str(), shown.c_str()));
        EXPECT_EQ(db.LastError(), expected) << "shown as " << OSTREL::quote(shown);
        // Looks for the bare directory as well: a path put into the reason without quotes would
        // escape the replacement above, stand in both strings and pass the comparison.
        EXPECT_EQ(std::string(db.LastError()).find(dir.path().string()), std::string::npos)
            << db.LastError();
    }
    // A null name to show must act like the call with one argument and give the reason with the
    // path.
    OSTREL::ConstDatabase unnamed;
    EXPECT_FALSE(unnamed.LoadFile(path.c_str(), nullptr));
    EXPECT_EQ(unnamed.LastError(), byPath);
}

// Both tests run once per case, under names such as
// Load/BrokenFile.IsRefusedWithItsReason/NotSqlite, so a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Load, BrokenFile, ::testing::ValuesIn(brokenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
