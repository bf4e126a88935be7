// An inside test of a CSG tree, written straight from the file's parameters and independent of
// the interval code: the oracle of the property tests.
#pragma once

#include "scene.h"

#include <cmath>
#include <cstdint>
#include <variant>

namespace OSTREL::detail::testing {

// The object's own inside test in its own frame, straight from the file's parameters.
inline bool insidePrimitive(const Object& o, Vec3 p) {
    if (const auto* sphere = std::get_if<Sphere>(&o.shape))
        return length(p - sphere->center) <= sphere->radius;
    if (const auto* ellipsoid = std::get_if<Ellipsoid>(&o.shape)) {
        Vec3 q = p - ellipsoid->center;
        double s = 0;
        for (int a = 0; a < 3; ++a)
            s += (q[a] / ellipsoid->radii[a]) * (q[a] / ellipsoid->radii[a]);
        return s <= 1.0;
    }
    if (const auto* box = std::get_if<Box>(&o.shape)) {
        for (int a = 0; a < 3; ++a)
            if (p[a] < box->min[a] || p[a] > box->max[a])
                return false;
        return true;
    }
    const auto* cone = std::get_if<Cone>(&o.shape);
    const auto* cylinder = std::get_if<Cylinder>(&o.shape);
    if (cone != nullptr || cylinder != nullptr) {
        Vec3 base = cone != nullptr ? cone->base : cylinder->base;
        Vec3 axis = cone != nullptr ? cone->axis : cylinder->axis;
        double h = dot(p - base, axis) / dot(axis, axis);
        if (h < 0.0 || h > 1.0)
            return false;
        double r = cone != nullptr ? cone->radius1 + (cone->radius2 - cone->radius1) * h
                                   : cylinder->radius;
        return length(p - base - h * axis) <= r;
    }
    if (const auto* torus = std::get_if<Torus>(&o.shape)) {
        Vec3 w = normalized(torus->axis), q = p - torus->center;
        double z = dot(q, w);
        double rho = length(q - z * w) - torus->major;
        return rho * rho + z * z <= torus->minor * torus->minor;
    }
    if (const auto* halfspace = std::get_if<Halfspace>(&o.shape))
        return dot(halfspace->normal, p) <= halfspace->offset;
    if (const auto* mesh = std::get_if<MeshRef>(&o.shape)) {
        // The test meshes: mesh 0 is the cube |p|inf <= 1, mesh 1 the octahedron |p|1 <= 1.
        if (mesh->index == 0)
            return std::fabs(p.x) <= 1 && std::fabs(p.y) <= 1 && std::fabs(p.z) <= 1;
        return std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) <= 1;
    }
    return false; // a group
}

inline bool inside(const Scene& scene, std::uint32_t index, Vec3 p) {
    const Object& o = scene.objects[index];
    if (o.kind() != Kind::Group)
        return insidePrimitive(o, p);
    bool in = false;
    for (std::size_t i = 0; i < o.members.size(); ++i) {
        const Member& m = o.members[i];
        bool c = inside(scene, m.child, m.parentFromChild.inverse().applyPoint(p));
        if (i == 0 || m.op == CsgOp::Union)
            in = i == 0 ? c : (in || c);
        else if (m.op == CsgOp::Intersect)
            in = in && c;
        else
            in = in && !c;
    }
    return in;
}

} // namespace OSTREL::detail::testing
