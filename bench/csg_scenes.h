// The CSG scenes whose cost per ray should follow what a ray meets, each with a plain twin:
// a plate drilled with a 100 x 100 grid of holes (and the plate alone), 20,000 overlapping
// spheres of which every third is cut away (and the same spheres all united), a block cut by N
// thin slabs that every ray crosses (and the union of such slabs, in either order), and one group
// of a million copies of the same sphere.
#pragma once

#include "workloads.h"

#include <string>
#include <vector>

namespace ostrel_bench {

// One member of a scene's group, a primitive in world coordinates.
struct CsgPart {
    enum class Kind { Box, Sphere, Cylinder };
    Kind kind = Kind::Box;
    const char* op = "union"; // the format's op text
    double a[3] = {0, 0, 0};  // box min, sphere centre, cylinder base
    double b[3] = {0, 0, 0};  // box max, cylinder axis
    double radius = 0;
};

// A group of parts folded in order, and the parallel rays along +z shot at it.
struct CsgScene {
    std::string label; // "plate_drilled", ...
    std::vector<CsgPart> parts;
    RayGrid grid;
};

// Rays per side of the view square of these scenes: 40,000 rays a frame.
constexpr int csgSceneRaysPerSide = 200;

// The box [0, 100]^2 x [0, 1] minus the cylinders of radius 0.3 through (I + 1/2, J + 1/2),
// I, J < 100, from z = -1 to 2; `drilled` false: the box alone.
CsgScene perforatedPlate(bool drilled);

// 40 x 25 x 20 spheres of radius 0.6 at (I + 1/2, J + 1/2, K + 1/2), I fastest: with `cut`
// every third member subtracted from the fold so far, else all united.
CsgScene sphereBlock(bool cut);

// The box [0, 10]^2 x [0, N] minus the slabs [-1, 11]^2 x [k + 1/4, k + 3/4], k < N.
CsgScene slabStack(int n);

// The union of the disjoint slabs [0, 10]^2 x [k + 1/4, k + 3/4], k < n, which every ray
// crosses: written from the near side of the rays (k rising) or, with `farSideFirst`, from the
// far side, so that each member met lands before all those folded before it. 40 x 40 rays.
CsgScene unionStack(int n, bool farSideFirst);

// The n slabs of unionStack, k rising, then intersected with [-1, 11]^2 x [n - 2, n + 1] and
// [-2, 12]^2 x [n - 1.5, n + 1]: the first intersection keeps the last two of the n intervals
// folded, which a merge from the fold's start reaches only after passing all the others.
CsgScene unionsThenIntersections(int n);

// The n slabs of unionStack, k rising, then m pairs of an intersection with a box that holds
// every slab (its entry creeping into the first one) and a subtraction of a slice 0.01 thick from
// one slab: each step keeps almost all of a fold of about n intervals and changes one or two of
// them. 10 x 10 rays.
CsgScene unionsThenLateCuts(int n, int m);

// Copies of one sphere in the repeat group: the unit sphere at the origin, `repeatCount` times
// the same member of one group; 20 x 20 rays over [-1, 1]^2 shot after its load.
constexpr int repeatCount = 1000000;
RayGrid repeatRayGrid();

} // namespace ostrel_bench
