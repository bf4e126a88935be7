// The box test of a set of few members: which of its boxes a line enters, all of them tested at
// once, two at a time with SSE2 or four at a time with AVX.
#pragma once

#include "bvh_ray.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OSTREL::detail {

// Boxes as a set of few members keeps them, by axis and side: the planes of box j at
// planes[(2 axis + 1 for hi) * stride + j], stride a multiple of four, box 0 the bounds of the
// others and a box after the last one empty (no line enters it).
//
// The planes a ray enters and leaves each axis's slabs by, the first box's with the others'
// following.
struct FewSlabPlanes {
    FewSlabPlanes(const double* planes, std::size_t stride, const BvhRay& ray) {
        for (int a = 0; a < 3; ++a) {
            nearPlane[a] = planes + std::size_t(2 * a + ray.negative[a]) * stride;
            farPlane[a] = planes + std::size_t(2 * a + 1 - ray.negative[a]) * stride;
        }
    }
    const double* nearPlane[3];
    const double* farPlane[3];
};

// The widening factor of a far distance t1 as narrow + (t1 >= 0 ? step : 0), exactly kWiden or
// 2 - kWiden: 1 - 2^-50 and 2^-49 are doubles and their sum is 1 + 2^-50.
constexpr double kFewNarrow = 2.0 - BvhRay::kWiden;
constexpr double kFewStep = BvhRay::kWiden - (2.0 - BvhRay::kWiden);

// Bit j of the answer for each box j the line enters as ray.hits(box, -inf, inf) decides it, NaNs
// included; 0 when the line misses box 0. Up to 64 boxes.
inline std::uint64_t fewBoxesEntered(const double* planes, std::size_t stride, const BvhRay& ray) {
    std::uint64_t met = 0;
#if defined(__SSE2__)
    // Two boxes at a time, with the scalar test's operations in its order: maxpd(a, b) and
    // minpd(a, b) give a > b ? a : b and a < b ? a : b as it writes them, NaNs included.
    const __m128d narrow = _mm_set1_pd(kFewNarrow);
    const __m128d step = _mm_set1_pd(kFewStep);
    const __m128d zero = _mm_setzero_pd();
    const FewSlabPlanes p(planes, stride, ray);
    __m128d o[3], inv[3];
    for (int a = 0; a < 3; ++a) {
        o[a] = _mm_set1_pd(ray.origin[a]);
        inv[a] = _mm_set1_pd(ray.invDir[a]);
    }
    for (std::size_t i = 0; i < stride; i += 2) {
        __m128d tMin = _mm_set1_pd(-INFINITY), tMax = _mm_set1_pd(INFINITY);
        for (int a = 0; a < 3; ++a) {
            const __m128d t0 =
                _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(p.nearPlane[a] + i), o[a]), inv[a]);
            __m128d t1 = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(p.farPlane[a] + i), o[a]), inv[a]);
            const __m128d away = _mm_cmpge_pd(t1, zero);
            t1 = _mm_mul_pd(t1, _mm_add_pd(narrow, _mm_and_pd(away, step)));
            tMin = _mm_max_pd(t0, tMin);
            tMax = _mm_min_pd(t1, tMax);
        }
        met |= std::uint64_t(_mm_movemask_pd(_mm_cmple_pd(tMin, tMax))) << i;
        if ((met & 1u) == 0)
            return 0; // the line misses the bounds
    }
#else
    for (std::size_t j = 0; j < stride; ++j) {
        BvhBox box;
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = float(planes[std::size_t(2 * a) * stride + j]);
            box.hi[a] = float(planes[std::size_t(2 * a + 1) * stride + j]);
        }
        double t;
        met |= std::uint64_t(ray.hits(box, -INFINITY, INFINITY, t)) << j;
        if ((met & 1u) == 0)
            return 0;
    }
#endif
    return met;
}

// Whether this processor runs fewBoxesEnteredWide().
bool fewBoxesWideUsable();

// fewBoxesEntered() four boxes at a time, the same operations on each; only where
// fewBoxesWideUsable().
std::uint64_t fewBoxesEnteredWide(const double* planes, std::size_t stride, const BvhRay& ray);

} // namespace OSTREL::detail
