// Generators of the benchmark workloads.
#include "workloads.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace ostrel_bench {

namespace {

constexpr double pi = 3.14159265358979323846;

// Rotation by angle about a unit axis (Rodrigues' formula).
void rotate(double v[3], const double k[3], double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // kv and cross are worked out from the old v before the loop overwrites it in place. k must
    // have length 1, as nothing here normalises it.
    const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                             k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i)
        v[i] = v[i] * c + cross[i] * s + k[i] * kv * (1 - c);
}

// Vertices live on the integer lattice of the cube [0, n]^3 until they are placed; the lattice
// point is the key that makes vertices on shared cube edges and corners one vertex.
class LatticeVertices {
public:
    LatticeVertices(int n, Mesh& mesh) : n_(n), mesh_(mesh) {
        // The surface of the lattice has 6 n^2 + 2 points: for n = 2 that is the 27 points less
        // the one inside, 26.
        index_.reserve(std::size_t(6) * n * n + 2);
        const double len = std::sqrt(1.0 + 4.0 + 9.0);
        axis_[0] = 1 / len;
        axis_[1] = 2 / len;
        axis_[2] = 3 / len;
    }

    std::uint32_t at(const int c[3]) {
        const std::uint64_t side = std::uint64_t(n_) + 1;
        // Coordinates run from 0 to n, so they are digits in base n + 1 and no two points share a
        // key: with n = 2, (2, 0, 1) gives (2 * 3 + 0) * 3 + 1 = 19.
        const std::uint64_t key =
            (std::uint64_t(c[0]) * side + std::uint64_t(c[1])) * side + std::uint64_t(c[2]);
        // The current vertex count is the index the new vertex will get, so place must append it
        // before the next lookup. For a known point emplace changes nothing and hands back the
        // first index.
        auto [it, fresh] = index_.emplace(key, std::uint32_t(mesh_.vertexCount()));
        if (fresh)
            place(c);
        return it->second;
    }

private:
    void place(const int c[3]) {
        double p[3];
        double norm2 = 0;
        for (int i = 0; i < 3; ++i) {
            // Maps 0..n to -1..1. A point on the cube's surface has a coordinate at -1 or 1, so
            // the norm is at least 1 and the division below never meets zero.
            p[i] = -1.0 + 2.0 * c[i] / n_;
            norm2 += p[i] * p[i];
        }
        const double norm = std::sqrt(norm2);
        for (double& x : p)
            x /= norm;
        // p is a unit direction here, and the product of sines keeps the radius between 0.9 and
        // 1.1. The rotation comes last, so the bumps turn with the body.
        const double r = 1 + 0.1 * std::sin(5 * p[0]) * std::sin(5 * p[1]) * std::sin(5 * p[2]);
        for (double& x : p)
            x *= r;
        rotate(p, axis_, 17 * pi / 180);
        mesh_.xyz.insert(mesh_.xyz.end(), p, p + 3);
    }

    int n_;
    Mesh& mesh_;
    double axis_[3];
    std::unordered_map<std::uint64_t, std::uint32_t> index_;
};

} // namespace

Mesh makeCubeSphere(int n) {
    Mesh mesh;
    mesh.xyz.reserve((std::size_t(6) * n * n + 2) * 3);
    mesh.indices.reserve(std::size_t(36) * n * n);
    LatticeVertices vertices(n, mesh);
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            // (u, v, axis) is right-handed, so counter-clockwise in (u, v) faces +axis; the
            // lower face swaps u and v to face -axis.
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            if (side == 0)
                std::swap(u, v);
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    std::uint32_t corner[4];
                    // The corners go round the quad as (0, 0), (1, 0), (1, 1), (0, 1) in (u, v);
                    // the two triangles below split it from corner 0 to corner 2 and keep that
                    // sense.
                    const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                    for (int k = 0; k < 4; ++k) {
                        int c[3];
                        c[axis] = side == 0 ? 0 : n;
                        c[u] = i + du[k];
                        c[v] = j + dv[k];
                        corner[k] = vertices.at(c);
                    }
                    const std::uint32_t quad[6] = {corner[0], corner[1], corner[2],
                                                   corner[0], corner[2], corner[3]};
                    mesh.indices.insert(mesh.indices.end(), quad, quad + 6);
                }
            }
        }
    }
    return mesh;
}

namespace {

Mesh pile(int count, int turn) {
    Mesh mesh;
    mesh.xyz = {0.05, 0.05, 0.25, 0.95, 0.1, 0.5, 0.4, 0.95, 0.75};
    for (int i = 0; i < count; ++i) {
        // A turn of 0 keeps k at 0; a turn of 1 gives 0, 1, 2, 0 and so on, so copy 4 has the
        // indices 1, 2, 0. The shift is cyclic, which leaves the facing alone.
        const std::uint32_t k = std::uint32_t(turn * i % 3);
        mesh.indices.insert(mesh.indices.end(), {k, (k + 1) % 3, (k + 2) % 3});
    }
    return mesh;
}

} // namespace

Mesh makeCopiesPile(int copies) {
    return pile(copies, 0);
}

Mesh makeTurnedCopiesPile(int copies) {
    return pile(copies, 1);
}

Mesh makeEdgeFan(int pages) {
    Mesh mesh;
    mesh.xyz = {0, 0, 0, 1, 0, 0};
    for (int i = 0; i < pages; ++i) {
        // The half step keeps the pages off both ends of the quarter turn: two pages stand at 22.5
        // and 67.5 degrees.
        const double a = 1.5707963267948966 * (i + 0.5) / pages;
        mesh.xyz.insert(mesh.xyz.end(), {0.5, std::cos(a), std::sin(a)});
        mesh.indices.insert(mesh.indices.end(), {0, 1, std::uint32_t(2 + i)});
    }
    return mesh;
}

const std::vector<MeshSize>& meshSizes() {
    static const std::vector<MeshSize> sizes = {{"10k", 29}, {"100k", 91}, {"1m", 289}};
    return sizes;
}

RayGrid meshRayGrid(const Mesh& mesh) {
    double lo[3], hi[3];
    std::fill(lo, lo + 3, std::numeric_limits<double>::infinity());
    std::fill(hi, hi + 3, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < mesh.xyz.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], mesh.xyz[i]);
        hi[i % 3] = std::max(hi[i % 3], mesh.xyz[i]);
    }
    RayGrid grid;
    // For x in [0, 2] and y in [0, 4] the side is 4 and the lower-left corner (-1, 0).
    grid.side = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    grid.x0 = 0.5 * (lo[0] + hi[0]) - 0.5 * grid.side;
    grid.y0 = 0.5 * (lo[1] + hi[1]) - 0.5 * grid.side;
    grid.z = lo[2] - 1;
    return grid;
}

RayGrid csgRayGrid(int gridSize) {
    RayGrid grid;
    grid.side = gridSize;
    grid.z = -10;
    return grid;
}

const std::vector<int>& csgGridSizes() {
    static const std::vector<int> sizes = {20, 50};
    return sizes;
}

std::vector<DrilledSphere> makeCsgGrid(int gridSize) {
    std::vector<DrilledSphere> cells;
    cells.reserve(std::size_t(gridSize) * gridSize);
    for (int i = 0; i < gridSize; ++i) {
        for (int j = 0; j < gridSize; ++j) {
            // Spheres in neighbouring cells stay 0.1 apart. The box starts below the sphere's
            // lowest point, -0.45, and ends at 0.1, so it cuts from below and leaves a cap above.
            cells.push_back(DrilledSphere{
                {i + 0.5, j + 0.5, 0.0}, 0.45, {i + 0.6, j + 0.6, -1.0}, {i + 1.0, j + 1.0, 0.1}});
        }
    }
    return cells;
}

} // namespace ostrel_bench
