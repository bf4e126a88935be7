// Booleans on interval lists along one line.
#pragma once

#include "interval.h"
#include "scene.h"

#include <cstddef>

namespace OSTREL::detail {

// Combines the sorted, disjoint lists a and b into out (which must have room for na + nb
// intervals and may not overlap either input); returns the number written.
//
// Ownership and surfaces: a union interval belongs to the operand whose interval it starts with;
// the volume of an intersection or subtraction belongs to its left operand. Where a subtracted
// solid cuts the left operand, the new surface is the subtracted solid's, its normal turned to
// face out of the result. At equal t the left operand wins. Touching union intervals merge, and
// results between solids of positive length that are zero-length, or no longer than the rounding
// of t (flush faces of two parts), are dropped; a zero-length input (a crossing of an open mesh)
// is a surface and is kept where it survives.
std::size_t combine(CsgOp op, const Interval* a, std::size_t na, const Interval* b, std::size_t nb,
                    Interval* out);

// Whether the n intervals from `list` on are sorted with gaps between them: each entry at or
// before its exit, each exit before the next entry. A NaN distance fails every comparison, so a
// list holding one is never separated, and searches by distance may rely on a separated list.
inline bool separated(const Interval* list, std::size_t n) {
    if (n == 0)
        return true;
    if (!(list[0].tIn <= list[0].tOut))
        return false;
    for (std::size_t i = 1; i < n; ++i)
        if (!(list[i - 1].tOut < list[i].tIn && list[i].tIn <= list[i].tOut))
            return false;
    return true;
}

// How many of the first intervals of the separated list a end before the first interval of b
// begins: combine(Intersect) leaves nothing of them, so combining from a + that count gives the
// same list. Found by binary search; none when b is empty or its first interval is not ordered
// itself (an entry beyond its exit, or a NaN).
std::size_t leadingBefore(const Interval* a, std::size_t na, const Interval* b, std::size_t nb);

} // namespace OSTREL::detail
