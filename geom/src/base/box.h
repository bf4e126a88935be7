// Axis-aligned boxes in world space.
#pragma once

#include "vec3.h"

#include <cmath>

namespace OSTREL::detail {

// The default box is the canonical empty one.
struct Bounds3 {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
};

inline bool isEmpty(const Bounds3& b) {
    return !(b.lo.x <= b.hi.x && b.lo.y <= b.hi.y && b.lo.z <= b.hi.z);
}
inline bool isFiniteBox(const Bounds3& b) {
    return isFinite(b.lo) && isFinite(b.hi);
}

} // namespace OSTREL::detail
