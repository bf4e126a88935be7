// Generators of the CSG scenes of csg_scenes.h.
#include "csg_scenes.h"

namespace ostrel_bench {

namespace {

CsgPart box(const char* op, double x0, double y0, double z0, double x1, double y1, double z1) {
    CsgPart p;
    p.kind = CsgPart::Kind::Box;
    p.op = op;
    p.a[0] = x0, p.a[1] = y0, p.a[2] = z0;
    p.b[0] = x1, p.b[1] = y1, p.b[2] = z1;
    return p;
}

RayGrid squareGrid(double x0, double y0, double side) {
    RayGrid grid;
    grid.x0 = x0;
    grid.y0 = y0;
    grid.side = side;
    grid.z = -10;
    grid.perSide = csgSceneRaysPerSide;
    return grid;
}

} // namespace

CsgScene perforatedPlate(bool drilled) {
    CsgScene s;
    s.label = drilled ? "plate_drilled" : "plate_plain";
    s.parts.push_back(box("union", 0, 0, 0, 100, 100, 1));
    if (drilled) {
        s.parts.reserve(1 + 100 * 100);
        for (int i = 0; i < 100; ++i) {
            for (int j = 0; j < 100; ++j) {
                CsgPart p;
                p.kind = CsgPart::Kind::Cylinder;
                p.op = "subtract";
                p.a[0] = i + 0.5, p.a[1] = j + 0.5, p.a[2] = -1;
                p.b[2] = 3;
                p.radius = 0.3;
                s.parts.push_back(p);
            }
        }
    }
    // A square a little wider than the plate, so that the rays' pitch (0.51) sweeps through
    // every position across the holes instead of keeping in step with them.
    s.grid = squareGrid(-1, -1, 102);
    return s;
}

CsgScene sphereBlock(bool cut) {
    CsgScene s;
    s.label = cut ? "spheres_cut" : "spheres_united";
    s.parts.reserve(40 * 25 * 20);
    for (int k = 0; k < 20; ++k) {
        for (int j = 0; j < 25; ++j) {
            for (int i = 0; i < 40; ++i) {
                CsgPart p;
                p.kind = CsgPart::Kind::Sphere;
                p.op = cut && s.parts.size() % 3 == 2 ? "subtract" : "union";
                p.a[0] = i + 0.5, p.a[1] = j + 0.5, p.a[2] = k + 0.5;
                p.radius = 0.6;
                s.parts.push_back(p);
            }
        }
    }
    s.grid = squareGrid(0, -7.5, 40); // the block's 40 x 25 face, centred in the square
    return s;
}

CsgScene slabStack(int n) {
    CsgScene s;
    s.label = "slabs_" + std::to_string(n);
    s.parts.push_back(box("union", 0, 0, 0, 10, 10, n));
    for (int k = 0; k < n; ++k)
        s.parts.push_back(box("subtract", -1, -1, k + 0.25, 11, 11, k + 0.75));
    s.grid = squareGrid(0, 0, 10);
    return s;
}

CsgScene unionStack(int n, bool farSideFirst) {
    CsgScene s;
    s.label = "unions_" + std::to_string(n) + (farSideFirst ? "_far_first" : "");
    for (int i = 0; i < n; ++i) {
        const int k = farSideFirst ? n - 1 - i : i;
        s.parts.push_back(box("union", 0, 0, k + 0.25, 10, 10, k + 0.75));
    }
    s.grid = squareGrid(0, 0, 10);
    s.grid.perSide = 40;
    return s;
}

CsgScene unionsThenIntersections(int n) {
    CsgScene s = unionStack(n, false);
    s.label = "unions_then_intersections_" + std::to_string(n);
    s.parts.push_back(box("intersect", -1, -1, n - 2, 11, 11, n + 1));
    s.parts.push_back(box("intersect", -2, -2, n - 1.5, 12, 12, n + 1));
    return s;
}

CsgScene unionsThenLateCuts(int n, int m) {
    CsgScene s = unionStack(n, false);
    s.label = "unions_then_late_cuts_" + std::to_string(n) + "_" + std::to_string(m);
    s.parts.reserve(std::size_t(n) + 2 * std::size_t(m));
    for (int i = 0; i < m; ++i) {
        // Each intersection keeps every slab and moves the first one's entry a little further.
        const double entry = 0.25 + 0.25 * (i + 1) / (m + 1);
        s.parts.push_back(box("intersect", -1, -1, entry, 11, 11, n + 1));
        // Each subtraction cuts a gap 0.01 thick out of one slab, at one of 20 places in it.
        const int k = int((long long)i * 7919 % n);
        const double z = k + 0.3 + 0.02 * (i % 20);
        s.parts.push_back(box("subtract", -1, -1, z, 11, 11, z + 0.01));
    }
    s.grid.perSide = 10;
    return s;
}

RayGrid repeatRayGrid() {
    RayGrid grid = squareGrid(-1, -1, 2);
    grid.perSide = 20;
    return grid;
}

} // namespace ostrel_bench
