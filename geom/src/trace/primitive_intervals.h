// The solvers of the most common primitives, the unit ball and the box, and an inline entry to
// the intervals of a primitive with few intervals that runs them in place: a member of a CSG
// group is often one of these, and a call with its dispatch on the kind costs as much as the
// solver.
#pragma once

#include "interval.h"
#include "shapes.h"

#include <cmath>
#include <new>
#include <utility>

namespace OSTREL::detail {

// Internal to each file that includes it, so that each inlines them as its own code.
namespace primitives {
namespace {

// Where a primitive's intervals go: a shot's list, or a fixed array for the kinds with few.
struct FixedOut {
    Interval* data;
    std::size_t size = 0;
    void push_back(const Interval& iv) { new (data + size++) Interval(iv); }
};

template <typename Out>
void push(Out& out, double tIn, Vec3 nIn, double tOut, Vec3 nOut, std::uint32_t leaf) {
    Interval iv;
    iv.tIn = tIn;
    iv.tOut = tOut;
    iv.nIn = nIn;
    iv.nOut = nOut;
    iv.leafIn = iv.leafOut = iv.owner = leaf;
    out.push_back(iv);
}

// The unit ball. The origin is first moved along the line to the point nearest the centre, so
// that the discriminant is a difference of well-scaled terms even for far-away origins.
template <typename Out>
[[gnu::always_inline]] inline void ballIntervals(Vec3 o, Vec3 d, std::uint32_t leaf, Out& out) {
    double a = dot(d, d);
    double t0 = -dot(o, d) / a;
    Vec3 p = o + t0 * d;
    double c = dot(p, p) - 1.0;
    if (c > 0.0)
        return;
    double h = std::sqrt(-c / a);
    if (!(h > 0.0))
        return;
    // Normals from p, near the ball, not from the origin, which may be far away.
    push(out, t0 - h, p - h * d, t0 + h, p + h * d, leaf);
}

template <typename Out>
void boxIntervals(const BoxShape& s, Vec3 o, Vec3 d, std::uint32_t leaf, Out& out) {
    double tIn = -INFINITY, tOut = INFINITY;
    int axisIn = -1, axisOut = -1;
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0.0) {
            // Along the slab: inside for the whole line when within it, face planes included.
            // A coordinate that is no number is within no slab.
            if (!(o[a] >= s.lo[a] && o[a] <= s.hi[a]))
                return;
            continue;
        }
        double t1 = (s.lo[a] - o[a]) / d[a];
        double t2 = (s.hi[a] - o[a]) / d[a];
        if (!(t1 <= t2)) {
            if (!(t1 > t2))
                return; // no number (a placement that overflowed): no line to meet the box
            std::swap(t1, t2);
        }
        if (t1 > tIn) {
            tIn = t1;
            axisIn = a;
        }
        if (t2 < tOut) {
            tOut = t2;
            axisOut = a;
        }
    }
    if (!(tIn < tOut))
        return; // missed, or only touched an edge or corner
    Vec3 nIn, nOut;
    nIn[axisIn] = d[axisIn] > 0.0 ? -1.0 : 1.0;
    nOut[axisOut] = d[axisOut] > 0.0 ? 1.0 : -1.0;
    push(out, tIn, nIn, tOut, nOut, leaf);
}

} // namespace
} // namespace primitives

// As fewShapeIntervals, with the ball and the box solved in place; `scaled` false when dir is
// known to need no scaling (directionExponent gives 0).
inline std::size_t fewShapeIntervalsInline(const Shape& shape, Vec3 origin, Vec3 dir,
                                           std::uint32_t leaf, Interval* out, bool scaled) {
    if (shape.kind != Kind::Sphere && shape.kind != Kind::Ellipsoid && shape.kind != Kind::Box)
        return fewShapeIntervals(shape, origin, dir, leaf, out);
    int k = scaled ? directionExponent(dir) : 0;
    dir = scaledBy(dir, k);
    primitives::FixedOut fixed{out};
    if (shape.kind == Kind::Box)
        primitives::boxIntervals(shape.box, origin, dir, leaf, fixed);
    else
        primitives::ballIntervals(origin, dir, leaf, fixed);
    unscaleDistances(out, out + fixed.size, k);
    return fixed.size;
}

} // namespace OSTREL::detail
