/*
 * Builds in memory the rows of the database that the ray fuzz target writes to a temporary file,
 * loads and shoots at. The helpers each append one record with its values in the column order of
 * its table; raySceneRecords() calls them for the objects, then the mesh data, then the members
 * that join objects into groups. Rows refer to one another by name, and writeDatabase() skips a
 * row that breaks a schema constraint, so a misspelt name need not show up as a write error.
 */
#include "fuzz_scene.h"

#include <cstring>
#include <string>

namespace ostrel_fuzz {

namespace {

// A null params or color is stored as SQL NULL, a different value from the text "{}"; the scene
// has both forms for meshes and for groups.
void object(std::vector<Record>& out, const char* name, const char* kind, const char* params,
            const char* color = nullptr) {
    Record r;
    r.table = Table::Object;
    r.values = {Value::null(), Value::text(name), Value::text(kind),
                params != nullptr ? Value::text(params) : Value::null(),
                color != nullptr ? Value::text(color) : Value::null()};
    out.push_back(std::move(r));
}

// A null matrix leaves the child where it is; otherwise the text holds 16 numbers, row by row,
// that take child coordinates to the parent's.
void member(std::vector<Record>& out, const char* parent, int seq, const char* op,
            const char* child, const char* matrix = nullptr) {
    Record r;
    r.table = Table::Member;
    r.values = {Value::text(parent), Value::fromInt(seq), Value::text(op), Value::text(child),
                matrix != nullptr ? Value::text(matrix) : Value::null()};
    out.push_back(std::move(r));
}

std::string doubles(std::initializer_list<double> values) {
    std::string out;
    for (double v : values) {
        char raw[8];
        std::memcpy(raw, &v, 8); // the format is little endian, as is every target we build on
        // The explicit length keeps zero bytes, which most doubles here contain.
        out.append(raw, 8);
    }
    return out;
}

// Shifting puts the low byte first whatever the host's byte order: 258 becomes 02 01 00 00.
std::string indices(std::initializer_list<std::uint32_t> values) {
    std::string out;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
}

void mesh(std::vector<Record>& out, const char* name, std::string vertices, std::string triangles) {
    Record r;
    r.table = Table::Mesh;
    r.values = {Value::text(name), Value::blob(std::move(vertices)),
                Value::blob(std::move(triangles))};
    out.push_back(std::move(r));
}

} // namespace

std::vector<Record> raySceneRecords() {
    std::vector<Record> r;
    Record title;
    title.table = Table::Meta;
    title.values = {Value::text("title"), Value::text("ray fuzzing scene")};
    r.push_back(title);

    object(r, "ball", "sphere", R"({"center":[0,0,0],"radius":10})", "#ff0000");
    object(r, "egg", "ellipsoid", R"({"center":[30,0,0],"radii":[5,10,3]})", "#00FF00");
    object(r, "crate", "box", R"({"min":[-50,-5,-5],"max":[-40,5,5]})", "#0000ff");
    object(r, "pipe", "cylinder", R"({"base":[0,30,0],"axis":[0,0,20],"radius":4})");
    object(r, "spike", "cone", R"({"base":[0,-30,0],"axis":[10,0,0],"radius1":5,"radius2":0})",
           "#808080");
    object(r, "ring", "torus", R"({"center":[0,0,40],"axis":[0,1,1],"major":8,"minor":2})",
           "#ffff00");
    object(r, "floor", "halfspace", R"({"normal":[0,0,1],"offset":-100})", "#202020");
    object(r, "tiny", "sphere", R"({"center":[1e-6,0,0],"radius":1e-9})", "#ffffff");
    object(r, "tet", "mesh", "{}", "#00ffff");
    object(r, "sheet", "mesh", nullptr, "#ff00ff");
    object(r, "drilled", "group", nullptr, "#aa5500");
    object(r, "lens", "group", "{}");
    object(r, "mirror", "group", nullptr, "#5500aa");
    object(r, "pair", "group", nullptr);
    object(r, "cut", "group", nullptr, "#00aa55");
    object(r, "empty", "group", nullptr);
    object(r, "all", "group", nullptr);
    object(r, "pea", "sphere", R"({"center":[0.5,0.5,0],"radius":0.45})", "#55aa00");
    object(r, "bite", "box", R"({"min":[0.6,0.6,-1],"max":[1,1,0.1]})");
    object(r, "notch", "group", nullptr);
    object(r, "lattice", "group", nullptr, "#aaaa00");
    object(r, "hoop", "torus", R"({"center":[0.5,0.5,0],"axis":[0,0,1],"major":0.3,"minor":0.1})",
           "#ff8000");
    object(r, "groove", "torus",
           R"({"center":[0.5,0.5,0],"axis":[0,0,1],"major":0.3,"minor":0.03})");
    object(r, "donut", "group", nullptr);

    // Each of the 12 directed edges occurs once and so does its reverse, (0,2) in the first
    // triangle and (2,0) in the third, which makes the mesh closed.
    mesh(r, "tet", doubles({0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10}),
         indices({0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}));
    // The two triangles share only the diagonal 0-2; the four outer edges have no reverse, so this
    // mesh is open.
    mesh(r, "sheet", doubles({-20, -20, 60, 20, -20, 60, 20, 20, 60, -20, 20, 60}),
         indices({0, 1, 2, 0, 2, 3}));

    // A box with a rotated drill through it.
    member(r, "drilled", 0, "union", "crate");
    member(r, "drilled", 1, "subtract", "pipe", "[1,0,0,-45, 0,0,-1,0, 0,1,0,-40, 0,0,0,1]");
    member(r, "lens", 0, "union", "ball");
    // The second ball is centred at x = 12, so the two of radius 10 overlap from x = 2 to x = 10.
    member(r, "lens", 1, "intersect", "ball", "[1,0,0,12, 0,1,0,0, 0,0,1,0, 0,0,0,1]");
    // Mirrored, unevenly scaled mesh and an ellipsoid, sheared.
    member(r, "mirror", 0, "union", "tet", "[-1,0,0,0, 0,2,0,0, 0,0,0.5,0, 0,0,0,1]");
    // The shear is x' = x + 0.5y: the egg's point (30,10,0) moves to (35,10,0).
    member(r, "mirror", 1, "union", "egg", "[1,0.5,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]");
    member(r, "pair", 0, "union", "lens", "[1,0,0,0, 0,1,0,80, 0,0,1,0, 0,0,0,1]");
    // A quarter turn about z, then a shift by -80 in y: x' = -y, y' = x - 80.
    member(r, "pair", 1, "union", "lens", "[0,-1,0,0, 1,0,0,-80, 0,0,1,0, 0,0,0,1]");
    member(r, "cut", 0, "union", "floor");
    member(r, "cut", 1, "intersect", "ring");
    member(r, "cut", 2, "subtract", "tiny");
    int seq = 0;
    // With these members "all" and "lattice" are the only objects that belong to no group, hence
    // the top-level ones.
    for (const char* child : {"drilled", "mirror", "pair", "cut", "spike", "sheet", "empty"})
        member(r, "all", seq++, "union", child);
    // Many like members spread evenly, as a union's cell grid is built for: 6 x 6 spheres, each
    // bitten by a box, and a few small tetrahedra among them.
    // Some are a torus cut by a thinner one, which a ray through both tubes meets in four pieces.
    member(r, "notch", 0, "union", "pea");
    // The pea spans 0.05 to 0.95 in x and y, so copies one unit apart never touch.
    member(r, "notch", 1, "subtract", "bite");
    member(r, "donut", 0, "union", "hoop");
    // Both tori share one centre circle, so the groove hollows the hoop's tube (radius 0.1) and
    // leaves a wall 0.07 thick.
    member(r, "donut", 1, "subtract", "groove");
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            // Picks cells 5, 16 and 27 for tetrahedra; the next line picks 3, 10, 17, 24 and 31
            // for donuts. The sets are disjoint, leaving 28 notches.
            const bool tet = (i * 6 + j) % 11 == 5;
            const bool donut = (i * 6 + j) % 7 == 3;
            // Scaled by 0.08, the tetrahedron's legs of 10 become 0.8 and fit in a unit cell.
            const std::string scale = tet ? "0.08" : "1";
            // For i = 2, j = 3 this gives "[1,0,0,2, 0,1,0,3, 0,0,1,0, 0,0,0,1]".
            const std::string matrix = "[" + scale + ",0,0," + std::to_string(i) + ", 0," + scale +
                                       ",0," + std::to_string(j) + ", 0,0," + scale +
                                       ",0, 0,0,0,1]";
            member(r, "lattice", i * 6 + j, "union",
                   tet     ? "tet"
                   : donut ? "donut"
                           : "notch",
                   matrix.c_str());
        }
    }
    return r;
}

} // namespace ostrel_fuzz
