// A selection prepared for queries: the selected objects flattened into a CSG program over leaf
// instances with world transforms, their bounds, and the acceleration structures over them.
#pragma once

#include "scene.h"

#include <ostrel/database.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace OSTREL::detail {

struct Bounds3 {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
};

class Selection {
public:
    // objects: indices into scene.objects, in selection order; the scene must outlive this.
    // Throws OSTREL::bad_alloc when memory runs out.
    Selection(const Scene& scene, const std::vector<std::uint32_t>& objects);
    ~Selection();
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    // The selection's box: exact per primitive, conservative for booleans; never NaN.
    Bounds3 bounds() const;

    // See ConstDatabase::ShootRay. Thread-safe.
    void shoot(const Ray3D& ray, ConstDatabase::HitCallback& callback, int flags) const;
    // See ConstDatabase::ShootParallelRays. Thread-safe.
    void shootParallel(const Vector3D* origins, std::size_t count, const Vector3D& direction,
                       ConstDatabase::ParallelHitCallback& callback, int flags) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace OSTREL::detail
