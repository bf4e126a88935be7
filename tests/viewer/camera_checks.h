// Vectors and cameras for the viewer's mapping and motion tests: building, drawing at random,
// comparing bit for bit, printing.
#pragma once

#include "displayutil.h"

#include <QByteArray>

#include <cmath>
#include <random>

namespace camera_checks {

using V = OSTREL::Vector3D;

inline Camera makeCamera(const V& position, const V& direction, double rotation = 0,
                         double width = 200, double height = 200) {
    Camera c;
    c.position[0] = position.x;
    c.position[1] = position.y;
    c.position[2] = position.z;
    c.direction[0] = direction.x;
    c.direction[1] = direction.y;
    c.direction[2] = direction.z;
    c.rotation = rotation;
    c.size[0] = width;
    c.size[1] = height;
    return c;
}

// A camera anywhere, of any size and roll, its values drawn from `any` in a fixed order
// (position, direction, size, rotation) so that a seed gives the same cameras.
inline Camera randomCamera(std::mt19937& random, std::uniform_real_distribution<double>& any) {
    Camera c;
    for (double& p : c.position)
        p = 100 * any(random);
    for (double& d : c.direction)
        d = any(random);
    c.size[0] = 50 * any(random);
    c.size[1] = 50 * any(random);
    c.rotation = 120 * any(random);
    return c;
}

// Equal when both are NaN, or exactly equal with the same sign of zero.
inline bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

inline bool sameVector(const V& a, const V& b) {
    return sameDouble(a.x, b.x) && sameDouble(a.y, b.y) && sameDouble(a.z, b.z);
}

inline QByteArray show(const V& v) {
    return QByteArray("(") + QByteArray::number(v.x, 'g', 17) + ", " +
           QByteArray::number(v.y, 'g', 17) + ", " + QByteArray::number(v.z, 'g', 17) + ")";
}

} // namespace camera_checks
