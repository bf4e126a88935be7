// A selection prepared for queries: the selected objects flattened into a CSG program over leaf
// instances with world transforms, their bounds, and the acceleration structures over them.
#pragma once

#include "box.h"
#include "prepared_meshes.h"
#include "scene.h"

#include <ostrel/database.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace OSTREL::detail {

// Members (after merging repeats) from which a group gets a member set.
constexpr std::size_t kMemberSetMinMembers = 9;

// The database compiles with the defaults; the tests compile member by member too, as the
// reference the member sets must agree with.
struct ProgramOptions {
    // Fewest members of a member set; SIZE_MAX makes none, and every member runs in turn.
    std::size_t memberSetMinMembers = kMemberSetMinMembers;
};

class Selection {
public:
    // objects: indices into scene.objects, in selection order; meshes: the acceleration of the
    // scene's meshes. Both must outlive this. Throws OSTREL::bad_alloc when memory runs out.
    Selection(const Scene& scene, const PreparedMeshes& meshes,
              const std::vector<std::uint32_t>& objects, const ProgramOptions& options = {});
    ~Selection();
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    // The selection's box: exact per primitive, conservative for booleans; never NaN.
    Bounds3 bounds() const;
    // Leaf instances prepared, a measure of the memory the selection holds.
    std::size_t leafCount() const;

    // See ConstDatabase::ShootRay. Thread-safe.
    void shoot(const Ray3D& ray, ConstDatabase::HitCallback& callback, int flags) const;
    // See ConstDatabase::ShootParallelRays. Thread-safe.
    void shootParallel(const Vector3D* origins, std::size_t count, const Vector3D& direction,
                       ConstDatabase::ParallelHitCallback& callback, int flags) const;

private:
    // The compiled program and the shot paths over it, whose working types (the machine, the
    // ray in the caller's terms) stay inside selection.cpp.
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace OSTREL::detail
