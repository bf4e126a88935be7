// Union, intersection and subtraction of interval lists by a merge along the line.
#include "csg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OSTREL::detail {

namespace {

// Whether the stretch [lo, hi] between the surfaces of two different solids is no more than
// their rounding apart: faces flush in exact arithmetic (two parts on a grid, each placed through
// its own matrices) come out some ulps of t apart, and an intersection or a subtraction would
// leave a sliver of that length, which a nearest hit reports as a surface no model has (the
// length grows as the line grazes the faces). Stretches within 256 ulps of the larger end are
// taken as empty; a solid that thin, seen from that far, is below what its placement resolves.
inline bool sliver(double lo, double hi) {
    double length = hi - lo; // infinite when an end is
    return length < INFINITY && length <= 0x1p-44 * std::fmax(std::fabs(lo), std::fabs(hi));
}

void takeExit(Interval& to, const Interval& from) {
    to.tOut = from.tOut;
    to.nOut = from.nOut;
    to.leafOut = from.leafOut;
}

std::size_t unite(const Interval* a, std::size_t na, const Interval* b, std::size_t nb,
                  Interval* out) {
    std::size_t i = 0, j = 0, n = 0;
    while (i < na || j < nb) {
        // Next by entry; on a tie the left operand's interval comes first and so owns the merge.
        bool fromA = j == nb || (i < na && a[i].tIn <= b[j].tIn);
        const Interval& next = fromA ? a[i++] : b[j++];
        if (n > 0 && next.tIn <= out[n - 1].tOut) {
            Interval& cur = out[n - 1];
            if (next.tOut > cur.tOut)
                takeExit(cur, next);
            continue;
        }
        out[n++] = next;
    }
    return n;
}

// What the intersection keeps of the interval x of its left operand and y of its right one, into
// r: answers whether it keeps anything.
inline bool meet(const Interval& x, const Interval& y, Interval& r) {
    double lo = x.tIn >= y.tIn ? x.tIn : y.tIn;
    double hi = x.tOut <= y.tOut ? x.tOut : y.tOut;
    bool solids = x.tIn < x.tOut && y.tIn < y.tOut;
    if (!(solids ? !sliver(lo, hi) : lo <= hi))
        return false;
    r = x;
    if (y.tIn > x.tIn) {
        r.tIn = y.tIn;
        r.nIn = y.nIn;
        r.leafIn = y.leafIn;
    }
    if (y.tOut < x.tOut)
        takeExit(r, y);
    return true;
}

std::size_t intersect(const Interval* a, std::size_t na, const Interval* b, std::size_t nb,
                      Interval* out) {
    std::size_t i = 0, j = 0, n = 0;
    while (i < na && j < nb) {
        const Interval& x = a[i];
        const Interval& y = b[j];
        if (meet(x, y, out[n]))
            ++n;
        if (x.tOut <= y.tOut)
            ++i;
        else
            ++j;
    }
    return n;
}

std::size_t subtract(const Interval* a, std::size_t na, const Interval* b, std::size_t nb,
                     Interval* out) {
    std::size_t j = 0, n = 0;
    for (std::size_t i = 0; i < na; ++i) {
        const Interval& x = a[i];
        while (j < nb && b[j].tOut < x.tIn)
            ++j;
        if (!(x.tIn < x.tOut)) {
            // A surface crossing survives unless it lies in the subtracted volume.
            bool removed = false;
            for (std::size_t k = j; k < nb && b[k].tIn <= x.tIn && !removed; ++k)
                removed = b[k].tIn < b[k].tOut && x.tIn <= b[k].tOut;
            if (!removed)
                out[n++] = x;
            continue;
        }
        Interval cur = x; // the piece of x not cut yet
        bool alive = true;
        for (std::size_t k = j; k < nb; ++k) {
            const Interval& y = b[k];
            if (!(y.tIn < y.tOut))
                continue; // an open surface removes no volume
            if (y.tIn >= cur.tOut)
                break; // beyond, or touching at the end only: x keeps its own exit
            if (y.tIn > cur.tIn && !sliver(cur.tIn, y.tIn)) {
                // The piece before y ends on y's entry surface, turned to face out of the result.
                Interval piece = cur;
                piece.tOut = y.tIn;
                piece.nOut = -y.nIn;
                piece.leafOut = y.leafIn;
                out[n++] = piece;
            }
            if (y.tOut >= cur.tOut || sliver(y.tOut, cur.tOut)) {
                alive = false;
                break;
            }
            if (y.tOut > cur.tIn) {
                // What remains starts on y's exit surface, turned likewise.
                cur.tIn = y.tOut;
                cur.nIn = -y.nOut;
                cur.leafIn = y.leafOut;
            }
        }
        if (alive)
            out[n++] = cur;
    }
    return n;
}

} // namespace

// An interval x of a that ends before y = b[0] enters meets nothing of b, b being sorted: the
// merge's bounds give lo = y.tIn > hi = x.tOut, which neither a solid nor a surface keeps, and
// as x.tOut < y.tIn <= y.tOut it moves on to a's next interval with y still to come.
std::size_t leadingBefore(const Interval* a, std::size_t na, const Interval* b, std::size_t nb) {
    if (nb == 0 || !(b[0].tIn <= b[0].tOut))
        return 0;
    const double from = b[0].tIn;
    return std::size_t(
        std::partition_point(a, a + na, [from](const Interval& x) { return x.tOut < from; }) - a);
}

// For separated lists the merge of intersect() meets every pair of intervals that overlap, in
// order of b and within that of a, and keeps nothing of a pair that does not (lo > hi is a
// sliver). The intervals of a overlapping b[0] are a run found by search; within it an interval
// after the first enters after b[0] does (its predecessor ends at or after that) and one before
// the last leaves before b[0] does, so meet() keeps it as it is unless it is a sliver, which a
// thick list holds none of. Those overlapping b[1] on start at or after the run's last: b is
// separated.
InPlaceIntersection intersectInPlace(Interval* a, std::size_t na, const Interval* b, std::size_t nb,
                                     Interval* rest, bool knownThick) {
    if (nb == 0)
        return {0, 0, 0, true};
    const Interval y = b[0];
    const std::size_t lo = std::size_t(
        std::partition_point(a, a + na, [&](const Interval& x) { return x.tOut < y.tIn; }) - a);
    const std::size_t hi = std::size_t(
        std::partition_point(a + lo, a + na, [&](const Interval& x) { return x.tIn <= y.tOut; }) -
        a);
    if (!knownThick && hi - lo > 2 && !thick(a + lo + 1, hi - lo - 2))
        return {0, 0, 0, false};
    std::size_t count = 0;
    if (nb > 1) {
        // Before the run's ends are clipped: its last interval may reach b[1] as well.
        const double from = b[1].tIn;
        const std::size_t next =
            std::size_t(std::partition_point(a + lo, a + na,
                                             [from](const Interval& x) { return x.tOut < from; }) -
                        a);
        count = combine(CsgOp::Intersect, a + next, na - next, b + 1, nb - 1, rest);
    }
    std::size_t first = lo, end = hi;
    if (lo < hi) {
        Interval r;
        const bool keepLast = meet(a[hi - 1], y, r);
        if (hi - 1 > lo) {
            Interval r0;
            if (meet(a[lo], y, r0))
                a[lo] = r0;
            else
                ++first;
        }
        if (keepLast)
            a[hi - 1] = r;
        else
            --end;
    }
    return {first, end - first, count, true};
}

InPlaceCut subtractInPlace(Interval* buffer, std::size_t lead, std::size_t na, const Interval* b,
                           std::size_t nb, Interval* scratch) {
    if (nb == 0 || na == 0)
        return {lead, na};
    Interval* a = buffer + lead;
    const double from = b[0].tIn, to = b[nb - 1].tOut;
    const std::size_t lo = std::size_t(
        std::partition_point(a, a + na, [from](const Interval& x) { return x.tOut < from; }) - a);
    const std::size_t hi = std::size_t(
        std::partition_point(a + lo, a + na, [to](const Interval& x) { return x.tIn <= to; }) - a);
    if (lo == hi)
        return {lead, na}; // b lies in a gap of the list
    const std::size_t was = hi - lo;
    const std::size_t n = combine(CsgOp::Subtract, a + lo, was, b, nb, scratch);
    const std::size_t tail = na - hi;
    const bool movePrefix = lo < tail;
    std::size_t at = lo; // where the cut range goes, from a
    if (n < was && movePrefix) {
        const std::size_t by = was - n;
        std::memmove(static_cast<void*>(a + by), a, lo * sizeof(Interval));
        a += by;
        lead += by;
    } else if (n < was) {
        std::memmove(static_cast<void*>(a + lo + n), a + hi, tail * sizeof(Interval));
    } else if (n > was && movePrefix && lead >= n - was) {
        const std::size_t by = n - was;
        std::memmove(static_cast<void*>(a - by), a, lo * sizeof(Interval));
        a -= by;
        lead -= by;
    } else if (n > was) {
        std::memmove(static_cast<void*>(a + lo + n), a + hi, tail * sizeof(Interval));
    }
    std::memcpy(static_cast<void*>(a + at), scratch, n * sizeof(Interval));
    return {lead, na - was + n};
}

std::size_t combine(CsgOp op, const Interval* a, std::size_t na, const Interval* b, std::size_t nb,
                    Interval* out) {
    switch (op) {
    case CsgOp::Union:
        return unite(a, na, b, nb, out);
    case CsgOp::Intersect:
        return intersect(a, na, b, nb, out);
    case CsgOp::Subtract:
        return subtract(a, na, b, nb, out);
    }
    return 0;
}

} // namespace OSTREL::detail
