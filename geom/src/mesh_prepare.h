// Preparing a loaded scene's meshes for ray queries: the step between loading and selecting.
#pragma once

#include "scene.h"

#include <string>

namespace OSTREL::detail {

// Computes mesh.closed and builds mesh.accel. Throws OSTREL::bad_alloc when memory runs out.
void prepareMesh(Mesh& mesh);

// prepareMesh() for every mesh object of a scene that passed every check of its load; `file`,
// quoted, names the database in an out-of-memory message.
void prepareMeshes(Scene& scene, const std::string& file);

} // namespace OSTREL::detail
