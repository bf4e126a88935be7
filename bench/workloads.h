// The benchmark workloads, shared by our benchmarks and the peer programs: a displaced, rotated
// cube-sphere mesh, a grid of drilled spheres, and the 500 x 500 parallel rays shot at them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel_bench {

constexpr int raysPerSide = 500;
constexpr std::size_t raysPerFrame = std::size_t(raysPerSide) * raysPerSide;

// An indexed triangle mesh: x, y, z per vertex, three vertex indices per triangle,
// counter-clockwise seen from outside.
struct Mesh {
    std::vector<double> xyz;
    std::vector<std::uint32_t> indices;

    std::size_t vertexCount() const { return xyz.size() / 3; }
    std::size_t triangleCount() const { return indices.size() / 3; }
};

// A closed cube-sphere with n x n quads on each cube face (12 n^2 triangles, 6 n^2 + 2 shared
// vertices), pushed out to radius 1 + 0.1 sin(5x) sin(5y) sin(5z) and rotated 17 degrees about
// (1, 2, 3).
Mesh makeCubeSphere(int n);

// The quads-per-face counts of the three mesh sizes (about 10k, 100k and 1M triangles).
struct MeshSize {
    const char* label; // "10k", "100k", "1m"
    int n;
};
const std::vector<MeshSize>& meshSizes();

// Piles of coincident triangles, one open mesh each, seen along +z over the unit square:
// `copies` copies of one triangle, bit for bit (the same three vertices in the same order);
// the same triangle `copies` times with its vertex order turned by one at each copy (the same
// plane, crossed within rounding of one t); and a fan of `pages` triangles on one edge, the
// segment from (0, 0, 0) to (1, 0, 0), the i-th page's third vertex at (0.5, cos a, sin a) for
// angles a spread over (0, 90) degrees.
Mesh makeCopiesPile(int copies);
Mesh makeTurnedCopiesPile(int copies);
Mesh makeEdgeFan(int pages);

// Parallel rays along +z through the pixel centres of a square, x growing to the right and y
// growing upwards, row by row from the top.
struct RayGrid {
    double x0 = 0, y0 = 0; // lower-left corner of the view square
    double side = 1;
    double z = 0;              // origin z of every ray
    int perSide = raysPerSide; // rays along each side of the square

    std::size_t rays() const { return std::size_t(perSide) * std::size_t(perSide); }
    // The origin of the ray through pixel (column, row).
    double originX(int column) const { return x0 + (column + 0.5) * side / perSide; }
    double originY(int row) const { return y0 + side - (row + 0.5) * side / perSide; }
};

// The x/y bounding square of the mesh (its bounding rectangle widened to a square about its
// centre), rays starting one unit below its z range.
RayGrid meshRayGrid(const Mesh& mesh);

// The CSG grid of N x N drilled spheres: view square [0, N]^2, rays from z = -10.
RayGrid csgRayGrid(int gridSize);
const std::vector<int>& csgGridSizes();

// One cell of the CSG grid: the sphere (I + 0.5, J + 0.5, 0) of radius 0.45 minus the box
// (I + 0.6, J + 0.6, -1)-(I + 1, J + 1, 0.1).
struct DrilledSphere {
    double center[3];
    double radius;
    double boxMin[3];
    double boxMax[3];
};
std::vector<DrilledSphere> makeCsgGrid(int gridSize);

} // namespace ostrel_bench
