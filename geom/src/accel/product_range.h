// The values r for which a rounded product r * scale lies in a range, as one range of r: a test
// made for every ray on r and its product, turned into two comparisons on r alone once the scale
// is known.
#pragma once

#include <cstdint>
#include <cstring>

namespace OSTREL::detail {

// [lo, hi): the r with rLo <= r < rHi and pLo <= r * scale < pHi (the product rounded as the
// machine rounds it), for 0 < rLo <= rHi finite and a scale that is not negative (infinite or
// NaN allowed). A NaN r lies outside, as it fails the direct test. lo == hi when no r passes.
//
// Rounding to nearest is monotone, so for r >= 0 and such a scale the product never decreases
// as r grows (0 * inf, the only NaN a non-negative scale can make there, needs r = 0 or an
// infinite r, both outside [rLo, rHi)). Each bound of the product therefore splits [rLo, rHi)
// at one point, found by a binary search on the bit patterns, whose order for non-negative
// doubles is that of their values.
struct ProductRange {
    double lo, hi;

    ProductRange(double scale, double rLo, double rHi, double pLo, double pHi)
        : lo(firstAtLeast(scale, rLo, rHi, pLo)), hi(firstAtLeast(scale, rLo, rHi, pHi)) {
        if (hi < lo)
            hi = lo;
    }

    bool contains(double r) const { return r >= lo && r < hi; }

private:
    static std::uint64_t bitsOf(double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    static double fromBits(std::uint64_t b) {
        double v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
    // The smallest r in [rLo, rHi) with r * scale >= p, or rHi when there is none.
    static double firstAtLeast(double scale, double rLo, double rHi, double p) {
        std::uint64_t lo = bitsOf(rLo), hi = bitsOf(rHi); // the answer lies in [lo, hi]
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            // volatile: the product is the one a ray's test rounds, not one the compiler folds
            // or keeps wider.
            volatile double product = fromBits(mid) * scale;
            if (product >= p)
                hi = mid;
            else
                lo = mid + 1;
        }
        return fromBits(lo);
    }
};

} // namespace OSTREL::detail
