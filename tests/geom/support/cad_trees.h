// Seeded CSG trees drawn the way people model: axis-aligned parts of simple sizes (radii that
// halve each other, lengths that make faces flush, coordinates on a coarse grid), placed by
// exact quarter turns, mirrors and scales of 0.5 and 2, sometimes composed with a turn about one
// axis or a generic one, and sometimes with a turn undone by the member above, so that the
// product is axis-aligned in exact arithmetic but carries rounding residues where its zeros
// belong. Rays run along the axes at grid coordinates (in face planes, through edges, rims and
// apexes), or through grid points at generic angles.
#pragma once

#include "mesh_test_shapes.h"
#include "trace_scene_test.h"

#include <random>
#include <string>
#include <vector>

namespace OSTREL::detail::testing {

// A turn that takes z to (cos 30, sin 30, 0), exactly across rays along the z axis, with every
// other entry generic: the member matrix of a rod that a rotation into its frame must not see as
// slightly tilted.
inline Affine turnAcrossTheZAxis() {
    const double v[16] = {0.4531538935183249,
                          -0.2113091308703497,
                          0.8660254037844387,
                          0.0,
                          -0.7848855672213958,
                          0.36599815077066683,
                          0.49999999999999994,
                          0.0,
                          -0.42261826174069944,
                          -0.9063077870366499,
                          0.0,
                          0.0,
                          0.0,
                          0.0,
                          0.0,
                          1.0};
    return Affine::fromRowMajor16(v);
}

class CadTreeMaker {
public:
    // Every part lies within this distance of the origin.
    static constexpr double kReach = 12.0;

    explicit CadTreeMaker(unsigned seed) : rng_(seed) {
        // Meshes 0 and 1, as the point classification expects them.
        b.mesh("cubeMesh", cubeMesh(1));
        b.mesh("octaMesh", octahedronMesh(1));
    }

    int pick(int n) { return std::uniform_int_distribution<>(0, n - 1)(rng_); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }
    template <typename T, std::size_t N>
    T among(const T (&values)[N]) {
        return values[pick(int(N))];
    }
    // A coordinate on the grid of quarters within [-h, h].
    double grid(double h) { return 0.25 * (pick(int(8 * h) + 1) - int(4 * h)); }
    Vec3 gridPoint(double h) { return {grid(h), grid(h), grid(h)}; }
    Vec3 axisVector(double length) {
        Vec3 v;
        v[pick(3)] = pick(2) ? length : -length;
        return v;
    }
    double size() { return among({0.25, 0.5, 1.0, 2.0}); }

    // A signed permutation: an exact quarter turn, a mirror, or both.
    Affine quarterTurn() {
        static const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                        {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
        const int* p = perms[pick(6)];
        Affine a;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                a.m[r][c] = c == p[r] ? (pick(2) ? 1.0 : -1.0) : 0.0;
        return a;
    }
    // A turn about a coordinate axis by an angle that leaves generic entries.
    Affine axisTurn() {
        Vec3 axis;
        axis[pick(3)] = 1.0;
        return rotate(axis, among({30.0, 45.0, 60.0, 17.0, 112.5, -73.0}));
    }
    Affine genericTurn() {
        Vec3 axis{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        if (length(axis) < 0.1)
            axis = Vec3{1, 2, 3};
        return rotate(axis, uniform(0, 360));
    }

    // The placement of a member; `undo` receives a turn that a member above should apply after
    // it (its inverse is folded in here), or stays the identity.
    Affine placement(Affine& undo) {
        undo = Affine::identity();
        Affine m = translate(gridPoint(2)) * quarterTurn();
        switch (pick(4)) {
        case 0:
            m = m * scale(Vec3{1, 1, 1} * among({0.5, 2.0}));
            break;
        case 1: {
            Vec3 s{1, 1, 1};
            s[pick(3)] = among({0.5, 2.0});
            m = m * scale(s);
            break;
        }
        default:
            break;
        }
        switch (pick(6)) {
        case 0: // a part turned in a plane of the axes: lies across the axis rays
            m = axisTurn() * m;
            break;
        case 1:
            m = genericTurn() * m;
            break;
        case 2:
        case 3: { // turned here, turned back above: axis-aligned up to rounding
            Affine turn = pick(2) ? axisTurn() : genericTurn();
            m = turn.inverse() * m;
            undo = turn;
            break;
        }
        default:
            break;
        }
        return m;
    }

    std::uint32_t primitive() {
        std::string name = "p" + std::to_string(counter_++);
        switch (pick(9)) {
        case 0:
            return b.sphere(name, gridPoint(1), among({0.5, 1.0, 2.0}));
        case 1:
            return b.ellipsoid(name, gridPoint(1), Vec3{size(), size(), size()});
        case 2: {
            Vec3 lo = gridPoint(1);
            return b.box(name, lo, lo + Vec3{size(), size(), size()});
        }
        case 3:
            return b.cylinder(name, gridPoint(1), axisVector(among({0.5, 1.0, 2.0, 4.0})),
                              among({0.25, 0.5, 1.0}));
        case 4: {
            double r1 = among({0.0, 0.25, 0.5, 1.0}), r2 = among({0.0, 0.25, 0.5, 1.0});
            if (r1 == 0.0 && r2 == 0.0)
                r2 = 1.0;
            return b.cone(name, gridPoint(1), axisVector(among({0.5, 1.0, 2.0})), r1, r2);
        }
        case 5: {
            double major = among({1.0, 2.0});
            return b.torus(name, gridPoint(1), axisVector(1.0), major,
                           major * among({0.125, 0.25, 0.5}));
        }
        case 6:
            return b.halfspace(name, axisVector(1.0), grid(1));
        default: {
            std::uint32_t o = b.mesh(name, PreparedMesh{});
            b.scene.meshes.pop_back();
            b.meshes.accel.pop_back();
            b.scene.objects[o].shape = MeshRef{std::uint32_t(pick(2))};
            return o;
        }
        }
    }

    // A tree of groups. A member placed with a turn to undo becomes a group of its own, whose
    // member above applies the undo.
    std::uint32_t tree(int depth) {
        if (depth == 0 || pick(4) == 0)
            return primitive();
        int n = 2 + pick(3);
        std::vector<SceneBuilder::Part> parts;
        for (int i = 0; i < n; ++i) {
            // Mostly unions and drills, as parts are put together; intersections now and then.
            const CsgOp ops[] = {CsgOp::Union,    CsgOp::Union,    CsgOp::Union,
                                 CsgOp::Subtract, CsgOp::Subtract, CsgOp::Intersect};
            CsgOp op = i == 0 ? CsgOp::Union : among(ops);
            std::uint32_t child = tree(depth - 1);
            if (pick(3) == 0) {
                parts.push_back(SceneBuilder::part(op, child));
                continue;
            }
            Affine undo;
            Affine m = placement(undo);
            if (isIdentity(undo)) {
                parts.push_back(SceneBuilder::part(op, child, m));
                continue;
            }
            std::uint32_t inner = b.group("t" + std::to_string(counter_++),
                                          {SceneBuilder::part(CsgOp::Union, child, m)});
            parts.push_back(SceneBuilder::part(op, inner, undo));
        }
        return b.group("g" + std::to_string(counter_++), parts);
    }

    // A ray of the kinds people shoot: along an axis at grid coordinates (which lie in face
    // planes and on edges, rims and apexes), nudged off the grid, or through a grid point at a
    // generic angle. Directions are of unit length.
    void ray(Vec3& origin, Vec3& dir) {
        if (pick(4) == 0) {
            Vec3 target = gridPoint(2);
            dir = normalized(Vec3{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)} +
                             Vec3{0.01, 0.02, 0.03});
            origin = target - 3 * kReach * dir;
            return;
        }
        int a = pick(3);
        dir = Vec3{};
        dir[a] = pick(2) ? 1.0 : -1.0;
        origin = gridPoint(2);
        if (pick(3) == 0)
            origin = origin + Vec3{0.125, 0.125, 0.125} * among({1.0, 0.5, 0.25});
        origin[a] = -3 * kReach * dir[a];
    }

    SceneBuilder b;

private:
    static bool isIdentity(const Affine& a) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                if (a.m[r][c] != (r == c ? 1.0 : 0.0))
                    return false;
        return true;
    }

    std::mt19937 rng_;
    int counter_ = 0;
};

} // namespace OSTREL::detail::testing
