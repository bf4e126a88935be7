// Small meshes with known geometry for the mesh tests.
#pragma once

#include "mesh_accel.h"
#include "mesh_prepare.h"
#include "scene.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace OSTREL::detail::testing {

// A mesh with the acceleration the database handle would prepare for it.
struct PreparedMesh : Mesh {
    std::shared_ptr<const MeshAccel> accel;
};

inline PreparedMesh makeMesh(std::vector<Vec3> vertices, std::vector<std::uint32_t> indices) {
    PreparedMesh m;
    m.vertices = std::move(vertices);
    m.indices = std::move(indices);
    m.accel = prepareMesh(m);
    return m;
}

// The box [-h, h]^3, each face split along a diagonal, wound counter-clockwise from outside.
inline PreparedMesh cubeMesh(double h = 1.0) {
    std::vector<Vec3> v;
    for (int i = 0; i < 8; ++i)
        v.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
    // Quads as seen from outside, counter-clockwise.
    const std::uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<std::uint32_t> idx;
    for (const auto& q : quads)
        idx.insert(idx.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    return makeMesh(v, idx);
}

// The octahedron |x| + |y| + |z| <= r.
inline PreparedMesh octahedronMesh(double r = 1.0) {
    std::vector<Vec3> v = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    std::vector<std::uint32_t> idx;
    for (std::uint32_t sx : {0u, 1u})
        for (std::uint32_t sy : {2u, 3u})
            for (std::uint32_t sz : {4u, 5u}) {
                // Counter-clockwise from outside when the octant's sign parity is even.
                bool flip = ((sx == 1) + (sy == 3) + (sz == 5)) % 2 == 1;
                if (flip)
                    idx.insert(idx.end(), {sx, sz, sy});
                else
                    idx.insert(idx.end(), {sx, sy, sz});
            }
    return makeMesh(v, idx);
}

// A cube with n x n quads per face, its vertices shared and pushed onto the unit sphere, then
// radially by 1 + bump * sin(5x) sin(5y) sin(5z) (not convex for a large enough bump).
inline PreparedMesh cubeSphereMesh(int n, double bump = 0.0) {
    std::vector<Vec3> v;
    std::map<std::tuple<int, int, int>, std::uint32_t> index; // lattice point -> vertex
    auto vertex = [&](int i, int j, int k) {
        auto key = std::make_tuple(i, j, k);
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        Vec3 p{2.0 * i / n - 1.0, 2.0 * j / n - 1.0, 2.0 * k / n - 1.0};
        p = normalized(p);
        v.push_back((1 + bump * std::sin(5 * p.x) * std::sin(5 * p.y) * std::sin(5 * p.z)) * p);
        return index[key] = static_cast<std::uint32_t>(v.size() - 1);
    };
    std::vector<std::uint32_t> idx;
    // For each face: fixed axis, its value (0 or n), and two in-face axes ordered so that
    // (u, w, outward) is right-handed.
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            int ua = (axis + 1) % 3, wa = (axis + 2) % 3;
            if (side == 0)
                std::swap(ua, wa);
            for (int a = 0; a < n; ++a) {
                for (int b = 0; b < n; ++b) {
                    std::uint32_t q[4];
                    const int du[4] = {0, 1, 1, 0}, dw[4] = {0, 0, 1, 1};
                    for (int c = 0; c < 4; ++c) {
                        int p[3];
                        p[axis] = side * n;
                        p[ua] = a + du[c];
                        p[wa] = b + dw[c];
                        q[c] = vertex(p[0], p[1], p[2]);
                    }
                    idx.insert(idx.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
                }
            }
        }
    }
    return makeMesh(v, idx);
}

// The same mesh with every triangle's winding reversed.
inline PreparedMesh reversedMesh(const Mesh& m) {
    std::vector<std::uint32_t> idx = m.indices;
    for (std::size_t t = 0; t < idx.size(); t += 3)
        std::swap(idx[t + 1], idx[t + 2]);
    return makeMesh(m.vertices, idx);
}

// Equality to the bit: the fast paths must give exactly what the reference gives.
inline bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool sameBits(Vec3 a, Vec3 b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

inline void shoot(const PreparedMesh& m, Vec3 o, Vec3 d, IntervalList& out, double tMin = -INFINITY,
                  double tMax = INFINITY) {
    out.clear();
    m.accel->intervals(o, d, tMin, tMax, out);
}

} // namespace OSTREL::detail::testing
