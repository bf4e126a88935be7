// The CSG grid workload as a scene for the ray-tracing peer: the same drilled spheres in one
// union, seen through an orthographic camera along +z from z = -10 over [0, N]^2, lit by one
// shadowless light.
#pragma once

#include "csg_scenes.h"

#include <string>

namespace ostrel_bench {

// Background black, every hit at least at ambient level, so a pixel that is not black is a hit.
std::string povCsgGridScene(int gridSize);

// A scene of one solid minus all its other parts (the drilled plate) as one difference, seen as
// its ray grid sees it. Throws std::invalid_argument for a scene of another form.
std::string povCsgScene(const CsgScene& scene);

} // namespace ostrel_bench
