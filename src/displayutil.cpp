#include "displayutil.h"

#include "raytrace.h"

#include <QPixmap>

#include <algorithm>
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

OSTREL::Vector3D scaledDirection(const double direction[3]) {
    const OSTREL::Vector3D stored(direction);
    if (!std::isfinite(stored.x) || !std::isfinite(stored.y) || !std::isfinite(stored.z))
        return stored;
    const double largest =
        std::max(std::fabs(stored.x), std::max(std::fabs(stored.y), std::fabs(stored.z)));
    if (largest == 0.0 || (largest >= 0x1p-500 && largest <= 0x1p500))
        return stored;
    // A power of two changes no digit, unless a component some 2^1021 times smaller than the
    // largest falls below the normal range: the largest component comes into [0.5, 1).
    int exponent = 0;
    std::frexp(largest, &exponent);
    return OSTREL::Vector3D(std::ldexp(stored.x, -exponent), std::ldexp(stored.y, -exponent),
                            std::ldexp(stored.z, -exponent));
}

namespace {

// A world axis with a sign: the axis index (0 for x, 1 for y, 2 for z) and +1 or -1.
struct SignedAxis {
    int axis;
    double sign;
};

// The frame of a camera looking along a world axis with a roll of whole quarter turns, whose
// right and up axes are signed world axes. These are the R and U that the polar steps of the
// mapping approximate.
struct AxisFrame {
    SignedAxis right;
    SignedAxis up;
};

bool axisFrame(const OSTREL::Vector3D& d, double rotation, AxisFrame& frame) {
    const double c[3] = {d.x, d.y, d.z};
    int along = -1;
    for (int k = 0; k < 3; ++k) {
        if (c[k] == 0.0)
            continue;
        if (along >= 0 || !std::isfinite(c[k]))
            return false;
        along = k;
    }
    // fmod is exact, and so is the quotient of a multiple of 90 by 90.
    if (along < 0 || std::fmod(rotation, 90.0) != 0.0)
        return false;
    const int quarters = static_cast<int>(std::fmod(rotation, 360.0) / 90.0);

    const bool positive = c[along] > 0;
    if (along == 0)
        frame = {{1, positive ? -1.0 : 1.0}, {2, 1.0}};
    else if (along == 1)
        frame = {{0, positive ? 1.0 : -1.0}, {2, 1.0}};
    else
        frame = {{0, 1.0}, {1, positive ? -1.0 : 1.0}};

    // Each quarter turn takes R to U and U to -R.
    for (int turn = (quarters + 4) % 4; turn > 0; --turn) {
        const SignedAxis right = frame.right;
        frame.right = frame.up;
        frame.up = {right.axis, -right.sign};
    }
    return true;
}

} // namespace

ViewMapping::ViewMapping(const Camera& camera)
    : position_{camera.position[0], camera.position[1], camera.position[2]}, size_{camera.size[0],
                                                                                   camera.size[1]},
      roll_(pi * camera.rotation / 180), axisAligned_(false), rightAxis_(0), upAxis_(0),
      rightSign_(0.0), upSign_(0.0), elevation_(0.0), turn_(0.0) {
    const OSTREL::Vector3D direction = scaledDirection(camera.direction);
    const double d[3] = {direction.x, direction.y, direction.z};
    AxisFrame frame;
    if (axisFrame(direction, camera.rotation, frame)) {
        axisAligned_ = true;
        rightAxis_ = frame.right.axis;
        rightSign_ = frame.right.sign;
        upAxis_ = frame.up.axis;
        upSign_ = frame.up.sign;
        return;
    }
    elevation_ = angle(mag(d[0], d[1]), d[2]);
    turn_ = angle(d[0], d[1]) - halfPi;
}

OSTREL::Vector3D ViewMapping::offAxis(double x, double y) const {
    // Rolled by the camera's rotation.
    const double a1 = angle(x, y);
    const double r1 = mag(x, y);
    const double theta = a1 + roll_;

    // Laid into the world XZ plane: width along X, height along Z.
    const double ax = r1 * std::cos(theta);
    const double ay = 0.0;
    const double az = r1 * std::sin(theta);

    // Tilted about X by the direction's elevation.
    const double a2 = angle(ay, az);
    const double r2 = mag(ay, az);
    const double bx = ax;
    const double by = r2 * std::cos(a2 + elevation_);
    const double bz = r2 * std::sin(a2 + elevation_);

    // Turned about Z so that the X axis becomes the view's right axis.
    const double a3 = angle(bx, by);
    const double r3 = mag(bx, by);
    const double cx = r3 * std::cos(a3 + turn_);
    const double cy = r3 * std::sin(a3 + turn_);
    const double cz = bz;

    return OSTREL::Vector3D(position_[0] + cx, position_[1] + cy, position_[2] + cz);
}

OSTREL::Vector3D mapTo3D(double u, double v, const Camera* camera) {
    return ViewMapping(*camera).at(u, v);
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
