// Booleans on interval lists along one line.
#pragma once

#include "interval.h"
#include "scene.h"

#include <cmath>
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

// Whether no interval of the list of positive length is a sliver: thin enough that an
// intersection with a solid around it would drop it (see combine). Within a separated, thick
// list, an interval lying inside an interval of another solid is kept by their intersection as
// it is. The test is combine's own: for ends in order (neither a NaN) the larger magnitude is
// what fmax gives.
inline bool thick(const Interval* list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double lo = list[i].tIn, hi = list[i].tOut;
        if (!(lo < hi))
            continue;
        const double length = hi - lo, a = std::fabs(lo), b = std::fabs(hi);
        if (length < INFINITY && length <= 0x1p-44 * (a > b ? a : b))
            return false;
    }
    return true;
}

// How many of the first intervals of the separated list a end before the first interval of b
// begins: combine(Intersect) leaves nothing of them, so combining from a + that count gives the
// same list. Found by binary search; none when b is empty or its first interval is not ordered
// itself (an entry beyond its exit, or a NaN).
std::size_t leadingBefore(const Interval* a, std::size_t na, const Interval* b, std::size_t nb);

// combine(Intersect, a, na, b, nb, out) worked mostly in place, for a separated list a and a
// separated list b: the result is a[first, first + kept) followed by rest[0, count). The
// intervals of a that b's first interval holds are kept where they are, the two at its ends
// clipped in a; what b's later intervals keep goes to rest (room for na + nb intervals, apart
// from a and b). Those kept as they are must not be slivers: unless a is `knownThick` they are
// checked, and where one is, nothing is done and `done` is false. Costs a binary search for each
// of b's intervals, plus what its later intervals keep and the intervals of a between them (and
// the check). What it leaves is thick.
struct InPlaceIntersection {
    std::size_t first, kept, rest;
    bool done;
};
InPlaceIntersection intersectInPlace(Interval* a, std::size_t na, const Interval* b, std::size_t nb,
                                     Interval* rest, bool knownThick);

// combine(Subtract, ...) of the separated list b from the separated list held at
// buffer[lead, lead + na), in place: only the intervals of that list from the first that ends at
// or after b's first entry to the last that enters at or before b's last exit can change. They
// are found by binary search, cut into scratch (room for that range's length + nb, apart from the
// buffer) and spliced back, moving whichever side of them is shorter: the intervals before them
// into the `lead` free slots before the list, or the ones after them into the free slots after
// it (as many as b's intervals; b may lie there). Answers the list's new lead and length.
struct InPlaceCut {
    std::size_t lead, size;
};
InPlaceCut subtractInPlace(Interval* buffer, std::size_t lead, std::size_t na, const Interval* b,
                           std::size_t nb, Interval* scratch);

} // namespace OSTREL::detail
