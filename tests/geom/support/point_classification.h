// An inside test of a CSG tree, written straight from the file's parameters and independent of
// the interval code: the oracle of the property tests.
#pragma once

#include "scene.h"

#include <cmath>
#include <cstdint>

namespace OSTREL::detail::testing {

// The object's own inside test in its own frame, straight from the file's parameters.
inline bool insidePrimitive(const Object& o, Vec3 p) {
    switch (o.kind) {
    case Kind::Sphere:
        return length(p - o.sphere.center) <= o.sphere.radius;
    case Kind::Ellipsoid: {
        Vec3 q = p - o.ellipsoid.center;
        double s = 0;
        for (int a = 0; a < 3; ++a)
            s += (q[a] / o.ellipsoid.radii[a]) * (q[a] / o.ellipsoid.radii[a]);
        return s <= 1.0;
    }
    case Kind::Box:
        for (int a = 0; a < 3; ++a)
            if (p[a] < o.box.min[a] || p[a] > o.box.max[a])
                return false;
        return true;
    case Kind::Cylinder:
    case Kind::Cone: {
        Vec3 base = o.kind == Kind::Cone ? o.cone.base : o.cylinder.base;
        Vec3 axis = o.kind == Kind::Cone ? o.cone.axis : o.cylinder.axis;
        double h = dot(p - base, axis) / dot(axis, axis);
        if (h < 0.0 || h > 1.0)
            return false;
        double r = o.kind == Kind::Cone ? o.cone.radius1 + (o.cone.radius2 - o.cone.radius1) * h
                                        : o.cylinder.radius;
        return length(p - base - h * axis) <= r;
    }
    case Kind::Torus: {
        Vec3 w = normalized(o.torus.axis), q = p - o.torus.center;
        double z = dot(q, w);
        double rho = length(q - z * w) - o.torus.major;
        return rho * rho + z * z <= o.torus.minor * o.torus.minor;
    }
    case Kind::Halfspace:
        return dot(o.halfspace.normal, p) <= o.halfspace.offset;
    case Kind::Mesh:
        // The test meshes: mesh 0 is the cube |p|inf <= 1, mesh 1 the octahedron |p|1 <= 1.
        if (o.mesh == 0)
            return std::fabs(p.x) <= 1 && std::fabs(p.y) <= 1 && std::fabs(p.z) <= 1;
        return std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) <= 1;
    case Kind::Group:
        break;
    }
    return false;
}

inline bool inside(const Scene& scene, std::uint32_t index, Vec3 p) {
    const Object& o = scene.objects[index];
    if (o.kind != Kind::Group)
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
