#include "displayutil.h"

#include "raytrace.h"

#include <QPixmap>

#include <cmath>
#include <iostream>

namespace {
const double pi = 3.141592653589793;
const double halfPi = 1.5707963267948966;
} // namespace

Camera::Camera()
    : rotation(0.0), position{100.0, 0.0, 0.0}, size{200.0, 200.0}, direction{-1.0, 0.0, 0.0} {}

namespace DisplayUtils {

double mag(const OSTREL::Vector3D& v) {
    return mag(v.x, v.y, v.z);
}

double mag(double x, double y, double z) {
    return std::sqrt((std::pow(x, 2) + std::pow(y, 2)) + std::pow(z, 2));
}

double mag(double x, double y) {
    return std::sqrt(std::pow(x, 2) + std::pow(y, 2));
}

double dot(const OSTREL::Vector3D& a, const OSTREL::Vector3D& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

OSTREL::Vector3D normalize(const OSTREL::Vector3D& v) {
    const double m = mag(v);
    if (m == 0.0)
        return OSTREL::Vector3D(0.0, 0.0, 0.0);
    return OSTREL::Vector3D(v.x / m, v.y / m, v.z / m);
}

OSTREL::Vector3D reverse(const OSTREL::Vector3D& v) {
    return OSTREL::Vector3D(-v.x, -v.y, -v.z);
}

double angleBetween(const OSTREL::Vector3D& a, const OSTREL::Vector3D& b) {
    return std::acos((dot(a, b) / mag(a)) / mag(b));
}

double angle(double a, double b) {
    // b >= 0 holds for both zeros and fails for NaN, which is what the mapping relies on.
    if (a == 0.0)
        return b >= 0 ? halfPi : -halfPi;
    const double t = std::atan(std::fabs(b) / std::fabs(a));
    if (a > 0)
        return b >= 0 ? t : -t;
    return b >= 0 ? pi - t : pi + t;
}

OSTREL::Vector3D mapTo3D(double u, double v, const Camera* camera) {
    const double* d = camera->direction;

    // Offset on the rectangle, rolled by the camera's rotation.
    const double x = (u - 0.5) * camera->size[0];
    const double y = (v - 0.5) * camera->size[1];
    const double a1 = angle(x, y);
    const double r1 = mag(x, y);
    const double theta = a1 + pi * camera->rotation / 180;

    // Laid into the world XZ plane: width along X, height along Z.
    const double ax = r1 * std::cos(theta);
    const double ay = 0.0;
    const double az = r1 * std::sin(theta);

    // Tilted about X by the direction's elevation.
    const double e = angle(mag(d[0], d[1]), d[2]);
    const double a2 = angle(ay, az);
    const double r2 = mag(ay, az);
    const double bx = ax;
    const double by = r2 * std::cos(a2 + e);
    const double bz = r2 * std::sin(a2 + e);

    // Turned about Z so that the X axis becomes the view's right axis.
    const double phi = angle(d[0], d[1]) - halfPi;
    const double a3 = angle(bx, by);
    const double r3 = mag(bx, by);
    const double cx = r3 * std::cos(a3 + phi);
    const double cy = r3 * std::sin(a3 + phi);
    const double cz = bz;

    const double* p = camera->position;
    return OSTREL::Vector3D(p[0] + cx, p[1] + cy, p[2] + cz);
}

QPixmap* rayTrace(OSTREL::ConstDatabase* database, char const* name, Camera const* camera,
                  int pixelsPerRay) {
    RenderSettings settings;
    settings.pixelsPerRay = pixelsPerRay;
    settings.shadingOut = &std::cout;
    QImage picture = renderImage(*database, name, *camera, settings);
    auto* pixmap = new QPixmap;
    pixmap->convertFromImage(picture);
    return pixmap;
}

} // namespace DisplayUtils
