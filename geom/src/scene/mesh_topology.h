// Topological and volume facts about a triangle mesh, computed once when it is prepared.
#pragma once

#include "scene.h"

#include <ostrel/checks.h>

namespace OSTREL::detail {

// OSTREL::isClosedMesh of the mesh's triangles: every directed edge once and its reverse once.
// Throws std::bad_alloc when memory runs out.
bool isClosedMesh(const Mesh& mesh);

// The signed volume the triangles enclose, positive when they wind counter-clockwise seen from
// outside. Meaningful for closed meshes only.
double signedVolume(const Mesh& mesh);

} // namespace OSTREL::detail
