// Intervals of the canonical primitives along a line, in double precision over the whole line.
#include "shapes.h"

#include "primitive_intervals.h"

#include "mesh_accel.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <variant>

namespace OSTREL::detail {

namespace {

using primitives::ballIntervals;
using primitives::boxIntervals;
using primitives::FixedOut;
using primitives::push;

// Two unit vectors completing the unit vector w to an orthonormal frame.
void orthonormalFrame(Vec3 w, Vec3& u, Vec3& v) {
    Vec3 helper = std::fabs(w.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    u = normalized(cross(helper, w));
    v = cross(w, u);
}

Affine fromColumns(Vec3 c0, Vec3 c1, Vec3 c2, Vec3 origin) {
    Affine a;
    for (int r = 0; r < 3; ++r) {
        a.m[r][0] = c0[r];
        a.m[r][1] = c1[r];
        a.m[r][2] = c2[r];
        a.m[r][3] = origin[r];
    }
    return a;
}

// The set {s : a s^2 + 2 b s + c <= 0} as up to two intervals (infinite ends allowed).
int quadraticInside(double a, double b, double c, double lo[2], double hi[2]) {
    if (a == 0.0) {
        if (b == 0.0) {
            if (c > 0.0)
                return 0;
            lo[0] = -INFINITY;
            hi[0] = INFINITY;
            return 1;
        }
        double s = -c / (2.0 * b);
        lo[0] = b > 0.0 ? -INFINITY : s;
        hi[0] = b > 0.0 ? s : INFINITY;
        return 1;
    }
    double disc = b * b - a * c;
    if (disc < 0.0) {
        if (a > 0.0)
            return 0;
        lo[0] = -INFINITY;
        hi[0] = INFINITY;
        return 1;
    }
    // The stable form: no subtraction of nearly equal terms.
    double q = -(b + std::copysign(std::sqrt(disc), b));
    double s1 = q / a;
    double s2 = q != 0.0 ? c / q : s1;
    if (s1 > s2)
        std::swap(s1, s2);
    if (a > 0.0) {
        lo[0] = s1;
        hi[0] = s2;
        return 1;
    }
    lo[0] = -INFINITY;
    hi[0] = s1;
    lo[1] = s2;
    hi[1] = INFINITY;
    return 2;
}

// The capped cone z in [0, 1], radius r0 + (r1 - r0) z; the cylinder is the case r0 = r1 = 1.
// Within the slab the radius is never negative, so the solid is the slab cut by the quadric
// x^2 + y^2 - radius(z)^2 <= 0, a convex set: one interval at most.
//
// Everything is solved along s = t - t0, from the point p of the line nearest the middle of the
// axis: the solid lies within a ball about that point, so a line that meets it has p near it and
// every coefficient is well scaled, whatever the direction. (A reference point taken from the
// slab's planes divides by d.z, which a rotation into the shape's frame leaves as a rounding
// residue of 1e-19 where the line runs exactly across the axis: the quotients of 1e17 then lose
// every digit of p.) The slab's ends in s may be huge or infinite; they are only compared.
template <typename Out>
void coneIntervals(const ConeShape& s, Vec3 o, Vec3 d, std::uint32_t leaf, Out& out) {
    double k = s.r1 - s.r0;
    double big = std::max(s.r0, s.r1);
    Vec3 centre{0.0, 0.0, 0.5};
    double t0 = -dot(o - centre, d) / dot(d, d);
    Vec3 p = o + t0 * d;
    Vec3 pc = p - centre;
    if (dot(pc, pc) > (big * big + 0.25) * (1.0 + 1e-9))
        return; // outside the ball about the middle that holds the solid
    double sIn = -INFINITY, sOut = INFINITY;
    if (d.z == 0.0) {
        if (p.z < 0.0 || p.z > 1.0)
            return;
    } else {
        sIn = (0.0 - p.z) / d.z;
        sOut = (1.0 - p.z) / d.z;
        if (sIn > sOut)
            std::swap(sIn, sOut);
    }
    double rho = s.r0 + k * p.z;
    double a = d.x * d.x + d.y * d.y - k * k * d.z * d.z;
    double b = p.x * d.x + p.y * d.y - rho * k * d.z;
    double c = p.x * p.x + p.y * p.y - rho * rho;
    double lo[2], hi[2];
    int n = quadraticInside(a, b, c, lo, hi);
    double bestIn = 0.0, bestOut = -1.0;
    bool sideIn = false, sideOut = false, found = false;
    for (int i = 0; i < n; ++i) {
        bool fromSideIn = lo[i] > sIn, fromSideOut = hi[i] < sOut;
        double in = std::max(lo[i], sIn), outS = std::min(hi[i], sOut);
        if (in < outS && (!found || outS - in > bestOut - bestIn)) {
            found = true;
            bestIn = in;
            bestOut = outS;
            sideIn = fromSideIn;
            sideOut = fromSideOut;
        }
    }
    if (!found)
        return;
    auto normalAt = [&](double sAt, bool side, bool entering) {
        if (!side) {
            bool top = (d.z > 0.0) != entering;
            return Vec3{0, 0, top ? 1.0 : -1.0};
        }
        Vec3 q = p + sAt * d;
        double r = s.r0 + k * q.z;
        Vec3 g{q.x, q.y, -r * k};
        if (g.x == 0.0 && g.y == 0.0 && g.z == 0.0)
            g = Vec3{0, 0, k < 0.0 ? 1.0 : -1.0}; // the apex
        return g;
    };
    push(out, t0 + bestIn, normalAt(bestIn, sideIn, true), t0 + bestOut,
         normalAt(bestOut, sideOut, false), leaf);
}

// Torus about z, major radius 1, minor radius r. The quartic is solved in a frame whose origin is
// the point of the line nearest the centre and whose parameter is arc length, so its coefficients
// are of order one. Roots are bracketed between the critical points of the quartic (the roots of
// its cubic derivative), where it is monotone, and found by bisection: two roots close together
// near the tube's silhouette are separated by a critical point and never lost.
template <typename Out>
void torusIntervals(const TorusShape& sh, Vec3 o, Vec3 d, std::uint32_t leaf, Out& out) {
    double r = sh.minor;
    double len = length(d);
    Vec3 e = d / len;
    double t0 = -dot(o, e) / len;
    Vec3 q = o + t0 * d;
    double reach = 1.0 + r;
    if (dot(q, q) > reach * reach * (1.0 + 1e-12))
        return;
    double A = dot(q, q) + 1.0 - r * r;
    double c2 = 2.0 * A - 4.0 * (e.x * e.x + e.y * e.y);
    double c1 = -8.0 * (q.x * e.x + q.y * e.y);
    double c0 = A * A - 4.0 * (q.x * q.x + q.y * q.y);
    auto g = [&](double s) { return ((s * s + c2) * s + c1) * s + c0; };

    // Critical points: s^3 + P s + Q = 0.
    double P = 0.5 * c2, Q = 0.25 * c1;
    double crit[3];
    int nc = 0;
    double D = 0.25 * Q * Q + P * P * P / 27.0;
    if (D > 0.0) {
        double sq = std::sqrt(D);
        crit[nc++] = std::cbrt(-0.5 * Q + sq) + std::cbrt(-0.5 * Q - sq);
    } else if (P == 0.0) {
        crit[nc++] = 0.0;
    } else {
        double m = 2.0 * std::sqrt(-P / 3.0);
        double arg = std::clamp(3.0 * Q / (P * m), -1.0, 1.0);
        double theta = std::acos(arg) / 3.0;
        for (int k = 0; k < 3; ++k)
            crit[nc++] = m * std::cos(theta - 2.0 * M_PI * k / 3.0);
    }
    for (int i = 0; i < nc; ++i) {
        for (int it = 0; it < 3; ++it) {
            double s = crit[i];
            double f = (s * s + P) * s + Q, df = 3.0 * s * s + P;
            if (df == 0.0)
                break;
            double next = s - f / df;
            if (!std::isfinite(next))
                break;
            crit[i] = next;
        }
    }
    std::sort(crit, crit + nc);

    double limit = reach * (1.0 + 1e-9) + 1e-12;
    double marks[5];
    int nm = 0;
    marks[nm++] = -limit;
    for (int i = 0; i < nc; ++i)
        if (crit[i] > -limit && crit[i] < limit)
            marks[nm++] = crit[i];
    marks[nm++] = limit;

    double roots[4];
    int nr = 0;
    bool inside = false; // g > 0 beyond the bounding sphere
    for (int i = 0; i + 1 < nm && nr < 4; ++i) {
        double a = marks[i], b = marks[i + 1];
        bool insideB = g(b) <= 0.0;
        if (insideB == inside)
            continue;
        // Bisect for the boundary: a keeps the state `inside`, b the other.
        for (int it = 0; it < 200; ++it) {
            double mid = 0.5 * (a + b);
            if (mid <= a || mid >= b)
                break;
            if ((g(mid) <= 0.0) == inside)
                a = mid;
            else
                b = mid;
        }
        roots[nr++] = inside ? a : b;
        inside = insideB;
    }
    auto normalAt = [&](double s) {
        Vec3 p = q + (s / len) * d;
        double w = 4.0 * (dot(p, p) + 1.0 - r * r);
        return Vec3{w * p.x - 8.0 * p.x, w * p.y - 8.0 * p.y, w * p.z};
    };
    // A stretch whose deepest point is within rounding of the surface is a tangent touch: the
    // line grazes the tube, and the two roots are only rounding apart.
    double tangent = 1e-14 * (A * A + 4.0 * (q.x * q.x + q.y * q.y) + 1.0);
    for (int i = 0; i + 1 < nr; i += 2) {
        if (!(roots[i] < roots[i + 1]))
            continue;
        double deepest = g(0.5 * (roots[i] + roots[i + 1]));
        for (int k = 0; k < nm; ++k)
            if (marks[k] > roots[i] && marks[k] < roots[i + 1])
                deepest = std::min(deepest, g(marks[k]));
        if (deepest > -tangent)
            continue;
        double tIn = t0 + roots[i] / len, tOut = t0 + roots[i + 1] / len;
        if (tIn < tOut)
            push(out, tIn, normalAt(roots[i]), tOut, normalAt(roots[i + 1]), leaf);
    }
}

// dot(n, p) <= offset; a line parallel to the plane is inside throughout or misses.
//
// A line that runs along the plane in world terms comes out of the matrix path with a residue
// of rounding in dot(n, d) (d's component along an axis-aligned n is then some ulps of d's
// length, not zero), and the quotient would put a phantom crossing at 1e16 or so: the half-space
// is the one kind whose extent does not clip it. A dot(n, d) below 2^-40 of |n| |d| (in largest
// components: an angle under 1e-12) is taken as parallel; the crossing it would give lies 1e12
// times the origin's distance from the plane away.
template <typename Out>
void halfspaceIntervals(const HalfspaceShape& s, Vec3 o, Vec3 d, std::uint32_t leaf, Out& out) {
    Vec3 n = s.normal;
    double denom = dot(n, d);
    double num = s.offset - dot(n, o);
    double nBig = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
    double dBig = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    if (std::fabs(denom) <= 0x1p-40 * nBig * dBig) {
        if (num >= 0.0)
            push(out, -INFINITY, -1.0 * n, INFINITY, n, leaf);
        return;
    }
    double t = num / denom;
    if (denom > 0.0)
        push(out, -INFINITY, -1.0 * n, t, n, leaf);
    else
        push(out, t, n, INFINITY, -1.0 * n, leaf);
}

} // namespace

Shape canonicalShape(const Object& object, const Scene& scene, const PreparedMeshes& meshes,
                     Affine& objectFromShape) {
    Shape s;
    s.kind = object.kind();
    objectFromShape = Affine::identity();
    if (const auto* sphere = std::get_if<Sphere>(&object.shape)) {
        double r = sphere->radius;
        objectFromShape = fromColumns({r, 0, 0}, {0, r, 0}, {0, 0, r}, sphere->center);
    } else if (const auto* ellipsoid = std::get_if<Ellipsoid>(&object.shape)) {
        Vec3 r = ellipsoid->radii;
        objectFromShape = fromColumns({r.x, 0, 0}, {0, r.y, 0}, {0, 0, r.z}, ellipsoid->center);
        s.kind = Kind::Sphere;
    } else if (const auto* box = std::get_if<Box>(&object.shape)) {
        s.box = {box->min, box->max};
    } else if (const auto* c = std::get_if<Cylinder>(&object.shape)) {
        Vec3 u, v;
        orthonormalFrame(normalized(c->axis), u, v);
        objectFromShape = fromColumns(c->radius * u, c->radius * v, c->axis, c->base);
        s.kind = Kind::Cone;
        s.cone = {1.0, 1.0};
    } else if (const auto* k = std::get_if<Cone>(&object.shape)) {
        Vec3 u, v;
        orthonormalFrame(normalized(k->axis), u, v);
        objectFromShape = fromColumns(u, v, k->axis, k->base);
        s.cone = {k->radius1, k->radius2};
    } else if (const auto* t = std::get_if<Torus>(&object.shape)) {
        Vec3 w = normalized(t->axis), u, v;
        orthonormalFrame(w, u, v);
        double R = t->major;
        objectFromShape = fromColumns(R * u, R * v, R * w, t->center);
        s.torus = {t->minor / R};
    } else if (const auto* h = std::get_if<Halfspace>(&object.shape)) {
        s.halfspace = {h->normal, h->offset};
    } else if (const auto* mesh = std::get_if<MeshRef>(&object.shape)) {
        s.mesh = {&scene.meshes[mesh->index], meshes.find(mesh->index)};
    }
    return s;
}

namespace {

// The intervals of a primitive; false for a mesh or a group, which have their own queries.
template <typename Out>
bool primitiveIntervals(const Shape& shape, Vec3 origin, Vec3 dir, std::uint32_t leaf, Out& out) {
    switch (shape.kind) {
    case Kind::Sphere:
    case Kind::Ellipsoid:
        ballIntervals(origin, dir, leaf, out);
        return true;
    case Kind::Box:
        boxIntervals(shape.box, origin, dir, leaf, out);
        return true;
    case Kind::Cylinder:
    case Kind::Cone:
        coneIntervals(shape.cone, origin, dir, leaf, out);
        return true;
    case Kind::Torus:
        torusIntervals(shape.torus, origin, dir, leaf, out);
        return true;
    case Kind::Halfspace:
        halfspaceIntervals(shape.halfspace, origin, dir, leaf, out);
        return true;
    case Kind::Mesh:
    case Kind::Group:
        break;
    }
    return false;
}

} // namespace

void shapeIntervals(const Shape& shape, Vec3 origin, Vec3 dir, std::uint32_t leaf,
                    IntervalList& out) {
    int k = directionExponent(dir);
    dir = scaledBy(dir, k);
    std::size_t first = out.size();
    if (!primitiveIntervals(shape, origin, dir, leaf, out)) {
        if (shape.kind != Kind::Mesh || shape.mesh.accel == nullptr)
            return;
        shape.mesh.accel->intervals(origin, dir, -INFINITY, INFINITY, out);
        for (std::size_t i = first; i < out.size(); ++i)
            out[i].leafIn = out[i].leafOut = out[i].owner = leaf;
    }
    unscaleDistances(out.begin() + first, out.begin() + out.size(), k);
}

bool hasFewIntervals(Kind kind) {
    return kind != Kind::Mesh && kind != Kind::Group;
}

std::size_t fewShapeIntervals(const Shape& shape, Vec3 origin, Vec3 dir, std::uint32_t leaf,
                              Interval* out) {
    int k = directionExponent(dir);
    dir = scaledBy(dir, k);
    FixedOut fixed{out};
    primitiveIntervals(shape, origin, dir, leaf, fixed);
    unscaleDistances(out, out + fixed.size, k);
    return fixed.size;
}

} // namespace OSTREL::detail
