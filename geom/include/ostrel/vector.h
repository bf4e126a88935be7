// Plain vector and ray records of the geometry interface.
#pragma once

namespace OSTREL {

class Vector3D {
public:
    Vector3D() = default;
    explicit Vector3D(const double v[3]) : x(v[0]), y(v[1]), z(v[2]) {}
    Vector3D(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct Ray3D {
    Vector3D origin;
    Vector3D direction; // need not be of unit length
};

} // namespace OSTREL
