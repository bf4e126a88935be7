// Union, intersection and subtraction of interval lists by a merge along the line.
#include "csg.h"

#include <algorithm>
#include <cmath>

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

std::size_t intersect(const Interval* a, std::size_t na, const Interval* b, std::size_t nb,
                      Interval* out) {
    std::size_t i = 0, j = 0, n = 0;
    while (i < na && j < nb) {
        const Interval& x = a[i];
        const Interval& y = b[j];
        double lo = x.tIn >= y.tIn ? x.tIn : y.tIn;
        double hi = x.tOut <= y.tOut ? x.tOut : y.tOut;
        bool solids = x.tIn < x.tOut && y.tIn < y.tOut;
        if (solids ? !sliver(lo, hi) : lo <= hi) {
            Interval r = x;
            if (y.tIn > x.tIn) {
                r.tIn = y.tIn;
                r.nIn = y.nIn;
                r.leafIn = y.leafIn;
            }
            if (y.tOut < x.tOut)
                takeExit(r, y);
            out[n++] = r;
        }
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
