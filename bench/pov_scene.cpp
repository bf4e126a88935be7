// Scene texts of the CSG workloads for the peer.
#include "pov_scene.h"

#include "workloads.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ostrel_bench {

namespace {

// Seventeen significant digits are enough for a double to survive the trip through text unchanged,
// so the peer gets our exact coordinates. A component takes at most 24 characters, so the three
// with their punctuation stay below the 96 of the buffer.
std::string vector3(const double v[3]) {
    char text[96];
    std::snprintf(text, sizeof text, "<%.17g, %.17g, %.17g>", v[0], v[1], v[2]);
    return text;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The header of a scene: the camera over the grid's view square, looking along +z from its z.
std::string header(const RayGrid& grid) {
    // The camera sits over the middle of the square and its right and up vectors span the full
    // side. With x0 = y0 = 0 and a side of 10, the eye is at (5, 5, z) and the view covers 0 to 10
    // both ways.
    const double n = grid.side;
    const double eye[3] = {grid.x0 + 0.5 * n, grid.y0 + 0.5 * n, grid.z};
    const double right[3] = {n, 0, 0}, up[3] = {0, n, 0};
    const double light[3] = {grid.x0 - n, grid.y0 + 2 * n, -3 * n};
    std::string scene = "#version 3.7;\n"
                        "global_settings { assumed_gamma 1.0 }\n"
                        "background { rgb <0, 0, 0> }\n";
    // The peer's coordinates are left-handed: with right = +x and up = +y the view looks
    // along +z, the same rays as ours.
    scene += "camera { orthographic location " + vector3(eye) + " direction <0, 0, 1> right " +
             vector3(right) + " up " + vector3(up) + " }\n";
    scene += "light_source { " + vector3(light) + " color rgb <1, 1, 1> shadowless }\n";
    return scene;
}

// Appended just before the closing brace, so it applies to the whole union or difference. Ambient
// 0.2 alone gives a hit the colour (0.2, 0.16, 0.12), distinct from the black background even
// where the light does not reach.
const char* material = "  pigment { rgb <1, 0.8, 0.6> }\n"
                       "  finish { ambient 0.2 diffuse 0.8 }\n";

} // namespace

std::string povCsgScene(const CsgScene& csg) {
    std::string scene = header(csg.grid) + "difference {\n";
    for (std::size_t i = 0; i < csg.parts.size(); ++i) {
        const CsgPart& p = csg.parts[i];
        // A difference keeps its first object and removes all later ones, so only a list that
        // starts with a union and goes on with subtractions can be written this way.
        if (std::strcmp(p.op, i == 0 ? "union" : "subtract") != 0)
            throw std::invalid_argument("scene '" + csg.label +
                                        "' is not one solid minus the others");
        switch (p.kind) {
        case CsgPart::Kind::Box:
            scene += "  box { " + vector3(p.a) + ", " + vector3(p.b) + " }\n";
            break;
        case CsgPart::Kind::Sphere:
            scene += "  sphere { " + vector3(p.a) + ", " + number(p.radius) + " }\n";
            break;
        case CsgPart::Kind::Cylinder: {
            // Here b is the axis vector from the base centre, while the scene language wants both
            // end points: a = (1, 2, 0) with b = (0, 0, 5) gives a top at (1, 2, 5).
            const double top[3] = {p.a[0] + p.b[0], p.a[1] + p.b[1], p.a[2] + p.b[2]};
            scene += "  cylinder { " + vector3(p.a) + ", " + vector3(top) + ", " +
                     number(p.radius) + " }\n";
            break;
        }
        }
    }
    return scene + material + "}\n";
}

std::string povCsgGridScene(int gridSize) {
    std::string scene = header(csgRayGrid(gridSize));
    scene += "union {\n";
    for (const DrilledSphere& cell : makeCsgGrid(gridSize)) {
        char radius[32];
        std::snprintf(radius, sizeof radius, "%.17g", cell.radius);
        // Each cell is a difference of its own inside the union, so a box cuts only its own sphere
        // and not a neighbour.
        scene += "  difference { sphere { " + vector3(cell.center) + ", " + radius + " } box { " +
                 vector3(cell.boxMin) + ", " + vector3(cell.boxMax) + " } }\n";
    }
    return scene + material + "}\n";
}

} // namespace ostrel_bench
