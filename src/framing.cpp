/*
 * Fits a camera to a box by projecting the eight corners onto the view's right, up and forward
 * axes. The spans along right and up become the view size, and the smallest depth along forward
 * decides how far back the camera stands. All checks that can throw come before the first write to
 * the camera.
 */
#include "framing.h"

#include <algorithm>
#include <cmath>

namespace Framing {

namespace {

double dot(const OSTREL::Vector3D& a, const OSTREL::Vector3D& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

void frameBox(Camera& camera, const OSTREL::Vector3D& lo, const OSTREL::Vector3D& hi, int width,
              int height) {
    const double corners[2][3] = {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}};
    for (int k = 0; k < 3; ++k) {
        // An empty box may have infinite bounds with lo above hi, so the order is tested before
        // the box is called unbounded. A NaN compares false and ends up as unbounded.
        if (!std::isfinite(corners[0][k]) || !std::isfinite(corners[1][k])) {
            if (corners[0][k] > corners[1][k])
                throw FramingError(Problem::Empty, "the object is empty");
            throw FramingError(Problem::Unbounded, "the object's bounding box is unbounded");
        }
        if (corners[0][k] > corners[1][k])
            throw FramingError(Problem::Empty, "the object is empty");
    }
    const OSTREL::Vector3D direction(camera.direction);
    const double length = DisplayUtils::mag(direction);
    if (!(length > 0.0) || !std::isfinite(length))
        throw FramingError(Problem::Direction, "the camera direction is zero or not finite");
    const OSTREL::Vector3D forward(direction.x / length, direction.y / length,
                                   direction.z / length);

    // The view's own right and up axes, with the roll, as the viewer's mapping lays them out.
    Camera unit = camera;
    // With the camera at the origin and a size of 2, the screen point (1.0, 0.5) lies (1.0 - 0.5)
    // * 2 = 1 along the right axis, so the mapped points are themselves unit axes.
    unit.position[0] = unit.position[1] = unit.position[2] = 0.0;
    unit.size[0] = unit.size[1] = 2.0;
    const OSTREL::Vector3D right = DisplayUtils::mapTo3D(1.0, 0.5, &unit);
    const OSTREL::Vector3D up = DisplayUtils::mapTo3D(0.5, 1.0, &unit);

    double minR = INFINITY, maxR = -INFINITY, minU = INFINITY, maxU = -INFINITY;
    double minD = INFINITY, maxD = -INFINITY;
    for (int c = 0; c < 8; ++c) {
        // The three bits of c pick lo or hi for x, y and z: c = 5 (binary 101) is hi.x, lo.y,
        // hi.z.
        const OSTREL::Vector3D p(corners[c & 1][0], corners[(c >> 1) & 1][1],
                                 corners[(c >> 2) & 1][2]);
        const double r = dot(p, right), u = dot(p, up), d = dot(p, forward);
        minR = std::min(minR, r);
        maxR = std::max(maxR, r);
        minU = std::min(minU, u);
        maxU = std::max(maxU, u);
        minD = std::min(minD, d);
        maxD = std::max(maxD, d);
    }

    double w = (maxR - minR) * (1.0 + 2.0 * margin);
    double h = (maxU - minU) * (1.0 + 2.0 * margin);
    // A box seen edge-on has no extent along one axis; fall back to the other, or to 1.
    const double biggest = std::max({w, h, maxD - minD});
    const double floor = biggest > 0.0 ? biggest * 1e-6 : 1.0;
    w = std::max(w, floor);
    h = std::max(h, floor);
    // Only the side that is too short grows, so the box stays inside: w = h = 11 at an aspect of 2
    // gives 22 x 11.
    const double aspect = static_cast<double>(width) / height;
    if (w / h < aspect)
        w = h * aspect;
    else
        h = w / aspect;

    const double centreR = 0.5 * (minR + maxR);
    const double centreU = 0.5 * (minU + maxU);
    // For a cube of side 20 about the origin seen along an axis in a square view, w is 22 and the
    // plane lies at -10 - 0.05 * 22 = -11.1.
    const double standOff = minD - margin * std::max({w, h, maxD - minD});
    for (int k = 0; k < 3; ++k) {
        const double r = k == 0 ? right.x : (k == 1 ? right.y : right.z);
        const double u = k == 0 ? up.x : (k == 1 ? up.y : up.z);
        const double f = k == 0 ? forward.x : (k == 1 ? forward.y : forward.z);
        camera.position[k] = centreR * r + centreU * u + standOff * f;
    }
    camera.size[0] = w;
    camera.size[1] = h;
}

} // namespace Framing
