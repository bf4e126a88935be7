// Scene text of the CSG grid for the peer.
#include "pov_scene.h"

#include "workloads.h"

#include <cstdio>

namespace ostrel_bench {

namespace {

std::string vector3(const double v[3]) {
    char text[96];
    std::snprintf(text, sizeof text, "<%.17g, %.17g, %.17g>", v[0], v[1], v[2]);
    return text;
}

} // namespace

std::string povCsgGridScene(int gridSize) {
    const double n = gridSize, half = 0.5 * gridSize;
    const double eye[3] = {half, half, -10}, right[3] = {n, 0, 0}, up[3] = {0, n, 0};
    const double light[3] = {-n, 2 * n, -3 * n};
    std::string scene = "#version 3.7;\n"
                        "global_settings { assumed_gamma 1.0 }\n"
                        "background { rgb <0, 0, 0> }\n";
    // The peer's coordinates are left-handed: with right = +x and up = +y the view looks
    // along +z, the same rays as ours.
    scene += "camera { orthographic location " + vector3(eye) + " direction <0, 0, 1> right " +
             vector3(right) + " up " + vector3(up) + " }\n";
    scene += "light_source { " + vector3(light) + " color rgb <1, 1, 1> shadowless }\n";
    scene += "union {\n";
    for (const DrilledSphere& cell : makeCsgGrid(gridSize)) {
        char radius[32];
        std::snprintf(radius, sizeof radius, "%.17g", cell.radius);
        scene += "  difference { sphere { " + vector3(cell.center) + ", " + radius + " } box { " +
                 vector3(cell.boxMin) + ", " + vector3(cell.boxMax) + " } }\n";
    }
    scene += "  pigment { rgb <1, 0.8, 0.6> }\n"
             "  finish { ambient 0.2 diffuse 0.8 }\n"
             "}\n";
    return scene;
}

} // namespace ostrel_bench
