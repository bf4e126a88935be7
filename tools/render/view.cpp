#include "view.h"

#include <cmath>

namespace RenderTool {

namespace {

OSTREL::Vector3D cross(const OSTREL::Vector3D& a, const OSTREL::Vector3D& b) {
    return OSTREL::Vector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

OSTREL::Vector3D scaled(const OSTREL::Vector3D& v, double s) {
    return OSTREL::Vector3D(v.x * s, v.y * s, v.z * s);
}

OSTREL::Vector3D sum(const OSTREL::Vector3D& a, const OSTREL::Vector3D& b) {
    return OSTREL::Vector3D(a.x + b.x, a.y + b.y, a.z + b.z);
}

// The right-hand side R of the front view and the side F it is seen from.
void frontFrame(const OSTREL::Vector3D& up, OSTREL::Vector3D& right, OSTREL::Vector3D& front) {
    right = up.x != 0.0 ? OSTREL::Vector3D(0, 1, 0) : OSTREL::Vector3D(1, 0, 0);
    front = cross(right, up);
}

} // namespace

OSTREL::Vector3D axisVector(const std::string& axis) {
    const double sign = !axis.empty() && axis[0] == '-' ? -1.0 : 1.0;
    const char name = axis.empty() ? 'z' : axis.back();
    return OSTREL::Vector3D(name == 'x' ? sign : 0.0, name == 'y' ? sign : 0.0,
                            name == 'z' ? sign : 0.0);
}

OSTREL::Vector3D presetDirection(const std::string& view, const OSTREL::Vector3D& up) {
    OSTREL::Vector3D right, front;
    frontFrame(up, right, front);
    if (view == "front")
        return scaled(front, -1);
    if (view == "back")
        return front;
    if (view == "right")
        return scaled(right, -1);
    if (view == "left")
        return right;
    if (view == "top")
        return scaled(up, -1);
    if (view == "bottom")
        return up;
    return scaled(sum(sum(front, right), up), -1); // iso
}

double rollForUp(const OSTREL::Vector3D& direction, const OSTREL::Vector3D& up) {
    const OSTREL::Vector3D forward = DisplayUtils::normalize(direction);
    const double along = DisplayUtils::dot(up, forward);
    OSTREL::Vector3D shown = sum(up, scaled(forward, -along));
    if (DisplayUtils::mag(shown) < 1e-9 * DisplayUtils::mag(up)) {
        OSTREL::Vector3D right, front;
        frontFrame(up, right, front);
        shown = along < 0 ? scaled(front, -1) : front;
    }
    // The view's right and up axes at rotation 0, as the viewer's mapping lays them out.
    Camera unit;
    for (int k = 0; k < 3; ++k) {
        unit.position[k] = 0.0;
        unit.direction[k] = k == 0 ? direction.x : (k == 1 ? direction.y : direction.z);
    }
    unit.rotation = 0.0;
    unit.size[0] = unit.size[1] = 2.0;
    const OSTREL::Vector3D right0 = DisplayUtils::mapTo3D(1.0, 0.5, &unit);
    const OSTREL::Vector3D up0 = DisplayUtils::mapTo3D(0.5, 1.0, &unit);
    // A roll of r shows -sin(r) right0 + cos(r) up0 at the top of the picture.
    const double roll =
        std::atan2(-DisplayUtils::dot(shown, right0), DisplayUtils::dot(shown, up0));
    const double degrees = roll * 180.0 / 3.141592653589793;
    // Whole degrees where they are meant (0, 90, 180) rather than their rounding.
    const double whole = std::round(degrees);
    return std::fabs(degrees - whole) < 1e-9 ? whole + 0.0 : degrees;
}

void followAspect(Camera& camera, int width, int height) {
    if (width > height)
        camera.size[0] = camera.size[1] * width / height;
    else if (height > width)
        camera.size[1] = camera.size[0] * height / width;
}

} // namespace RenderTool
