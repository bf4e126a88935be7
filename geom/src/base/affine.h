// Affine transforms: a 3 x 3 linear part and a translation, p' = L p + t.
// Named destination-from-source, so worldFromParent * parentFromChild composes to worldFromChild.
#pragma once

#include "vec3.h"

#include <cmath>
#include <cstring>

namespace OSTREL::detail {

struct Affine {
    // Row-major 3 x 4: m[r][0..2] linear part, m[r][3] translation.
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

    static Affine identity() { return Affine{}; }
    // From the file's 16 numbers, row-major, last row 0 0 0 1 (not checked here).
    static Affine fromRowMajor16(const double v[16]) {
        Affine a;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                a.m[r][c] = v[4 * r + c];
        return a;
    }

    // Whether the map is the identity but for the signs of its translation's zeros (the inverse
    // of the identity has -0 there): then applyPointToIdentity() and identityAppliedToVector()
    // give what applyPoint() and applyVector() give, without the products.
    bool isIdentityUpToZeroSigns() const {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const double want = r == c ? 1.0 : 0.0;
                if (std::memcmp(&m[r][c], &want, sizeof want) != 0)
                    return false;
            }
            if (m[r][3] != 0.0)
                return false;
        }
        return true;
    }
    // A component is itself unless it is zero, when the sum of the zero terms is -0 only if every
    // term is -0: the point's three components' products and, for a point, the translation. The
    // products of the zeros of the matrix are zeros with the components' signs, and a sum of
    // zeros added to a component leaves any other value as it is.
    Vec3 applyPointToIdentity(Vec3 p) const {
        const double zeros = zeroWithSignOf(p.x) + zeroWithSignOf(p.y) + zeroWithSignOf(p.z);
        return {p.x + (zeros + m[0][3]), p.y + (zeros + m[1][3]), p.z + (zeros + m[2][3])};
    }
    static Vec3 identityAppliedToVector(Vec3 v) {
        const double zeros = zeroWithSignOf(v.x) + zeroWithSignOf(v.y) + zeroWithSignOf(v.z);
        return {v.x + zeros, v.y + zeros, v.z + zeros};
    }
    static double zeroWithSignOf(double v) { return std::copysign(0.0, v); }

    Vec3 applyPoint(Vec3 p) const {
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
    }
    Vec3 applyVector(Vec3 v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // Applies the transpose of the linear part: with the inverse transform, this maps a normal.
    Vec3 applyTransposed(Vec3 v) const {
        return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
                m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
    }

    double determinant() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    // Largest absolute entry of the linear part.
    double linearScale() const {
        double s = 0.0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                s = std::fmax(s, std::fabs(m[r][c]));
        return s;
    }
    // Singular as the file format defines it: |det| <= 1e-12 * s^3 (a test that a scale of the
    // whole matrix does not change, made on the matrix scaled so that s^3 cannot overflow).
    bool isSingular() const {
        Affine a = withLinearScaledBy(-scaleExponent());
        double s = a.linearScale();
        return !(std::fabs(a.determinant()) > 1e-12 * s * s * s);
    }

    // The inverse; only meaningful when !isSingular(). A linear part of extreme scale (a leaf under
    // several matrices that each scale by 1e100) is inverted as 2^e A with A of moderate scale,
    // so that the determinant, a product of three entries, neither overflows nor underflows.
    Affine inverse() const {
        int e = scaleExponent();
        Affine a = withLinearScaledBy(-e);
        double d = a.determinant();
        const auto& n = a.m;
        Affine r;
        r.m[0][0] = (n[1][1] * n[2][2] - n[1][2] * n[2][1]) / d;
        r.m[0][1] = (n[0][2] * n[2][1] - n[0][1] * n[2][2]) / d;
        r.m[0][2] = (n[0][1] * n[1][2] - n[0][2] * n[1][1]) / d;
        r.m[1][0] = (n[1][2] * n[2][0] - n[1][0] * n[2][2]) / d;
        r.m[1][1] = (n[0][0] * n[2][2] - n[0][2] * n[2][0]) / d;
        r.m[1][2] = (n[0][2] * n[1][0] - n[0][0] * n[1][2]) / d;
        r.m[2][0] = (n[1][0] * n[2][1] - n[1][1] * n[2][0]) / d;
        r.m[2][1] = (n[0][1] * n[2][0] - n[0][0] * n[2][1]) / d;
        r.m[2][2] = (n[0][0] * n[1][1] - n[0][1] * n[1][0]) / d;
        if (e != 0)
            r = r.withLinearScaledBy(-e);
        Vec3 t{m[0][3], m[1][3], m[2][3]};
        Vec3 it = r.applyVector(t);
        r.m[0][3] = -it.x;
        r.m[1][3] = -it.y;
        r.m[2][3] = -it.z;
        return r;
    }

private:
    // 0 for a linear part of moderate scale; otherwise the power of two that brings its largest
    // entry into [1, 2).
    int scaleExponent() const {
        double s = linearScale();
        if ((s >= 0x1p-200 && s <= 0x1p200) || s == 0.0 || !std::isfinite(s))
            return 0;
        return std::ilogb(s);
    }
    // The linear part times 2^k, which is exact; the translation unchanged.
    Affine withLinearScaledBy(int k) const {
        Affine a = *this;
        if (k != 0)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    a.m[r][c] = std::ldexp(m[r][c], k);
        return a;
    }
};

inline Affine operator*(const Affine& a, const Affine& b) {
    Affine r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = (j == 3) ? a.m[i][3] : 0.0;
            for (int k = 0; k < 3; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    }
    return r;
}

} // namespace OSTREL::detail
