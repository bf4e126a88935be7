/*
 * Gives each mesh that an object refers to its closedness verdict and then its ray-query
 * structure, one mesh after another, and rewords running out of memory on the way up, so that the
 * message names the object and the file.
 */
#include "mesh_prepare.h"

#include "mesh_accel.h"
#include "mesh_topology.h"

#include <ostrel/bad_alloc.h>

#include <new>
#include <string>
#include <variant>

namespace OSTREL::detail {

std::shared_ptr<const MeshAccel> prepareMesh(Mesh& mesh) {
    try {
        // Must precede build(), which copies the flag: a later change would not reach the queries.
        mesh.closed = isClosedMesh(mesh);
        return MeshAccel::build(mesh);
    } catch (const OSTREL::bad_alloc&) {
        // Caught first, or the handler below would replace its message.
        throw;
    } catch (const std::bad_alloc&) {
        throw OSTREL::bad_alloc("preparing a mesh of " + std::to_string(mesh.triangleCount()) +
                                " triangles for ray queries");
    }
}

PreparedMeshes prepareMeshes(Scene& scene, const std::string& file) {
    PreparedMeshes prepared;
    try {
        // Sized like scene.meshes, so one MeshRef index serves both.
        prepared.accel.resize(scene.meshes.size());
    } catch (const std::bad_alloc&) {
        throw OSTREL::bad_alloc("preparing the meshes of " + file + " for ray queries");
    }
    for (const Object& o : scene.objects) {
        const auto* ref = std::get_if<MeshRef>(&o.shape);
        if (ref == nullptr)
            continue;
        Mesh& mesh = scene.meshes[ref->index];
        try {
            prepared.accel[ref->index] = prepareMesh(mesh);
        } catch (const std::bad_alloc&) {
            // Also OSTREL::bad_alloc: only here are the mesh and the file known.
            throw OSTREL::bad_alloc("preparing mesh '" + o.name + "' (" +
                                    std::to_string(mesh.triangleCount()) + " triangles) of " +
                                    file + " for ray queries");
        }
    }
    return prepared;
}

} // namespace OSTREL::detail
