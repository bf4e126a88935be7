#include "mesh_prepare.h"

#include "mesh_accel.h"
#include "mesh_topology.h"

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

void prepareMeshes(Scene& scene, const std::string& file) {
    for (const Object& o : scene.objects) {
        if (o.kind != Kind::Mesh)
            continue;
        Mesh& mesh = scene.meshes[o.mesh];
        try {
            prepareMesh(mesh);
        } catch (const std::bad_alloc&) {
            // Also OSTREL::bad_alloc: only here are the mesh and the file known.
            throw OSTREL::bad_alloc("preparing mesh '" + o.name + "' (" +
                                    std::to_string(mesh.triangleCount()) + " triangles) of " +
                                    file + " for ray queries");
        }
    }
}

} // namespace OSTREL::detail
