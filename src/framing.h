// Framing a bounding box with the camera: the viewer's Fit to Object and the renderer's --fit.
#pragma once

#include "displayutil.h"

#include <ostrel/vector.h>

#include <stdexcept>

namespace Framing {

// Why a box cannot be framed; callers word the message for their own users.
enum class Problem { Empty, Unbounded, Direction };

class FramingError : public std::runtime_error {
public:
    FramingError(Problem problem, const char* what) : std::runtime_error(what), problem_(problem) {}
    Problem problem() const { return problem_; }

private:
    Problem problem_;
};

// Relative margin around the framed box, on each side.
constexpr double margin = 0.05;

// Keeps the camera's direction and rotation and sets its position and size so that the box
// [lo, hi] fills the view with a small margin, in the aspect width : height. The view plane is
// put in front of the box, so every ray starts outside it. Throws FramingError for an empty or
// unbounded box, or a zero or non-finite direction; the camera is then left as it was.
void frameBox(Camera& camera, const OSTREL::Vector3D& lo, const OSTREL::Vector3D& hi, int width,
              int height);

} // namespace Framing
