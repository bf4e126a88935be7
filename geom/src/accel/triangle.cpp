// The exact fallback of the triangle test's edge functions.
#include "triangle.h"

#include <cfloat>
#include <cmath>

namespace OSTREL::detail {

namespace {

// s + err == a + b exactly (Knuth's two-sum).
inline double twoSum(double a, double b, double& err) {
    double s = a + b;
    double bv = s - a;
    err = (a - (s - bv)) + (b - bv);
    return s;
}

// a * d - b * c as the largest component of an exact expansion, which carries the sign of the
// exact value. Exact only while neither product nor its rounding error leaves double's range.
double expansionCrossDifference(double a, double d, double b, double c) {
    // Each product is split exactly into a rounded value and its error by a fused multiply-add,
    // and the four parts are summed into a non-overlapping expansion (Shewchuk's
    // grow-expansion).
    double p = a * d, q = b * c;
    double terms[4] = {std::fma(a, d, -p), -std::fma(b, c, -q), p, -q};
    double h[4];
    int n = 1;
    h[0] = terms[0];
    for (int k = 1; k < 4; ++k) {
        double sum = terms[k];
        for (int i = 0; i < n; ++i)
            sum = twoSum(sum, h[i], h[i]);
        h[n++] = sum;
    }
    for (int i = n - 1; i >= 0; --i)
        if (h[i] != 0.0)
            return h[i];
    return 0.0;
}

inline int signOfProduct(double x, double y) {
    return (x > 0.0) == (y > 0.0) ? 1 : -1;
}

// A value of the given sign near v, never 0 or infinite: what the callers need from a value
// whose sign is exact but whose magnitude the rounding lost.
inline double withSign(double v, int sign) {
    if (!(v != 0.0) || (v > 0.0) != (sign > 0))
        return sign > 0 ? DBL_TRUE_MIN : -DBL_TRUE_MIN;
    if (std::isinf(v))
        return sign > 0 ? DBL_MAX : -DBL_MAX;
    return v;
}

} // namespace

double exactCrossDifference(double a, double d, double b, double c) {
    bool pZero = a == 0.0 || d == 0.0, qZero = b == 0.0 || c == 0.0;
    if (pZero && qZero)
        return 0.0;
    double approx = a * d - b * c;
    if (qZero)
        return withSign(approx, signOfProduct(a, d));
    if (pZero)
        return withSign(approx, -signOfProduct(b, c));
    int sp = signOfProduct(a, d), sq = signOfProduct(b, c);
    if (sp != sq)
        return withSign(approx, sp);
    // Both products of one sign: compare their magnitudes on mantissas in [0.5, 1), which
    // neither underflow nor overflow, scaled by the difference of the exponents.
    int ea, ed, eb, ec;
    double ma = std::fabs(std::frexp(a, &ea)), md = std::fabs(std::frexp(d, &ed));
    double mb = std::fabs(std::frexp(b, &eb)), mc = std::fabs(std::frexp(c, &ec));
    int shift = (ea + ed) - (eb + ec);
    // Mantissa products lie in [0.25, 1): a shift of 3 or more decides alone.
    if (shift >= 3)
        return withSign(approx, sp);
    if (shift <= -3)
        return withSign(approx, -sp);
    double top = expansionCrossDifference(std::ldexp(ma, shift), md, mb, mc);
    if (top == 0.0)
        return 0.0;
    int sign = top > 0.0 ? sp : -sp;
    return withSign(sp * std::ldexp(top, eb + ec), sign);
}

} // namespace OSTREL::detail
