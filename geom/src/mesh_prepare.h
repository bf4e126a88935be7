// Preparing a loaded scene's meshes for ray queries: the step between loading and selecting.
#pragma once

#include "prepared_meshes.h"
#include "scene.h"

#include <memory>
#include <string>

namespace OSTREL::detail {

class MeshAccel;

// Computes mesh.closed and builds the mesh's acceleration. Throws OSTREL::bad_alloc when memory
// runs out.
std::shared_ptr<const MeshAccel> prepareMesh(Mesh& mesh);

// prepareMesh() for every mesh object of a scene that passed every check of its load; `file`,
// quoted, names the database in an out-of-memory message.
PreparedMeshes prepareMeshes(Scene& scene, const std::string& file);

} // namespace OSTREL::detail
