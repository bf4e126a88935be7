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

    // What a walk works out from the direction alone: the inverse direction and its signs, the
    // step along each axis. A renderer's rays share their direction, and a caller that keeps
    // this for the next ray along the same direction spares the walk that work.
    struct Direction {
        Direction() = default;
        explicit Direction(Vec3 dir);

        Vec3 dir;
        double invDir[3]; // as BvhRay's: 1 / dir, +-inf for a zero component
        int negative[3];  // invDir < 0
        // The step to the next cell along the ray: 0 where the inverse is infinite (the ray
        // stays in its cell along that axis), else +-1; and 1 where the step is forward.
        int step[3];
        int ahead[3];
        // Where a box (lo x, y, z then hi x, y, z) keeps its near and far z planes.
        int nearZ, farZ;
#if defined(__SSE2__)
        __m128d invXY, negXY, dXY;
        __m128d stillXY;    // dir == 0
        __m128d aheadXY;    // 1.0 where dir > 0, else 0.0
        __m128d infiniteXY; // |invDir| == inf
#endif
    };

    // Calls visit(member, tEnter, tMax) once for each member whose box the segment [tMin, tMax]
    // of origin + t dir meets (the test of BvhRay(origin, dir).hits, tEnter the distance it
    // gives), cell by cell near to far;
    // visit may lower tMax, and cells that start beyond it are not entered. Returns false,
    // having visited nothing, for a ray too far from the grid for its cell arithmetic: walk the
    // tree.
    template <typename Visit>
    bool walk(Vec3 origin, Vec3 dir, double tMin, double& tMax, Visit&& visit) const {
        return walkAlong(SlabRay(origin, Direction(dir)), tMin, tMax, visit);
    }
    // The same with the direction's work done already: d is Direction(dir).
    template <typename Visit>
    bool walk(Vec3 origin, const Direction& d, double tMin, double& tMax, Visit&& visit) const {
        return walkAlong(SlabRay(origin, d), tMin, tMax, visit);
    }

private:
    // Cell arithmetic stays well within rounding of the widening for origins within this many
    // grid extents of the grid.
    static constexpr double kReach = 1e4;

    double cellLo(int a, int c) const {
        return lo_[a] + double(c) * size_[a];
    }
    // A ray laid out for the box tests of the walk: its origin, and its direction's work.
    struct SlabRay {
        SlabRay(Vec3 origin, const Direction& d);
        bool meets(const double* box, double tMin, double tMax, double& tEnter) const;

        const Direction& d;
        double origin[3];
#if defined(__SSE2__)
        __m128d originXY;
#endif
    };
    // Where the walk starts along axis a: the cell of the point origin + tEnter dir, the step
    // to the next cell along the ray and the distance at which the ray reaches it.
    void enterAxis(const SlabRay& ray, double tEnter, int a, int cell[3], double tNext[3]) const;
#if defined(__SSE2__)
    // enterAxis for x and y side by side, in the same arithmetic.
    void enterXY(const SlabRay& slab, double tEnter, int cell[3], double tNext[3]) const;
#endif
    template <typename Visit>
    bool walkAlong(const SlabRay& slab, double tMin, double& tMax, Visit& visit) const;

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
    const __m128d negXY = d.negXY, invXY = d.invXY;
    const __m128d nearPlane = _mm_or_pd(_mm_and_pd(negXY, hi), _mm_andnot_pd(negXY, lo));
    const __m128d farPlane = _mm_or_pd(_mm_and_pd(negXY, lo), _mm_andnot_pd(negXY, hi));
    const __m128d t0 = _mm_mul_pd(_mm_sub_pd(nearPlane, originXY), invXY);
    __m128d t1 = _mm_mul_pd(_mm_sub_pd(farPlane, originXY), invXY);
    // The widening factor as narrow + (t1 >= 0 ? widen - narrow : 0): exactly kWiden or
    // 2 - kWiden, as 1 - 2^-50 and 2^-49 are doubles and their sum is 1 + 2^-50.
    const __m128d ge = _mm_cmpge_pd(t1, _mm_setzero_pd());
    t1 = _mm_mul_pd(
        t1, _mm_add_pd(_mm_set1_pd(2.0 - BvhRay::kWiden),
                       _mm_and_pd(ge, _mm_set1_pd(BvhRay::kWiden - (2.0 - BvhRay::kWiden)))));
    // max/min return their second operand when the first is NaN: NaNs are ignored.
    const __m128d tn = _mm_max_pd(t0, _mm_set1_pd(tMin));
    const __m128d tf = _mm_min_pd(t1, _mm_set1_pd(tMax));
    tMin = std::max(_mm_cvtsd_f64(tn), _mm_cvtsd_f64(_mm_unpackhi_pd(tn, tn)));
    tMax = std::min(_mm_cvtsd_f64(tf), _mm_cvtsd_f64(_mm_unpackhi_pd(tf, tf)));
    const double originZ = origin[2], invZ = d.invDir[2];
    const double z0 = (box[d.nearZ] - originZ) * invZ;
    double z1 = (box[d.farZ] - originZ) * invZ;
    z1 *= z1 >= 0.0 ? BvhRay::kWiden : 2.0 - BvhRay::kWiden;
    tMin = z0 > tMin ? z0 : tMin;
    tMax = z1 < tMax ? z1 : tMax;
#else
    for (int a = 0; a < 3; ++a) {
        const int negative = d.negative[a];
        double t0 = (box[3 * negative + a] - origin[a]) * d.invDir[a];
        double t1 = (box[3 * (1 - negative) + a] - origin[a]) * d.invDir[a];
        t1 *= t1 >= 0.0 ? BvhRay::kWiden : 2.0 - BvhRay::kWiden;
        tMin = t0 > tMin ? t0 : tMin;
        tMax = t1 < tMax ? t1 : tMax;
    }
#endif
    tEnter = tMin;
    return tMin <= tMax;
}

inline MemberGrid::Direction::Direction(Vec3 dir_) : dir(dir_) {
    // A component too small for its inverse moves the ray by less than the widening of the
    // boxes: the ray stays in its cell along that axis, and never meets a NaN distance.
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    dXY = _mm_set_pd(dir.y, dir.x);
    invXY = _mm_div_pd(_mm_set1_pd(1.0), dXY); // as BvhRay, two at a time
    _mm_storeu_pd(invDir, invXY);
    invDir[2] = 1.0 / dir.z;
    negXY = _mm_cmplt_pd(invXY, zero); // as negative
    stillXY = _mm_cmpeq_pd(dXY, zero);
    const __m128d forward = _mm_cmpgt_pd(dXY, zero);
    aheadXY = _mm_and_pd(forward, _mm_set1_pd(1.0));
    infiniteXY = _mm_cmpeq_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), invXY), _mm_set1_pd(INFINITY));
    const int neg = _mm_movemask_pd(negXY), inf = _mm_movemask_pd(infiniteXY),
              fwd = _mm_movemask_pd(forward);
    for (int a = 0; a < 2; ++a) {
        negative[a] = (neg >> a) & 1;
        step[a] = (inf >> a) & 1 ? 0 : ((fwd >> a) & 1 ? 1 : -1);
        ahead[a] = step[a] > 0 ? 1 : 0;
    }
    negative[2] = invDir[2] < 0.0 ? 1 : 0;
    step[2] = std::isinf(invDir[2]) ? 0 : (dir.z > 0.0 ? 1 : -1);
    ahead[2] = step[2] > 0 ? 1 : 0;
#else
    for (int a = 0; a < 3; ++a) {
        invDir[a] = 1.0 / dir[a]; // as BvhRay
        negative[a] = invDir[a] < 0.0 ? 1 : 0;
        step[a] = std::isinf(invDir[a]) ? 0 : (dir[a] > 0.0 ? 1 : -1);
        ahead[a] = step[a] > 0 ? 1 : 0;
    }
#endif
    nearZ = 3 * negative[2] + 2;
    farZ = 3 * (1 - negative[2]) + 2;
}

inline MemberGrid::SlabRay::SlabRay(Vec3 o, const Direction& d_) : d(d_), origin{o.x, o.y, o.z} {
#if defined(__SSE2__)
    originXY = _mm_loadu_pd(origin);
#endif
}

inline void MemberGrid::enterAxis(const SlabRay& ray, double tEnter, int a, int cell[3],
                                  double tNext[3]) const {
    const Direction& d = ray.d;
    const double origin = ray.origin[a];
    if (n_[a] == 1) {
        // One cell along the axis (a layer of members side by side): the clamp below gives 0
        // wherever the ray enters.
        cell[a] = 0;
    } else {
        double p = d.dir[a] == 0.0 ? origin : origin + tEnter * d.dir[a];
        // Clamped before the conversion, which then truncates a non-negative value as floor
        // would.
        double f = (p - lo_[a]) * invSize_[a];
        f = f >= 0.0 ? f : 0.0; // also for a NaN
        f = f <= last_[a] ? f : last_[a];
        cell[a] = int(f);
    }
    tNext[a] = d.step[a] == 0 ? INFINITY : (cellLo(a, cell[a] + d.ahead[a]) - origin) * d.invDir[a];
}

#if defined(__SSE2__)
inline void MemberGrid::enterXY(const SlabRay& slab, double tEnter, int cell[3],
                                double tNext[3]) const {
    const Direction& dd = slab.d;
    const __m128d zero = _mm_setzero_pd();
    const __m128d origin = slab.originXY;
    const __m128d d = dd.dXY;
    const __m128d still = dd.stillXY;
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
    const __m128d side = _mm_add_pd(_mm_cvtepi32_pd(c), dd.aheadXY);
    const __m128d edge = _mm_add_pd(lo, _mm_mul_pd(side, _mm_set_pd(size_.y, size_.x)));
    __m128d t = _mm_mul_pd(_mm_sub_pd(edge, origin), dd.invXY);
    const __m128d infinite = dd.infiniteXY;
    t = _mm_or_pd(_mm_and_pd(infinite, _mm_set1_pd(INFINITY)), _mm_andnot_pd(infinite, t));
    _mm_storeu_pd(tNext, t);
}
#endif

template <typename Visit>
bool MemberGrid::walkAlong(const SlabRay& slab, double tMin, double& tMax, Visit& visit) const {
    const Direction& d = slab.d;
    const Vec3 origin{slab.origin[0], slab.origin[1], slab.origin[2]};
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
    int cell[3];
    double tNext[3];
#if defined(__SSE2__)
    enterXY(slab, tEnter, cell, tNext);
    enterAxis(slab, tEnter, 2, cell, tNext);
#else
    for (int a = 0; a < 3; ++a)
        enterAxis(slab, tEnter, a, cell, tNext);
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
        cell[a] += d.step[a];
        if (cell[a] < 0 || cell[a] >= n_[a])
            return true;
        tNext[a] = (cellLo(a, cell[a] + d.ahead[a]) - origin[a]) * d.invDir[a];
    }
}

} // namespace OSTREL::detail
