// The box tests of a four-wide node: all four children against one ray at once. The float test
// is the fast one; the double test serves rays and trees beyond the float test's range, and
// every target without SSE2.
#pragma once

#include "bvh_ray.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace OSTREL::detail {

// One node of a four-wide tree: the children's boxes by side, axis and child (an unused child
// has an empty box), and the references to them.
struct alignas(64) QuadNode {
    float box[2][3][4]; // [0: lo, 1: hi][axis][child]
    std::uint32_t child[4];
};

// The children of a node that meet [tMin, tMax], in double precision: bit k of the result is set
// when child k's box is met, t[k] its entry distance. What BvhRay::hits() answers, four at once.
class QuadDoubleTest {
public:
    using Distance = double;

    QuadDoubleTest(const BvhRay& ray, double tMin) : ray_(ray), tMin_(tMin) {}

    int operator()(const QuadNode& n, double tMax, double t[4]) const {
#if defined(__SSE2__)
        const __m128d zero = _mm_setzero_pd();
        const __m128d up = _mm_set1_pd(BvhRay::kWiden), down = _mm_set1_pd(2.0 - BvhRay::kWiden);
        __m128d tn[2] = {_mm_set1_pd(tMin_), _mm_set1_pd(tMin_)};
        __m128d tf[2] = {_mm_set1_pd(tMax), _mm_set1_pd(tMax)};
        for (int a = 0; a < 3; ++a) {
            const int neg = ray_.negative[a];
            const __m128 near4 = _mm_load_ps(n.box[neg][a]);
            const __m128 far4 = _mm_load_ps(n.box[1 - neg][a]);
            const __m128d o = _mm_set1_pd(ray_.origin[a]), inv = _mm_set1_pd(ray_.invDir[a]);
            for (int h = 0; h < 2; ++h) {
                __m128d nearPlane = _mm_cvtps_pd(h == 0 ? near4 : _mm_movehl_ps(near4, near4));
                __m128d farPlane = _mm_cvtps_pd(h == 0 ? far4 : _mm_movehl_ps(far4, far4));
                __m128d t0 = _mm_mul_pd(_mm_sub_pd(nearPlane, o), inv);
                __m128d t1 = _mm_mul_pd(_mm_sub_pd(farPlane, o), inv);
                __m128d ge = _mm_cmpge_pd(t1, zero);
                t1 = _mm_mul_pd(t1, _mm_or_pd(_mm_and_pd(ge, up), _mm_andnot_pd(ge, down)));
                // max/min return their second operand when the first is NaN: NaNs are ignored.
                tn[h] = _mm_max_pd(t0, tn[h]);
                tf[h] = _mm_min_pd(t1, tf[h]);
            }
        }
        _mm_storeu_pd(t, tn[0]);
        _mm_storeu_pd(t + 2, tn[1]);
        return _mm_movemask_pd(_mm_cmple_pd(tn[0], tf[0])) |
               _mm_movemask_pd(_mm_cmple_pd(tn[1], tf[1])) << 2;
#else
        int mask = 0;
        for (int k = 0; k < 4; ++k) {
            BvhBox b;
            for (int a = 0; a < 3; ++a) {
                b.lo[a] = n.box[0][a][k];
                b.hi[a] = n.box[1][a][k];
            }
            if (ray_.hits(b, tMin_, tMax, t[k]))
                mask |= 1 << k;
        }
        return mask;
#endif
    }

private:
    const BvhRay& ray_;
    double tMin_;
};

#if defined(__SSE2__)
// The same in single precision, four children in one register (see BvhFloatRay for why it never
// loses a box the double test enters). The entry distances it gives are lower bounds. tMax is
// rounded up to float only when it changed since the last node.
class QuadFloatTest {
public:
    using Distance = float;

    QuadFloatTest(const BvhRay& ray, const BvhFloatRay& f, double tMin) {
        for (int a = 0; a < 3; ++a) {
            neg_[a] = ray.negative[a];
            nearOrigin_[a] = _mm_set1_ps(f.nearOrigin[a]);
            farOrigin_[a] = _mm_set1_ps(f.farOrigin[a]);
            inv_[a] = _mm_set1_ps(f.invDir[a]);
        }
        tMin_ = _mm_set1_ps(floatDown(tMin));
    }

    int operator()(const QuadNode& n, double tMax, float t[4]) {
        if (!(tMax == seenMax_)) {
            seenMax_ = tMax;
            tMax_ = _mm_set1_ps(floatUp(tMax));
        }
        __m128 tn = tMin_, tf = tMax_;
        for (int a = 0; a < 3; ++a) {
            const __m128 near4 = _mm_load_ps(n.box[neg_[a]][a]);
            const __m128 far4 = _mm_load_ps(n.box[1 - neg_[a]][a]);
            const __m128 t0 = _mm_mul_ps(_mm_sub_ps(near4, nearOrigin_[a]), inv_[a]);
            const __m128 t1 = _mm_mul_ps(_mm_sub_ps(far4, farOrigin_[a]), inv_[a]);
            // max/min return their second operand when the first is NaN: NaNs are ignored.
            tn = _mm_max_ps(t0, tn);
            tf = _mm_min_ps(t1, tf);
        }
        _mm_storeu_ps(t, tn);
        return _mm_movemask_ps(_mm_cmple_ps(tn, tf));
    }

private:
    __m128 nearOrigin_[3], farOrigin_[3], inv_[3];
    int neg_[3];
    __m128 tMin_;
    __m128 tMax_ = _mm_setzero_ps();
    double seenMax_ = NAN;
};
#endif

} // namespace OSTREL::detail
