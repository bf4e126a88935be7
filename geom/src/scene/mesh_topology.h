// Topological and volume facts about a triangle mesh, computed once when it is prepared.
#pragma once

#include "scene.h"

namespace OSTREL::detail {

// Whether every directed edge (a, b) of the triangles occurs exactly once and its reverse (b, a)
// exactly once: a closed, consistently wound surface. A triangle that repeats a vertex makes the
// mesh open. Throws std::bad_alloc when memory runs out.
bool isClosedMesh(const Mesh& mesh);

} // namespace OSTREL::detail
