// The closed-mesh verdict on a mesh of the scene, computed once when it is prepared.
#pragma once

#include "scene.h"

#include <ostrel/checks.h>

namespace OSTREL::detail {

// OSTREL::isClosedMesh of the mesh's triangles: every directed edge once and its reverse once.
// Throws std::bad_alloc when memory runs out.
bool isClosedMesh(const Mesh& mesh);

} // namespace OSTREL::detail
