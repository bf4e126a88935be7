// Exact primitive boxes: each is the support of the placed shape along the world axes.
#include "bounds.h"

#include "scene.h"

#include <algorithm>
#include <cmath>

namespace OSTREL::detail {

namespace {

void extend(Bounds3& b, Vec3 p) {
    for (int a = 0; a < 3; ++a) {
        b.lo[a] = std::min(b.lo[a], p[a]);
        b.hi[a] = std::max(b.hi[a], p[a]);
    }
}

// The box of the disk {centre + x c0 + y c1 : x^2 + y^2 <= r^2} and, with ball > 0, of that
// disk grown by the image of a ball of radius `ball` under the linear part.
void extendDisk(Bounds3& b, const Affine& m, double z, double r, double ball) {
    Vec3 c = m.applyPoint({0, 0, z});
    for (int a = 0; a < 3; ++a) {
        double l0 = m.m[a][0], l1 = m.m[a][1], l2 = m.m[a][2];
        double big = std::max({std::fabs(l0), std::fabs(l1), std::fabs(l2)});
        double h;
        if (big >= 0x1p-500 && big <= 0x1p500)
            h = r * std::sqrt(l0 * l0 + l1 * l1) + ball * std::sqrt(l0 * l0 + l1 * l1 + l2 * l2);
        else // squares that would underflow or overflow: a leaf under matrices of extreme scale
            h = r * std::hypot(l0, l1) + ball * std::hypot(l0, l1, l2);
        b.lo[a] = std::min(b.lo[a], c[a] - h);
        b.hi[a] = std::max(b.hi[a], c[a] + h);
    }
}

Bounds3 halfspaceBounds(const Shape& s, const Affine& worldFromShape) {
    // World plane: n' = L^-T n, offset' = offset + n' . t.
    Affine shapeFromWorld = worldFromShape.inverse();
    Vec3 n = shapeFromWorld.applyTransposed(s.halfspace.normal);
    Vec3 t{worldFromShape.m[0][3], worldFromShape.m[1][3], worldFromShape.m[2][3]};
    double offset = s.halfspace.offset + dot(n, t);
    Bounds3 b;
    b.lo = {-INFINITY, -INFINITY, -INFINITY};
    b.hi = {INFINITY, INFINITY, INFINITY};
    for (int a = 0; a < 3; ++a) {
        int o1 = (a + 1) % 3, o2 = (a + 2) % 3;
        if (n[a] != 0.0 && n[o1] == 0.0 && n[o2] == 0.0) {
            double limit = offset / n[a];
            if (n[a] > 0.0)
                b.hi[a] = limit;
            else
                b.lo[a] = limit;
        }
    }
    return b;
}

} // namespace

Bounds3 shapeBounds(const Shape& s, const Affine& m) {
    Bounds3 b;
    switch (s.kind) {
    case Kind::Sphere:
    case Kind::Ellipsoid:
        extendDisk(b, m, 0.0, 0.0, 1.0);
        break;
    case Kind::Box:
        for (int i = 0; i < 8; ++i)
            extend(b, m.applyPoint({(i & 1) ? s.box.hi.x : s.box.lo.x,
                                    (i & 2) ? s.box.hi.y : s.box.lo.y,
                                    (i & 4) ? s.box.hi.z : s.box.lo.z}));
        break;
    case Kind::Cylinder:
    case Kind::Cone:
        extendDisk(b, m, 0.0, s.cone.r0, 0.0);
        extendDisk(b, m, 1.0, s.cone.r1, 0.0);
        break;
    case Kind::Torus:
        extendDisk(b, m, 0.0, 1.0, s.torus.minor);
        break;
    case Kind::Halfspace:
        return halfspaceBounds(s, m);
    case Kind::Mesh:
        if (s.mesh.surface != nullptr)
            for (Vec3 v : s.mesh.surface->vertices)
                extend(b, m.applyPoint(v));
        break;
    case Kind::Group:
        break;
    }
    return b;
}

Bounds3 combineBounds(CsgOp op, const Bounds3& left, const Bounds3& right) {
    Bounds3 r;
    switch (op) {
    case CsgOp::Union:
        if (isEmpty(left))
            return right;
        if (isEmpty(right))
            return left;
        for (int a = 0; a < 3; ++a) {
            r.lo[a] = std::min(left.lo[a], right.lo[a]);
            r.hi[a] = std::max(left.hi[a], right.hi[a]);
        }
        return r;
    case CsgOp::Intersect:
        for (int a = 0; a < 3; ++a) {
            r.lo[a] = std::max(left.lo[a], right.lo[a]);
            r.hi[a] = std::min(left.hi[a], right.hi[a]);
        }
        return isEmpty(r) ? Bounds3{} : r;
    case CsgOp::Subtract:
        return left;
    }
    return r;
}

} // namespace OSTREL::detail
