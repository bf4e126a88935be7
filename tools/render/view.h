// The view presets and the world axis shown upwards: --view, --up, and the picture's aspect.
#pragma once

#include "displayutil.h"

#include <ostrel/vector.h>

#include <string>

namespace RenderTool {

// A unit world axis: "x", "y", "z", "-x", "-y" or "-z".
OSTREL::Vector3D axisVector(const std::string& axis);

// The viewing direction of a preset, with `up` the world's up axis. The front is seen from
// F = R x up, where R (the right-hand side of the front view) is +x, or +y when up is along x:
// with up z the front view looks along +y, with up y along -z. right looks along -R, left along
// +R, top along -up, bottom along +up, and iso from the front, right and top corner,
// along -(F + R + up).
OSTREL::Vector3D presetDirection(const std::string& view, const OSTREL::Vector3D& up);

// The roll, in degrees, that shows `up` upwards in the picture of a camera looking along
// `direction` (as the viewer's mapping lays out a camera of rotation 0). Looking down on up (a
// top view) the picture shows -F upwards, the back at the top; looking along up (a bottom view)
// it shows F upwards.
double rollForUp(const OSTREL::Vector3D& direction, const OSTREL::Vector3D& up);

// Widens the view rectangle along the picture's longer side, so that a picture of width x height
// pixels shows the rectangle's shorter side whole and undistorted.
void followAspect(Camera& camera, int width, int height);

} // namespace RenderTool
