// World boxes of primitives under affine maps, and how booleans combine them.
#pragma once

#include "affine.h"
#include "box.h"
#include "shapes.h"

namespace OSTREL::detail {

// The exact box of the canonical shape placed by worldFromShape. A half-space is unbounded
// except on an axis its world normal is parallel to.
Bounds3 shapeBounds(const Shape& shape, const Affine& worldFromShape);

// The box of `left op right`: the union's union, the intersection's intersection, and the left
// operand's box for a subtraction. An empty result is the canonical empty box.
Bounds3 combineBounds(CsgOp op, const Bounds3& left, const Bounds3& right);

} // namespace OSTREL::detail
