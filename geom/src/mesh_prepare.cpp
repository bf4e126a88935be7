// Preparing a loaded mesh for ray queries.
#include "mesh_accel.h"
#include "mesh_topology.h"
#include "scene.h"

#include <ostrel/bad_alloc.h>

#include <new>
#include <string>

namespace OSTREL::detail {

void prepareMesh(Mesh& mesh) {
    try {
        mesh.closed = isClosedMesh(mesh);
        mesh.accel = MeshAccel::build(mesh);
    } catch (const OSTREL::bad_alloc&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw OSTREL::bad_alloc("preparing a mesh of " + std::to_string(mesh.triangleCount()) +
                                " triangles for ray queries");
    }
}

} // namespace OSTREL::detail
