// The geometry database handle: loads a .g file, lists its objects, keeps a selection and
// answers bounding boxes and ray hits for it.
#pragma once

#include <ostrel/bad_alloc.h>
#include <ostrel/vector.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OSTREL {

namespace detail {
struct Scene;
struct PreparedMeshes;
class Selection;
class SelectionCache;
} // namespace detail

class ConstDatabase {
public:
    // Walks the top-level objects (those that are no member of any group) in file order.
    // A name returned by Name() stays valid until the iterator is destroyed.
    class TopObjectIterator {
    public:
        TopObjectIterator(const TopObjectIterator&) = default;
        TopObjectIterator& operator=(const TopObjectIterator&) = default;
        ~TopObjectIterator();

        bool Good() const;
        // The current name; null past the last object.
        const char* Name() const;
        TopObjectIterator& operator++();

    private:
        friend class ConstDatabase;
        TopObjectIterator(std::shared_ptr<const detail::Scene> scene, std::size_t index);

        std::shared_ptr<const detail::Scene> scene_;
        std::size_t index_ = 0;
    };

    // One interval of the selection along a ray, lent to a HitCallback for the length of one call.
    // Distances are in units of the ray's direction vector: the point is origin + t * direction.
    class Hit {
    public:
        virtual ~Hit();

        // Unit normal of the surface where the ray enters, pointing out of the entered volume
        // (against the ray).
        virtual Vector3D EntryNormal() const = 0;
        // False when no object on the path to the owning solid has a colour.
        virtual bool ColorAvailable() const = 0;
        // Colour components in [0, 1]; 0 when no colour is available.
        virtual double RedValue() const = 0;
        virtual double GreenValue() const = 0;
        virtual double BlueValue() const = 0;

        virtual double DistanceIn() const = 0;
        virtual double DistanceOut() const = 0;
        virtual Vector3D PointIn() const = 0;
        virtual Vector3D PointOut() const = 0;
        // Unit normal where the ray leaves, pointing out of the volume (along the ray).
        virtual Vector3D ExitNormal() const = 0;
        // Name of the object that owns the entered volume.
        virtual const char* ObjectName() const = 0;
    };

    class HitCallback {
    public:
        virtual ~HitCallback();
        // Called once per reported hit; answering false stops the shot.
        virtual bool operator()(const Hit& hit) = 0;
    };

    // Receives the hits of ShootParallelRays.
    class ParallelHitCallback {
    public:
        virtual ~ParallelHitCallback();
        // Called once per reported hit of the ray origins[index], the rays in their order and
        // each ray's hits in order of entry; answering false stops that ray's shot alone.
        virtual bool operator()(std::size_t index, const Hit& hit) = 0;
    };

    // Read-only description of one object of the loaded file, for tools.
    struct ObjectInfo {
        struct Member {
            std::string op; // "union", "intersect" or "subtract"
            std::string child;
            bool hasMatrix = false;
            double matrix[16] = {}; // row-major, parent from child; identity when !hasMatrix
        };
        std::string name;
        std::string kind;   // a primitive kind, "mesh" or "group"
        std::string params; // the object's params as canonical JSON text ("{}" for groups)
        bool hasColor = false;
        unsigned char color[3] = {0, 0, 0};
        bool topLevel = false;
        std::size_t triangleCount = 0; // mesh objects
        std::size_t vertexCount = 0;   // mesh objects
        bool closed = false;           // mesh objects: every edge shared by two opposite triangles
        std::vector<Member> members;   // groups, in seq order
    };

    // Flag for ShootRay: report only the nearest interval that ends beyond the origin.
    static constexpr int NearestOnly = 1;

    // An empty handle: no title, no objects, empty selection.
    ConstDatabase();
    virtual ~ConstDatabase();
    ConstDatabase(const ConstDatabase&) = delete;
    ConstDatabase& operator=(const ConstDatabase&) = delete;

    // Loads the file at path, replacing what the handle held, and clears the selection.
    // Answers false when the file cannot be loaded; the handle is then empty and
    // LastError() gives the reason. Throws only OSTREL::bad_alloc, when memory runs out.
    virtual bool LoadFile(const char* path);
    // Loads the file at path as LoadFile(path) does, but names it shownName in LastError() and in
    // the message of OSTREL::bad_alloc: for a caller that loads a file under another name than
    // the one its user knows (a copy being written aside, say). A null shownName names the path.
    bool LoadFile(const char* path, const char* shownName);

    // The file's title, or null when it has none (or nothing is loaded).
    const char* Title() const;
    // The file's informative length unit, or null.
    const char* Units() const;
    TopObjectIterator FirstTopObject() const;

    // Clears the selection.
    void UnSelectAll();
    // Adds any object of the loaded file to the selection; an unknown name adds nothing.
    // Prepares the selection for ray shooting; a selection of the same objects prepared since
    // the load is kept and used again (a few of them, within the format's limits on leaves).
    // Throws OSTREL::bad_alloc when memory runs out.
    void Select(const char* name);

    // Corners of the selection's box. Empty selection: (+inf...) and (-inf...); an unbounded
    // side reports an infinity. Never NaN.
    Vector3D BoundingBoxMinima() const;
    Vector3D BoundingBoxMaxima() const;

    // Calls callback once per interval of the selection along the ray, in order of entry,
    // counting only t >= 0. With NearestOnly in flags only the nearest one is reported.
    // A ray with a zero, NaN or infinite direction or origin reports nothing.
    // Safe to call from several threads at once after Select. Throws OSTREL::bad_alloc when
    // memory runs out (only very long interval lists leave the stack).
    void ShootRay(const Ray3D& ray, HitCallback& callback, int flags) const;

    // Shoots `count` rays that share one direction, origins[i] + t * direction: each ray reports
    // exactly what ShootRay would report for it with the same flags, through callback(i, hit).
    // The work that depends on the direction alone is done once, so a grid of parallel rays
    // (a picture) costs less this way; neighbouring origins handed over one after the other
    // (tiles of 4 x 4 grid points, 16 at a time) walk a mesh together and cost less still.
    // Thread-safe as ShootRay; throws as ShootRay.
    void ShootParallelRays(const Vector3D* origins, std::size_t count, const Vector3D& direction,
                           ParallelHitCallback& callback, int flags) const;

    // The one-line reason of the last failed load; empty after a successful one.
    const char* LastError() const;

    // Every object of the loaded file, in file order.
    std::vector<std::string> ObjectNames() const;
    // Whether the loaded file has an object of this name; cheaper than DescribeObject, which
    // copies a group's members.
    bool HasObject(const char* name) const;
    // Fills info for the named object; false when there is no such object.
    bool DescribeObject(const char* name, ObjectInfo& info) const;

private:
    std::shared_ptr<const detail::Scene> scene_;
    std::unique_ptr<const detail::PreparedMeshes> meshes_; // the acceleration of scene_'s meshes
    std::vector<std::uint32_t> selected_;
    std::shared_ptr<const detail::Selection> selection_;
    std::unique_ptr<detail::SelectionCache> prepared_; // selections prepared for scene_
    std::string lastError_;
};

} // namespace OSTREL
