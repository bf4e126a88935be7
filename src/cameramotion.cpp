#include "cameramotion.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace CameraMotion {

namespace {

constexpr double pi = 3.141592653589793;
// Elevation limit of an orbit, short of the vertical where the right axis is undefined.
constexpr double maxElevation = pi / 2 - 1e-3;

using OSTREL::Vector3D;

Vector3D add(const Vector3D& a, const Vector3D& b) {
    return Vector3D(a.x + b.x, a.y + b.y, a.z + b.z);
}
Vector3D sub(const Vector3D& a, const Vector3D& b) {
    return Vector3D(a.x - b.x, a.y - b.y, a.z - b.z);
}
Vector3D scale(const Vector3D& a, double s) {
    return Vector3D(a.x * s, a.y * s, a.z * s);
}
Vector3D cross(const Vector3D& a, const Vector3D& b) {
    return Vector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Rodrigues' formula: v turned by angle about the unit axis k.
Vector3D rotate(const Vector3D& v, const Vector3D& k, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return add(add(scale(v, c), scale(cross(k, v), s)),
               scale(k, DisplayUtils::dot(k, v) * (1 - c)));
}

Vector3D position(const Camera& camera) {
    return Vector3D(camera.position[0], camera.position[1], camera.position[2]);
}
Vector3D direction(const Camera& camera) {
    return Vector3D(camera.direction[0], camera.direction[1], camera.direction[2]);
}
void setPosition(Camera& camera, const Vector3D& p) {
    camera.position[0] = p.x;
    camera.position[1] = p.y;
    camera.position[2] = p.z;
}
void setDirection(Camera& camera, const Vector3D& d) {
    camera.direction[0] = d.x;
    camera.direction[1] = d.y;
    camera.direction[2] = d.z;
}

bool finite(const Vector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

Vector3D pivot(const Camera& camera, const Vector3D& lo, const Vector3D& hi) {
    const Vector3D p = position(camera);
    const Vector3D d = DisplayUtils::normalize(direction(camera));
    if (!finite(d) || DisplayUtils::mag(d) == 0.0)
        return p;
    Vector3D centre(0, 0, 0);
    if (finite(lo) && finite(hi) && lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)
        centre = Vector3D(0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), 0.5 * (lo.z + hi.z));
    return add(p, scale(d, DisplayUtils::dot(sub(centre, p), d)));
}

void orbit(Camera& camera, const Vector3D& pivot, double dx, double dy, int side) {
    const Vector3D d = direction(camera);
    const double length = DisplayUtils::mag(d);
    if (!(length > 0.0) || !std::isfinite(length) || side <= 0)
        return;
    // The drag in the view's frame before its roll.
    const double roll = camera.rotation * pi / 180;
    const double across = dx * std::cos(roll) + dy * std::sin(roll);
    const double down = dy * std::cos(roll) - dx * std::sin(roll);
    const double perPixel = pi / side;

    // Up and down: about the right axis, within the elevation limits.
    const double elevation = std::asin(std::max(-1.0, std::min(1.0, d.z / length)));
    // A camera typed in beyond the limits may only turn back towards them.
    const double highest = std::max(0.0, maxElevation - elevation);
    const double lowest = std::min(0.0, -maxElevation - elevation);
    const double tilt = std::max(lowest, std::min(highest, -down * perPixel));
    Camera unit = camera;
    unit.rotation = 0;
    unit.position[0] = unit.position[1] = unit.position[2] = 0;
    unit.size[0] = unit.size[1] = 2;
    const Vector3D right = DisplayUtils::mapTo3D(1.0, 0.5, &unit);

    Vector3D offset = sub(position(camera), pivot);
    Vector3D turned = rotate(d, right, tilt);
    offset = rotate(offset, right, tilt);
    // Sideways: about the world z axis.
    const Vector3D z(0, 0, 1);
    const double yaw = -across * perPixel;
    turned = rotate(turned, z, yaw);
    offset = rotate(offset, z, yaw);
    setDirection(camera, turned);
    setPosition(camera, add(pivot, offset));
}

void pan(Camera& camera, double dx, double dy, int side) {
    if (side <= 0)
        return;
    // The world point under the pointer's new place must be the one under its old place.
    const Vector3D p = position(camera);
    const Vector3D moved = DisplayUtils::mapTo3D(0.5 + dx / side, 0.5 - dy / side, &camera);
    setPosition(camera, sub(p, sub(moved, p)));
}

void zoom(Camera& camera, double steps) {
    const double factor = std::pow(1.25, -steps);
    camera.size[0] *= factor;
    camera.size[1] *= factor;
}

QString exactText(double value) {
    // The shortest decimal form that converts back to the same double, the exponent form when
    // that is shorter; both are what QString::toDouble reads.
    char text[64];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, static_cast<int>(result.ptr - text));
}

} // namespace CameraMotion
