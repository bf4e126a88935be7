/*
 * Prints doubles, points, boxes, colours and matrices as short text, with every double going
 * through formatNumber so that one rounding rule holds throughout. matrixShortForm is the involved
 * part: it splits the 3 x 3 block into column lengths (the scale) and unit columns (the rotation),
 * lets axisAngle read the rotation, and puts the translation in front. When the columns are not at
 * right angles, or one has no length, it prints the three rows instead.
 */
#include "text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ostrelg {

namespace {

// Rotation and scale factors are compared with this tolerance: matrices written by hand carry
// rounded cosines such as 0.7071068.
constexpr double relativeTolerance = 1e-6;

std::string joinNumbers(const double* v, int n, const char* separator = ",") {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            out += separator;
        out += formatNumber(v[i]);
    }
    return out;
}

// Axis and angle (degrees) of the rotation R (row-major 3 x 3, orthonormal, det +1).
void axisAngle(const double r[3][3], double axis[3], double& degrees) {
    // Rounding can push the cosine just past 1 or -1, where acos gives NaN, hence the clamp. A
    // quarter turn about z has trace 1, so c = 0 and the angle is 90 degrees.
    double c = std::clamp((r[0][0] + r[1][1] + r[2][2] - 1.0) / 2.0, -1.0, 1.0);
    double angle = std::acos(c);
    // The skew part is 2 sin(angle) times the axis: (0, 0, 2) for that quarter turn, which
    // normalises to (0, 0, 1).
    double a[3] = {r[2][1] - r[1][2], r[0][2] - r[2][0], r[1][0] - r[0][1]};
    double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (len > 1e-6) {
        for (int i = 0; i < 3; ++i)
            axis[i] = a[i] / len;
    } else {
        // Near 180 degrees the skew part vanishes; the axis comes from R + I = 2 a a^T.
        int k = 0;
        // The largest diagonal entry marks the largest axis component. Its square is at least 1/3,
        // so the division by ak stays well away from zero.
        for (int i = 1; i < 3; ++i)
            if (r[i][i] > r[k][k])
                k = i;
        double ak = std::sqrt(std::max(0.0, (r[k][k] + 1.0) / 2.0));
        for (int i = 0; i < 3; ++i)
            axis[i] = i == k ? ak : (r[k][i] + r[i][k]) / (4.0 * ak);
    }
    degrees = angle * 180.0 / M_PI;
}

} // namespace

std::string formatNumber(double value) {
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    if (std::isnan(value))
        return "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    std::string out = text;
    if (out == "-0")
        out = "0";
    return out;
}

std::string formatPoint(const OSTREL::Vector3D& p) {
    double v[3] = {p.x, p.y, p.z};
    return "(" + joinNumbers(v, 3, ", ") + ")";
}

std::string formatBox(const OSTREL::Vector3D& minima, const OSTREL::Vector3D& maxima) {
    if (minima.x > maxima.x || minima.y > maxima.y || minima.z > maxima.z)
        return "empty";
    return formatPoint(minima) + " .. " + formatPoint(maxima);
}

std::string formatColor(const unsigned char rgb[3]) {
    char text[8];
    // Seven characters and the terminating null fill the 8 bytes exactly.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

std::string matrixShortForm(const double m[16]) {
    double l[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            l[r][c] = m[4 * r + c];
    double t[3] = {m[3], m[7], m[11]};
    auto near = [](double a, double b) { return std::fabs(a - b) <= relativeTolerance; };

    // Column lengths are the scale factors when the columns are orthogonal: L = R * S.
    double s[3];
    for (int c = 0; c < 3; ++c)
        s[c] = std::sqrt(l[0][c] * l[0][c] + l[1][c] * l[1][c] + l[2][c] * l[2][c]);
    // The lengths become divisors below, so a zero column has to take the matrix form.
    bool orthogonal = s[0] > 0 && s[1] > 0 && s[2] > 0;
    for (int a = 0; a < 3 && orthogonal; ++a)
        for (int b = a + 1; b < 3; ++b) {
            double dot = l[0][a] * l[0][b] + l[1][a] * l[1][b] + l[2][a] * l[2][b];
            // Scaling by both lengths makes this a bound on the cosine between the columns,
            // whatever their size.
            if (std::fabs(dot) > relativeTolerance * s[a] * s[b])
                orthogonal = false;
        }

    std::string linear;
    if (orthogonal) {
        double r[3][3];
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c)
                r[i][c] = l[i][c] / s[c];
        double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
        // axisAngle needs det +1. For example diag(1, 1, -1) has det -1, becomes s = (-1, 1, 1)
        // with r = diag(-1, 1, -1), and prints as "rotate(180,0,1,0) scale(-1,1,1)".
        if (det < 0) {
            // A mirror: fold it into the scale of the first axis.
            s[0] = -s[0];
            for (int i = 0; i < 3; ++i)
                r[i][0] = -r[i][0];
        }
        bool noRotation = near(r[0][0], 1) && near(r[1][1], 1) && near(r[2][2], 1);
        bool noScale = near(s[0], 1) && near(s[1], 1) && near(s[2], 1);
        if (!noRotation) {
            double axis[3], degrees;
            axisAngle(r, axis, degrees);
            linear = "rotate(" + formatNumber(degrees) + "," + joinNumbers(axis, 3) + ")";
        }
        if (!noScale) {
            if (!linear.empty())
                linear += " ";
            linear += "scale(" + joinNumbers(s, 3) + ")";
        }
    } else {
        return "matrix(" + joinNumbers(m, 4) + ", " + joinNumbers(m + 4, 4) + ", " +
               joinNumbers(m + 8, 4) + ")";
    }

    std::string out;
    // Compared exactly, without the tolerance, so even a tiny offset is printed.
    if (t[0] != 0 || t[1] != 0 || t[2] != 0)
        out = "translate(" + joinNumbers(t, 3) + ")";
    if (!linear.empty())
        out += (out.empty() ? "" : " ") + linear;
    return out.empty() ? "identity" : out;
}

} // namespace ostrelg
