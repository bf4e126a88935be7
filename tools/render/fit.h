// Framing a bounding box with the camera: --fit.
#pragma once

#include "displayutil.h"

#include <ostrel/vector.h>

#include <stdexcept>

namespace RenderTool {

class FitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Relative margin around the framed box, on each side.
constexpr double fitMargin = 0.05;

// Keeps the camera's direction and rotation and sets its position and size so that the box
// [lo, hi] fills the view with a small margin, in the aspect width : height. The view plane is
// put in front of the box, so every ray starts outside it. Throws FitError for an empty or
// unbounded box, or a zero direction.
void fitCamera(Camera& camera, const OSTREL::Vector3D& lo, const OSTREL::Vector3D& hi, int width,
               int height);

} // namespace RenderTool
