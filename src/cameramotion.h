// Moving the camera by hand: orbiting about a pivot, panning along the view plane, scaling the
// view size, and writing a camera value so that it reads back exactly.
#pragma once

#include "displayutil.h"

#include <ostrel/vector.h>

#include <QString>

namespace CameraMotion {

// The point where the camera's view axis (the line through its position along its direction)
// meets the plane through the centre of [lo, hi] that lies across the direction. A box that is
// empty or not finite puts that plane through the origin; a zero or non-finite direction gives
// the camera position.
OSTREL::Vector3D pivot(const Camera& camera, const OSTREL::Vector3D& lo,
                       const OSTREL::Vector3D& hi);

// Turns the camera about the pivot for a drag of (dx, dy) picture pixels (x to the right, y
// down) on a picture side pixels wide: a drag across the whole picture is half a turn. Sideways
// turns about the world z axis through the pivot, up and down about the view's right axis, with
// the drag first turned back by the camera's roll, so that the model follows the pointer. The
// elevation stops short of straight up and down, where the view's right axis would flip. The
// position keeps its distance to the pivot, the direction its length; rotation and size stay.
void orbit(Camera& camera, const OSTREL::Vector3D& pivot, double dx, double dy, int side);

// Moves the camera along its view plane so that the model follows a drag of (dx, dy) picture
// pixels on a picture side pixels wide; direction, rotation and size stay.
void pan(Camera& camera, double dx, double dy, int side);

// Scales the view size by 1.25 to the power -steps: positive steps (the wheel turned away from
// the user) show less, larger. A step is one notch of a usual wheel.
void zoom(Camera& camera, double steps);

// The shortest text that QString::toDouble reads back as exactly value.
QString exactText(double value);

} // namespace CameraMotion
