#include "few_boxes.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define OSTREL_FEW_BOXES_AVX 1
#else
#define OSTREL_FEW_BOXES_AVX 0
#endif

namespace OSTREL::detail {

bool fewBoxesWideUsable() {
#if OSTREL_FEW_BOXES_AVX
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

#if OSTREL_FEW_BOXES_AVX
// The operations of fewBoxesEntered() on four lanes: vmaxpd and vminpd answer their second
// operand where either is NaN, as maxpd and minpd do, and the ordered comparisons are false on a
// NaN, as the SSE2 ones are. No fused multiply-add: the target has none.
[[gnu::target("avx")]] std::uint64_t fewBoxesEnteredWide(const double* planes, std::size_t stride,
                                                         const BvhRay& ray) {
    const __m256d narrow = _mm256_set1_pd(kFewNarrow);
    const __m256d step = _mm256_set1_pd(kFewStep);
    const __m256d zero = _mm256_setzero_pd();
    const FewSlabPlanes p(planes, stride, ray);
    __m256d o[3], inv[3];
    for (int a = 0; a < 3; ++a) {
        o[a] = _mm256_set1_pd(ray.origin[a]);
        inv[a] = _mm256_set1_pd(ray.invDir[a]);
    }
    std::uint64_t met = 0;
    for (std::size_t i = 0; i < stride; i += 4) {
        __m256d tMin = _mm256_set1_pd(-INFINITY), tMax = _mm256_set1_pd(INFINITY);
        for (int a = 0; a < 3; ++a) {
            const __m256d t0 =
                _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(p.nearPlane[a] + i), o[a]), inv[a]);
            __m256d t1 =
                _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(p.farPlane[a] + i), o[a]), inv[a]);
            const __m256d away = _mm256_cmp_pd(t1, zero, _CMP_GE_OQ);
            t1 = _mm256_mul_pd(t1, _mm256_add_pd(narrow, _mm256_and_pd(away, step)));
            tMin = _mm256_max_pd(t0, tMin);
            tMax = _mm256_min_pd(t1, tMax);
        }
        met |= std::uint64_t(_mm256_movemask_pd(_mm256_cmp_pd(tMin, tMax, _CMP_LE_OQ))) << i;
        if ((met & 1u) == 0)
            return 0; // the line misses the bounds
    }
    return met;
}
#else
std::uint64_t fewBoxesEnteredWide(const double* planes, std::size_t stride, const BvhRay& ray) {
    return fewBoxesEntered(planes, stride, ray);
}
#endif

} // namespace OSTREL::detail
