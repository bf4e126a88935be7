// The acceleration built for each mesh of one scene, held beside the scene by whoever prepared
// it: the scene itself stays the file's data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace OSTREL::detail {

class MeshAccel;

struct PreparedMeshes {
    // accel[i] serves Scene::meshes[i].
    std::vector<std::shared_ptr<const MeshAccel>> accel;

    // The acceleration of a mesh, or null when it was not prepared.
    const MeshAccel* find(std::uint32_t mesh) const {
        return mesh < accel.size() ? accel[mesh].get() : nullptr;
    }
};

} // namespace OSTREL::detail
