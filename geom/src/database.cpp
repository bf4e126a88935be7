// ConstDatabase: owns the loaded scene and the prepared selection.
#include <ostrel/database.h>

#include "load_text.h"
#include "loader.h"
#include "mesh_prepare.h"
#include "scene.h"
#include "selection.h"
#include "selection_cache.h"

#include <cmath>
#include <exception>
#include <new>
#include <variant>

namespace OSTREL {

using detail::Scene;

// The iterator shares ownership of the scene, so its names stay valid even after the database
// loads another file.
ConstDatabase::TopObjectIterator::TopObjectIterator(std::shared_ptr<const Scene> scene,
                                                    std::size_t index)
    : scene_(std::move(scene)), index_(index) {}

ConstDatabase::TopObjectIterator::~TopObjectIterator() = default;

// False for an iterator without a scene as well as for one past the last top-level object.
bool ConstDatabase::TopObjectIterator::Good() const {
    return scene_ && index_ < scene_->topLevel.size();
}

const char* ConstDatabase::TopObjectIterator::Name() const {
    if (!Good())
        return nullptr;
    return scene_->objects[scene_->topLevel[index_]].name.c_str();
}

// Advancing past the end does nothing, so index_ stops at the number of top-level objects.
ConstDatabase::TopObjectIterator& ConstDatabase::TopObjectIterator::operator++() {
    if (Good())
        ++index_;
    return *this;
}

ConstDatabase::Hit::~Hit() = default;
ConstDatabase::HitCallback::~HitCallback() = default;

// LoadFile and Select use prepared_ without a check, so it must exist from construction on.
ConstDatabase::ConstDatabase() : prepared_(std::make_unique<detail::SelectionCache>()) {}
ConstDatabase::~ConstDatabase() = default;

bool ConstDatabase::LoadFile(const char* path) {
    return LoadFile(path, path);
}

// Returns false with the reason in lastError_, except when memory runs out, which is thrown. A
// null shownName falls back to path, and messages then use that.
bool ConstDatabase::LoadFile(const char* path, const char* shownName) {
    if (shownName == nullptr)
        shownName = path;
    // Drop the old content first: a failed load leaves an empty handle.
    selection_.reset();
    selected_.clear();
    // Cached selections are keyed by object indices, which mean nothing in another scene, so they
    // go together with the old content.
    prepared_->clear();
    meshes_.reset();
    scene_.reset();
    lastError_.clear();
    if (path == nullptr) {
        lastError_ = "no file name given";
        return false;
    }
    // Scene and meshes are built in locals and stored only when both are complete, so a failure in
    // prepareMeshes does not leave a scene without its meshes.
    try {
        std::unique_ptr<detail::Scene> scene = detail::loadScene(path, shownName);
        auto meshes = std::make_unique<const detail::PreparedMeshes>(
            detail::prepareMeshes(*scene, detail::quote(shownName)));
        scene_ = std::move(scene);
        meshes_ = std::move(meshes);
        return true;
    } catch (const OSTREL::bad_alloc&) {
        // Passed on unchanged, since it already carries its own message; the handlers below would
        // replace it.
        throw;
    } catch (const detail::LoadError& e) {
        lastError_ = e.what();
    } catch (const std::bad_alloc&) {
        throw OSTREL::bad_alloc(std::string("loading '") + shownName + "'");
    } catch (const std::exception& e) {
        lastError_ = std::string("'") + shownName + "': " + e.what();
    } catch (...) {
        lastError_ = std::string("'") + shownName + "': unexpected failure while loading";
    }
    return false;
}

const char* ConstDatabase::Title() const {
    return scene_ && scene_->hasTitle ? scene_->title.c_str() : nullptr;
}

const char* ConstDatabase::Units() const {
    return scene_ && scene_->hasUnits ? scene_->units.c_str() : nullptr;
}

// With nothing loaded the iterator gets a null scene, and Good() is false at once.
ConstDatabase::TopObjectIterator ConstDatabase::FirstTopObject() const {
    return TopObjectIterator(scene_, 0);
}

void ConstDatabase::UnSelectAll() {
    selection_.reset();
    selected_.clear();
}

// Adds one object to the selection. An unknown name, a null name or a missing scene leaves the
// selection as it was, without an error.
void ConstDatabase::Select(const char* name) {
    if (!scene_ || name == nullptr)
        return;
    auto it = scene_->byName.find(name);
    if (it == scene_->byName.end())
        return;
    try {
        // Works on a copy, so that a failed preparation leaves the current selection intact. With
        // {4} selected, choosing object 7 looks up and prepares {4, 7}.
        std::vector<std::uint32_t> objects = selected_;
        objects.push_back(it->second);
        std::shared_ptr<const detail::Selection> prepared = prepared_->find(objects);
        if (!prepared) {
            try {
                prepared = std::make_shared<detail::Selection>(*scene_, *meshes_, objects);
            } catch (const std::bad_alloc&) {
                // What the cache holds may be the memory missing: try once more without it.
                prepared_->clear();
                prepared = std::make_shared<detail::Selection>(*scene_, *meshes_, objects);
            }
            prepared_->keep(objects, prepared);
        }
        // The step that can throw comes first: if push_back fails, both selected_ and selection_
        // are unchanged, and the move after it cannot fail, so the two stay in step.
        selected_.push_back(it->second);
        selection_ = std::move(prepared);
    } catch (const OSTREL::bad_alloc&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw OSTREL::bad_alloc(std::string("selecting '") + name + "'");
    }
}

// Without a selection the minima are +infinity and the maxima -infinity, an inverted box, so a
// caller taking the min and max over several boxes can include it without effect.
Vector3D ConstDatabase::BoundingBoxMinima() const {
    if (!selection_)
        return Vector3D(INFINITY, INFINITY, INFINITY);
    detail::Bounds3 b = selection_->bounds();
    return Vector3D(b.lo.x, b.lo.y, b.lo.z);
}

Vector3D ConstDatabase::BoundingBoxMaxima() const {
    if (!selection_)
        return Vector3D(-INFINITY, -INFINITY, -INFINITY);
    detail::Bounds3 b = selection_->bounds();
    return Vector3D(b.hi.x, b.hi.y, b.hi.z);
}

ConstDatabase::ParallelHitCallback::~ParallelHitCallback() = default;

// With no selection or no rays it returns before the callback is touched. The const method leaves
// the handle's state alone; a failed allocation surfaces as OSTREL::bad_alloc.
void ConstDatabase::ShootParallelRays(const Vector3D* origins, std::size_t count,
                                      const Vector3D& direction, ParallelHitCallback& callback,
                                      int flags) const {
    if (!selection_ || count == 0)
        return;
    try {
        selection_->shootParallel(origins, count, direction, callback, flags);
    } catch (const OSTREL::bad_alloc&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw OSTREL::bad_alloc("shooting parallel rays at the selection");
    }
}

void ConstDatabase::ShootRay(const Ray3D& ray, HitCallback& callback, int flags) const {
    if (!selection_)
        return;
    try {
        selection_->shoot(ray, callback, flags);
    } catch (const OSTREL::bad_alloc&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Only a list too long for the stack buffer reaches the heap during a shot.
        throw OSTREL::bad_alloc("shooting a ray at the selection");
    }
}

// The pointer leads into lastError_, which the next LoadFile clears, so a caller who needs the
// text longer must copy it. It is empty after a successful load.
const char* ConstDatabase::LastError() const {
    return lastError_.c_str();
}

// Lists every object, members of groups included, in scene order; FirstTopObject walks only the
// top-level ones.
std::vector<std::string> ConstDatabase::ObjectNames() const {
    std::vector<std::string> names;
    if (!scene_)
        return names;
    names.reserve(scene_->objects.size());
    for (const auto& object : scene_->objects)
        names.push_back(object.name);
    return names;
}

bool ConstDatabase::HasObject(const char* name) const {
    return scene_ && name != nullptr && scene_->find(name) != nullptr;
}

// Returns false and leaves info untouched when nothing is loaded or the name is null or unknown.
bool ConstDatabase::DescribeObject(const char* name, ObjectInfo& info) const {
    if (!scene_ || name == nullptr)
        return false;
    const detail::Object* object = scene_->find(name);
    if (object == nullptr)
        return false;
    // Starting from a fresh value keeps members or mesh counts of an earlier call from showing up
    // in a reused info.
    info = ObjectInfo{};
    info.name = object->name;
    info.kind = detail::kindName(object->kind());
    info.params = object->params;
    info.hasColor = object->hasColor;
    for (int c = 0; c < 3; ++c)
        info.color[c] = object->rgb[c];
    // Compares addresses, not names, and scans the whole top-level list, so describing every
    // object of a large scene costs the product of the two counts.
    for (std::uint32_t top : scene_->topLevel)
        if (&scene_->objects[top] == object)
            info.topLevel = true;
    // Only a mesh sets these fields; for other shapes they keep the defaults assigned above.
    if (const auto* ref = std::get_if<detail::MeshRef>(&object->shape)) {
        const detail::Mesh& mesh = scene_->meshes[ref->index];
        info.triangleCount = mesh.triangleCount();
        info.vertexCount = mesh.vertices.size();
        info.closed = mesh.closed;
    }
    for (const detail::Member& m : object->members) {
        ObjectInfo::Member out;
        out.op = detail::opName(m.op);
        out.child = scene_->objects[m.child].name;
        out.hasMatrix = m.hasMatrix;
        // Copies three rows of four into a row-major 4 x 4 array: row 1, column 3 lands at index
        // 7, and the fourth column at 3, 7 and 11.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                out.matrix[4 * r + c] = m.parentFromChild.m[r][c];
        out.matrix[15] = 1.0;
        info.members.push_back(std::move(out));
    }
    return true;
}

} // namespace OSTREL
