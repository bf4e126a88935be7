// Boxes of the query trees and the rays that test them: the exact-enough double slab test, and
// its single-precision form for the four-wide nodes, widened so that it never loses a box the
// double test enters.
#pragma once

#include "vec3.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace OSTREL::detail {

// A box in float, rounded outward so that it contains the double box it came from.
struct BvhBox {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};

    static BvhBox fromDouble(Vec3 lo, Vec3 hi);
    void extend(const BvhBox& b) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = b.lo[a] < lo[a] ? b.lo[a] : lo[a];
            hi[a] = b.hi[a] > hi[a] ? b.hi[a] : hi[a];
        }
    }
    bool empty() const { return !(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2]); }
    float halfArea() const {
        if (empty())
            return 0.0f;
        float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
        return dx * dy + dy * dz + dz * dx;
    }
};

// The per-ray data of the slab test, computed once per ray.
struct BvhRay {
    double origin[3];
    double invDir[3];
    int negative[3];

    BvhRay(Vec3 o, Vec3 d) {
        for (int a = 0; a < 3; ++a) {
            origin[a] = o[a];
            invDir[a] = 1.0 / d[a]; // +-inf for a zero component: the slab test copes
            negative[a] = invDir[a] < 0.0 ? 1 : 0;
        }
    }

    // With the inverse direction computed already (1 / d per axis).
    BvhRay(Vec3 o, const double inv[3]) {
        for (int a = 0; a < 3; ++a) {
            origin[a] = o[a];
            invDir[a] = inv[a];
            negative[a] = invDir[a] < 0.0 ? 1 : 0;
        }
    }

    // Whether the ray's segment [tMin, tMax] meets the box (boundary included). Conservative:
    // each far distance is pushed outward by a few ulps so that rounding never loses a box, even
    // a flat one.
    bool hits(const BvhBox& b, double tMin, double tMax, double& tEnter) const {
        for (int a = 0; a < 3; ++a) {
            double nearPlane = negative[a] ? b.hi[a] : b.lo[a];
            double farPlane = negative[a] ? b.lo[a] : b.hi[a];
            double t0 = (nearPlane - origin[a]) * invDir[a];
            double t1 = (farPlane - origin[a]) * invDir[a];
            t1 *= t1 >= 0.0 ? kWiden : 2.0 - kWiden; // away from zero, and -inf stays -inf
            // Written so that a NaN (origin on a plane of a slab the ray runs along) is ignored.
            tMin = t0 > tMin ? t0 : tMin;
            tMax = t1 < tMax ? t1 : tMax;
        }
        tEnter = tMin;
        return tMin <= tMax;
    }

    static constexpr double kWiden = 1.0 + 8.0 * 1.1102230246251565e-16;
};

// The next float towards +inf from f, which is neither NaN nor +inf.
[[gnu::always_inline]] inline float nextFloatUp(float f) {
    if (f == 0.0f)
        return FLT_TRUE_MIN;
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits = f > 0.0f ? bits + 1 : bits - 1; // a negative float nears zero as its bits decrease
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The float nearest to x on the side of +inf (up) or -inf (down); NaN stays NaN, and values
// beyond float's range become the largest float or infinity on the safe side. Always inlined:
// the mesh kernels' AVX2 copy calls them, and a shared out-of-line copy of baseline code there
// pays the switch between AVX and SSE state at every call.
[[gnu::always_inline]] inline float floatUp(double x) {
    constexpr double kMax = FLT_MAX;
    if (x > kMax)
        return INFINITY;
    if (x <= -kMax)
        return -FLT_MAX;
    float f = static_cast<float>(x); // NaN stays NaN
    return static_cast<double>(f) < x ? nextFloatUp(f) : f;
}
[[gnu::always_inline]] inline float floatDown(double x) {
    return -floatUp(-x);
}

// A ray in single precision for boxes whose coordinates are at most `reach` in magnitude on
// each axis. Each axis has two origins, shifted along the ray by more than the rounding of a
// float slab distance can move it: entry distances measured from `nearOrigin` come out no later,
// and exit distances from `farOrigin` no earlier, than the exact ones. A zero direction
// component keeps its origin: the sign of (plane - origin) times an infinite inverse is exact,
// as rounding the origin to float never carries it across a float plane, and a zero difference
// gives a NaN that the slab test ignores, as the double test does.
struct BvhFloatRay {
    float nearOrigin[3];
    float farOrigin[3];
    float invDir[3];

    // False when the ray or the boxes lie outside the range where the bound holds (origins or
    // box coordinates beyond 1e30, distances beyond 1e30, inverse components below 1e-30):
    // such a ray takes the double test.
    bool prepare(const BvhRay& ray, const float reach[3]) {
        for (int a = 0; a < 3; ++a) {
            const double o = ray.origin[a], inv = ray.invDir[a];
            const double r = reach[a];
            if (!(std::fabs(o) <= kSafe && r <= kSafe))
                return false;
            double shift = 0.0;
            if (!std::isinf(inv)) {
                const double span = r + std::fabs(o);
                const double absInv = std::fabs(inv);
                if (!(span * absInv <= kSafe && absInv >= 1.0 / kSafe))
                    return false;
                // Rounding the origin, the difference and the product costs at most about
                // 4.1 float ulps of span * |inv| in t, plus a few subnormal steps; twice that in
                // distance along the axis.
                shift = 8.0 * kFloatUlp * span + 8.0 * kFloatTiny * (1.0 + 1.0 / absInv);
                if (ray.negative[a])
                    shift = -shift;
            }
            // Entry planes are approached as if from further ahead, exit planes from behind.
            nearOrigin[a] = static_cast<float>(o + shift);
            farOrigin[a] = static_cast<float>(o - shift);
            invDir[a] = static_cast<float>(inv);
        }
        return true;
    }

    static constexpr double kSafe = 1e30;
    static constexpr double kFloatUlp = 5.9604644775390625e-08; // 2^-24
    static constexpr double kFloatTiny = 1.401298464324817e-45; // the smallest subnormal
};

} // namespace OSTREL::detail
