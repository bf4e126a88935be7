// Watertight ray-triangle intersection in double precision.
//
// The ray is moved to the origin and sheared so that it runs along +z; each vertex then maps to
// a 2D point the same way in every triangle that uses it, and the three edge functions are 2D
// orientation tests of the origin against the edges. Their signs are made exact (a filtered
// fast path, an exact expansion below the error bound), and a zero is broken by pretending the
// ray is shifted by (e, e^2) for an infinitesimal e. So the two triangles of a shared edge, or
// the fan around a shared vertex, always agree: a ray that crosses a closed surface there meets
// exactly one of them, and a ray that grazes an edge or vertex meets none or two of opposite
// facing, never one.
#pragma once

#include "vec3.h"

#include <cmath>

namespace OSTREL::detail {

// The per-ray constants of the test.
struct TriangleRay {
    Vec3 origin;
    int kx = 0, ky = 1, kz = 2; // kz: axis of the largest direction component
    double sx = 0.0, sy = 0.0, sz = 0.0;
    double inv[3] = {0.0, 0.0, 0.0}; // 1 / d per axis, as the box tests take it

    TriangleRay(Vec3 o, Vec3 d) : origin(o) {
        for (int k = 0; k < 3; ++k)
            inv[k] = 1.0 / d[k];
        double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        kz = ax > ay ? (ax > az ? 0 : 2) : (ay > az ? 1 : 2);
        kx = kz == 2 ? 0 : kz + 1;
        ky = kx == 2 ? 0 : kx + 1;
        // Keep the handedness of (kx, ky, kz) seen along the ray, so that the sign of the
        // determinant tells the triangle's facing.
        if (d[kz] < 0.0) {
            int s = kx;
            kx = ky;
            ky = s;
        }
        sx = d[kx] / d[kz];
        sy = d[ky] / d[kz];
        sz = inv[kz]; // the same quotient, 1 / d[kz]
    }
};

// Where the ray meets a triangle: t along the ray, and `facing` +1 when the ray sees the
// triangle's vertices counter-clockwise (it runs against cross(b - a, c - a)), -1 otherwise.
struct TriangleHit {
    double t = 0.0;
    int facing = 0;
};

// a * d - b * c with its exact sign, for the edge functions: zero only when the exact value is,
// and finite. Exact also where the products underflow or overflow.
double exactCrossDifference(double a, double d, double b, double c);

inline double edgeFunction(double ax, double ay, double bx, double by) {
    double p = ax * by, q = ay * bx;
    double e = p - q;
    // Shewchuk's bound for a 2x2 determinant evaluated in floating point. It assumes products
    // rounded relative to their size, so products near the subnormal range (or infinite) take
    // the exact path.
    constexpr double kBound = 3.3306690738754716e-16 * 1.01;
    constexpr double kSmallest = 0x1p-900;
    double size = std::fabs(p) + std::fabs(q);
    if (std::fabs(e) > kBound * size && size > kSmallest && size < INFINITY)
        return e;
    return exactCrossDifference(ax, by, ay, bx);
}

// Sign of an edge function with its zero broken by the (e, e^2) shift of the ray: the sign
// of the derivative along x, or along y when that vanishes. (fx, fy), (sx, sy) are the edge's
// two sheared vertices in the order the edge function takes them.
inline int tieSign(double fx, double fy, double sx, double sy) {
    double ddx = fy - sy;
    if (ddx != 0.0)
        return ddx > 0.0 ? 1 : -1;
    double ddy = sx - fx;
    return ddy > 0.0 ? 1 : (ddy < 0.0 ? -1 : 0);
}

inline int signOf(double v) {
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

// The crossing lies in the triangle's box, so its t lies in the box's span along the ray. The
// quotient that computes it can stray far outside where the edge functions are tiny (a triangle
// of subnormal size, or one the ray nearly runs along) or their products overflow. Kept inside,
// a crossing never lies before the entry of a box that holds its triangle (the BVH computes
// entries the same way, on boxes rounded outward), so a walk that skips boxes beyond the best
// crossing finds every crossing near it; and it never lies at an infinite or NaN t.
// The span can come out empty: the sheared coordinates of the test are rounded, so a ray that
// passes a sliver (a triangle far longer than it is wide, far from the origin) within that
// rounding is counted as crossing it, though it misses the box. The crossing is then put at the
// span's entry, where the ray comes to the box, and not at the quotient's t, which can lie
// anywhere along the ray (ahead of it where the box lies behind).
// A, B, C are the vertices relative to the ray's origin.
inline double clampToBox(const TriangleRay& r, Vec3 A, Vec3 B, Vec3 C, double t) {
    double lo = -INFINITY, hi = INFINITY;
    for (int k = 0; k < 3; ++k) {
        // The coordinates are never NaN (finite vertices less a finite origin).
        const double ak = A[k], bk = B[k], ck = C[k];
        double least = ak < bk ? ak : bk, most = ak < bk ? bk : ak;
        least = ck < least ? ck : least;
        most = ck > most ? ck : most;
        bool negative = r.inv[k] < 0.0;
        double t0 = (negative ? most : least) * r.inv[k];
        double t1 = (negative ? least : most) * r.inv[k];
        // A NaN (the ray runs in the plane of a side of the box) bounds nothing.
        lo = t0 > lo ? t0 : lo;
        hi = t1 < hi ? t1 : hi;
    }
    if (!(lo <= hi))
        return lo < INFINITY ? lo : t;
    if (!(t >= lo))
        return lo;
    return t > hi ? hi : t;
}

// True when the ray surely misses triangle (a, b, c): every edge function passes the filter of
// edgeFunction(), so its sign is exact and nonzero, and the signs differ, which is when
// intersectTriangle() answers false without a tie to break. Written without branches, so that
// the triangles of a leaf are tested side by side; false does not promise a hit. The kernels
// run this test lane by lane in their own code; this scalar form stays as the statement of it,
// on which the tests check that it never rejects a triangle intersectTriangle() hits.
inline bool surelyMissed(const TriangleRay& r, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 A = a - r.origin, B = b - r.origin, C = c - r.origin;
    const double ax = A[r.kx] - r.sx * A[r.kz], ay = A[r.ky] - r.sy * A[r.kz];
    const double bx = B[r.kx] - r.sx * B[r.kz], by = B[r.ky] - r.sy * B[r.kz];
    const double cx = C[r.kx] - r.sx * C[r.kz], cy = C[r.ky] - r.sy * C[r.kz];
    constexpr double kBound = 3.3306690738754716e-16 * 1.01; // as in edgeFunction()
    constexpr double kSmallest = 0x1p-900;
    const double pu = cx * by, qu = cy * bx, pv = ax * cy, qv = ay * cx, pw = bx * ay, qw = by * ax;
    const double u = pu - qu, v = pv - qv, w = pw - qw;
    const double su = kBound * (std::fabs(pu) + std::fabs(qu)),
                 sv = kBound * (std::fabs(pv) + std::fabs(qv)),
                 sw = kBound * (std::fabs(pw) + std::fabs(qw));
    // One comparison per edge that implies all of edgeFunction()'s filter: |u| <= |pu| + |qu|
    // after rounding, so |u| above 2^-900 puts the products' size above it too, and no finite
    // |u| exceeds the bound of an infinite size. Bitwise, not logical, operators: no branch per
    // edge.
    const bool sure = (std::fabs(u) > (su > kSmallest ? su : kSmallest)) &
                      (std::fabs(v) > (sv > kSmallest ? sv : kSmallest)) &
                      (std::fabs(w) > (sw > kSmallest ? sw : kSmallest));
    const bool agree = ((u > 0.0) == (v > 0.0)) & ((u > 0.0) == (w > 0.0));
    return sure & !agree;
}

// Tests the ray from `origin` against triangle (a, b, c) for t in [tMin, tMax]; r's own origin
// is not read, so rays of one direction can share r. Degenerate triangles, and triangles the ray
// runs in the plane of, are never hit.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool
intersectTriangle(const TriangleRay& r, const Vec3& origin, Vec3 a, Vec3 b, Vec3 c, double tMin,
                  double tMax, TriangleHit& hit) {
    const Vec3 A = a - origin, B = b - origin, C = c - origin;
    const double ax = A[r.kx] - r.sx * A[r.kz], ay = A[r.ky] - r.sy * A[r.kz];
    const double bx = B[r.kx] - r.sx * B[r.kz], by = B[r.ky] - r.sy * B[r.kz];
    const double cx = C[r.kx] - r.sx * C[r.kz], cy = C[r.ky] - r.sy * C[r.kz];

    double u = edgeFunction(cx, cy, bx, by);
    double v = edgeFunction(ax, ay, cx, cy);
    int su = u != 0.0 ? signOf(u) : tieSign(cx, cy, bx, by);
    int sv = v != 0.0 ? signOf(v) : tieSign(ax, ay, cx, cy);
    if (su != sv || su == 0) // most misses end here, before the third edge
        return false;
    double w = edgeFunction(bx, by, ax, ay);
    int sw = w != 0.0 ? signOf(w) : tieSign(bx, by, ax, ay);
    if (su != sw)
        return false;

    double det = u + v + w;
    if (det == 0.0 || signOf(det) != su)
        return false;

    const double az = r.sz * A[r.kz], bz = r.sz * B[r.kz], cz = r.sz * C[r.kz];
    double t = clampToBox(r, A, B, C, (u * az + v * bz + w * cz) / det);
    if (!(t >= tMin && t <= tMax))
        return false;
    hit.t = t;
    hit.facing = su;
    return true;
}

// The test from the ray's own origin.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool
intersectTriangle(const TriangleRay& r, Vec3 a, Vec3 b, Vec3 c, double tMin, double tMax,
                  TriangleHit& hit) {
    return intersectTriangle(r, r.origin, a, b, c, tMin, tMax, hit);
}

} // namespace OSTREL::detail
