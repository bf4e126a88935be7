// A uniform grid over the boxes of a union set's members, for the nearest-hit walk. A ray visits
// the cells it crosses near to far, and tests the boxes of the members each cell lists. Where
// the members are many, of like size and spread evenly (a lattice of parts), a ray meets a cell
// or two instead of descending the set's tree; elsewhere build() declines and the tree serves.
#pragma once

#include "bvh.h"
#include "vec3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OSTREL::detail {

class MemberGrid {
public:
    // Fewest members for which a grid is considered.
    static constexpr std::size_t kMinMembers = 32;

    // A grid over `members` (box and member index each), or an empty one when it would not pay.
    // Throws std::bad_alloc when memory runs out.
    static MemberGrid build(const std::vector<BvhPrim>& members);

    bool empty() const { return cellStart_.empty(); }

    // Calls visit(member, tEnter, tMax) once for each member whose box the segment [tMin, tMax]
    // of origin + t dir meets (the test of BvhRay(origin, dir).hits, tEnter the distance it
    // gives), cell by cell near to far;
    // visit may lower tMax, and cells that start beyond it are not entered. Returns false,
    // having visited nothing, for a ray too far from the grid for its cell arithmetic: walk the
    // tree.
    template <typename Visit>
    bool walk(Vec3 origin, Vec3 dir, double tMin, double& tMax, Visit&& visit) const {
        return walkAlong(SlabRay(BvhRay(origin, dir)), dir, tMin, tMax, visit);
    }

private:
    // Cell arithmetic stays well within rounding of the widening for origins within this many
    // grid extents of the grid.
    static constexpr double kReach = 1e4;

    double cellLo(int a, int c) const { return lo_[a] + double(c) * size_[a]; }
    // A BvhRay laid out for the box tests of the walk.
    struct SlabRay {
        explicit SlabRay(const BvhRay& ray);
        bool meets(const double* box, double tMin, double tMax, double& tEnter) const;

        BvhRay ray; // a copy, which the compiler keeps in registers where it can
#if defined(__SSE2__)
        __m128d originXY, invXY, negXY;
        // z, kept here (in registers) rather than read through `ray` at every box
        double originZ, invZ;
        int negativeZ;
#endif
    };
    // Where the walk starts along axis a: the cell of the point origin + tEnter dir, the step
    // to the next cell along the ray and the distance at which the ray reaches it.
    void enterAxis(const BvhRay& ray, Vec3 dir, double tEnter, int a, int cell[3], int step[3],
                   double tNext[3]) const;
#if defined(__SSE2__)
    // enterAxis for x and y side by side, in the same arithmetic.
    void enterXY(const SlabRay& slab, Vec3 dir, double tEnter, int cell[3], int step[3],
                 double tNext[3]) const;
#endif
    template <typename Visit>
    bool walkAlong(const SlabRay& slab, Vec3 dir, double tMin, double& tMax, Visit& visit) const;

    struct Entry {
        double corner[6]; // the member's box, lo then hi
        std::uint32_t member;
        // The cells that list the member: c0 <= cell <= c1 on each axis (c0 x, y, z, c1 x, y, z).
        std::uint16_t cells[6];

        bool listedIn(const int cell[3]) const {
            return cells[0] <= cell[0] && cell[0] <= cells[3] && cells[1] <= cell[1] &&
                   cell[1] <= cells[4] && cells[2] <= cell[2] && cell[2] <= cells[5];
        }
    };

    Vec3 lo_, size_, invSize_, last_, centre_;
    int n_[3] = {0, 0, 0};
    double reach_ = 0.0;
    double box_[6] = {0, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> cellStart_; // cell (x + n_x (y + n_y z)) lists refs_[start, next)
    std::vector<std::uint32_t> refs_;      // indices into boxes_
    std::vector<Entry> boxes_;
};

// The slab test of BvhRay::hits on a box in double (lo x, y, z then hi x, y, z): far distances
// pushed outward by a few ulps, NaNs (an origin on the plane of a slab the ray runs along)
// ignored. x and y go in one register.
inline bool MemberGrid::SlabRay::meets(const double* box, double tMin, double tMax,
                                       double& tEnter) const {
#if defined(__SSE2__)
    const __m128d lo = _mm_loadu_pd(box), hi = _mm_loadu_pd(box + 3);
    const __m128d nearPlane = _mm_or_pd(_mm_and_pd(negXY, hi), _mm_andnot_pd(negXY, lo));
    const __m128d farPlane = _mm_or_pd(_mm_and_pd(negXY, lo), _mm_andnot_pd(negXY, hi));
    const __m128d t0 = _mm_mul_pd(_mm_sub_pd(nearPlane, originXY), invXY);
    __m128d t1 = _mm_mul_pd(_mm_sub_pd(farPlane, originXY), invXY);
    const __m128d ge = _mm_cmpge_pd(t1, _mm_setzero_pd());
    t1 = _mm_mul_pd(t1, _mm_or_pd(_mm_and_pd(ge, _mm_set1_pd(BvhRay::kWiden)),
                                  _mm_andnot_pd(ge, _mm_set1_pd(2.0 - BvhRay::kWiden))));
    // max/min return their second operand when the first is NaN: NaNs are ignored.
    const __m128d tn = _mm_max_pd(t0, _mm_set1_pd(tMin));
    const __m128d tf = _mm_min_pd(t1, _mm_set1_pd(tMax));
    tMin = std::max(_mm_cvtsd_f64(tn), _mm_cvtsd_f64(_mm_unpackhi_pd(tn, tn)));
    tMax = std::min(_mm_cvtsd_f64(tf), _mm_cvtsd_f64(_mm_unpackhi_pd(tf, tf)));
    const double z0 = (box[3 * negativeZ + 2] - originZ) * invZ;
    double z1 = (box[3 * (1 - negativeZ) + 2] - originZ) * invZ;
    z1 *= z1 >= 0.0 ? BvhRay::kWiden : 2.0 - BvhRay::kWiden;
    tMin = z0 > tMin ? z0 : tMin;
    tMax = z1 < tMax ? z1 : tMax;
#else
    for (int a = 0; a < 3; ++a) {
        const int negative = ray.negative[a];
        double t0 = (box[3 * negative + a] - ray.origin[a]) * ray.invDir[a];
        double t1 = (box[3 * (1 - negative) + a] - ray.origin[a]) * ray.invDir[a];
        t1 *= t1 >= 0.0 ? BvhRay::kWiden : 2.0 - BvhRay::kWiden;
        tMin = t0 > tMin ? t0 : tMin;
        tMax = t1 < tMax ? t1 : tMax;
    }
#endif
    tEnter = tMin;
    return tMin <= tMax;
}

inline MemberGrid::SlabRay::SlabRay(const BvhRay& ray_) : ray(ray_) {
#if defined(__SSE2__)
    originXY = _mm_loadu_pd(ray.origin);
    invXY = _mm_loadu_pd(ray.invDir);
    negXY = _mm_cmplt_pd(invXY, _mm_setzero_pd()); // as BvhRay::negative
    originZ = ray.origin[2];
    invZ = ray.invDir[2];
    negativeZ = ray.negative[2];
#endif
}

inline void MemberGrid::enterAxis(const BvhRay& ray, Vec3 dir, double tEnter, int a, int cell[3],
                                  int step[3], double tNext[3]) const {
    const double origin = ray.origin[a];
    double p = dir[a] == 0.0 ? origin : origin + tEnter * dir[a];
    // Clamped before the conversion, which then truncates a non-negative value as floor would.
    double f = (p - lo_[a]) * invSize_[a];
    f = f >= 0.0 ? f : 0.0; // also for a NaN
    f = f <= last_[a] ? f : last_[a];
    cell[a] = int(f);
    // A component too small for its inverse moves the ray by less than the widening of the
    // boxes: the ray stays in its cell along that axis, and never meets a NaN distance.
    if (std::isinf(ray.invDir[a])) {
        step[a] = 0;
        tNext[a] = INFINITY;
    } else if (dir[a] > 0.0) {
        step[a] = 1;
        tNext[a] = (cellLo(a, cell[a] + 1) - origin) * ray.invDir[a];
    } else {
        step[a] = -1;
        tNext[a] = (cellLo(a, cell[a]) - origin) * ray.invDir[a];
    }
}

#if defined(__SSE2__)
inline void MemberGrid::enterXY(const SlabRay& slab, Vec3 dir, double tEnter, int cell[3],
                                int step[3], double tNext[3]) const {
    const __m128d zero = _mm_setzero_pd();
    const __m128d origin = slab.originXY;
    const __m128d d = _mm_set_pd(dir.y, dir.x);
    const __m128d still = _mm_cmpeq_pd(d, zero);
    const __m128d moved = _mm_add_pd(origin, _mm_mul_pd(_mm_set1_pd(tEnter), d));
    const __m128d p = _mm_or_pd(_mm_and_pd(still, origin), _mm_andnot_pd(still, moved));
    const __m128d lo = _mm_set_pd(lo_.y, lo_.x);
    __m128d f = _mm_mul_pd(_mm_sub_pd(p, lo), _mm_set_pd(invSize_.y, invSize_.x));
    f = _mm_and_pd(_mm_cmpge_pd(f, zero), f); // f >= 0 ? f : 0, also for a NaN
    const __m128d last = _mm_set_pd(last_.y, last_.x);
    const __m128d below = _mm_cmple_pd(f, last);
    f = _mm_or_pd(_mm_and_pd(below, f), _mm_andnot_pd(below, last));
    const __m128i c = _mm_cvttpd_epi32(f);
    cell[0] = _mm_cvtsi128_si32(c);
    cell[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 1));
    // The far side of the cell along the ray, as cellLo computes it.
    const __m128d forward = _mm_cmpgt_pd(d, zero);
    const __m128d side = _mm_add_pd(_mm_cvtepi32_pd(c), _mm_and_pd(forward, _mm_set1_pd(1.0)));
    const __m128d edge = _mm_add_pd(lo, _mm_mul_pd(side, _mm_set_pd(size_.y, size_.x)));
    __m128d t = _mm_mul_pd(_mm_sub_pd(edge, origin), slab.invXY);
    const __m128d infinite =
        _mm_cmpeq_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), slab.invXY), _mm_set1_pd(INFINITY));
    t = _mm_or_pd(_mm_and_pd(infinite, _mm_set1_pd(INFINITY)), _mm_andnot_pd(infinite, t));
    _mm_storeu_pd(tNext, t);
    const int inf = _mm_movemask_pd(infinite), ahead = _mm_movemask_pd(forward);
    for (int a = 0; a < 2; ++a)
        step[a] = (inf >> a) & 1 ? 0 : ((ahead >> a) & 1 ? 1 : -1);
}
#endif

template <typename Visit>
bool MemberGrid::walkAlong(const SlabRay& slab, Vec3 dir, double tMin, double& tMax,
                           Visit& visit) const {
    const BvhRay& ray = slab.ray;
    const Vec3 origin{ray.origin[0], ray.origin[1], ray.origin[2]};
#if defined(__SSE2__)
    const __m128d offset = _mm_andnot_pd(
        _mm_set1_pd(-0.0), _mm_sub_pd(slab.originXY, _mm_set_pd(centre_.y, centre_.x)));
    if (_mm_movemask_pd(_mm_cmple_pd(offset, _mm_set1_pd(reach_))) != 3 ||
        !(std::fabs(origin.z - centre_.z) <= reach_))
        return false;
#else
    for (int a = 0; a < 3; ++a)
        if (!(std::fabs(origin[a] - centre_[a]) <= reach_))
            return false;
#endif
    double tEnter;
    if (!slab.meets(box_, tMin, tMax, tEnter))
        return true;
    int cell[3], step[3];
    double tNext[3];
#if defined(__SSE2__)
    enterXY(slab, dir, tEnter, cell, step, tNext);
    enterAxis(ray, dir, tEnter, 2, cell, step, tNext);
#else
    for (int a = 0; a < 3; ++a)
        enterAxis(ray, dir, tEnter, a, cell, step, tNext);
#endif
    // Each axis of the cell moves one way only, so the cells of the walk that list a member (a
    // block of cells) follow one another: a member listed in the cell before has had its test
    // there, and a box missed there is missed again, as tMax only falls.
    int before[3] = {-1, -1, -1};
    const std::uint32_t* start = cellStart_.data();
    const std::uint32_t* refs = refs_.data();
    for (;;) {
        std::uint32_t c = std::uint32_t(cell[0]) +
                          std::uint32_t(n_[0]) * (std::uint32_t(cell[1]) +
                                                  std::uint32_t(n_[1]) * std::uint32_t(cell[2]));
        for (std::uint32_t r = start[c], end = start[c + 1]; r < end; ++r) {
            const Entry& e = boxes_[refs[r]];
            if (before[0] >= 0 && e.listedIn(before))
                continue;
            double t;
            if (!slab.meets(e.corner, tMin, tMax, t))
                continue;
            visit(e.member, t, tMax);
        }
        int a =
            tNext[0] <= tNext[1] ? (tNext[0] <= tNext[2] ? 0 : 2) : (tNext[1] <= tNext[2] ? 1 : 2);
        if (!(tNext[a] <= tMax))
            return true;
        before[0] = cell[0];
        before[1] = cell[1];
        before[2] = cell[2];
        cell[a] += step[a];
        if (cell[a] < 0 || cell[a] >= n_[a])
            return true;
        tNext[a] = (cellLo(a, cell[a] + (step[a] > 0 ? 1 : 0)) - origin[a]) * ray.invDir[a];
    }
}

} // namespace OSTREL::detail
