// Ray queries on one triangle mesh, in the mesh's own frame, through a BVH built once at load.
#pragma once

#include "interval.h"
#include "scene.h"

#include <cstddef>
#include <memory>

namespace OSTREL::detail {

class MeshAccel {
public:
    // Which copy of the hot code the queries run: the best the processor offers (AVX2 where it
    // has it), or the x86-64 baseline. Both give bit-identical answers.
    enum class Kernels { Best, Baseline };

    // Builds the BVH over the mesh's triangles. Throws std::bad_alloc when memory runs out.
    static std::shared_ptr<const MeshAccel> build(const Mesh& mesh,
                                                  Kernels kernels = Kernels::Best);
    virtual ~MeshAccel() = default;

    // Appends, sorted by tIn, the intervals of the mesh along the line origin + t * dir that
    // overlap [tMin, tMax] (tMin may be -inf). A closed mesh gives solid intervals, found by
    // crossing parity over the whole line, each whole even where it reaches beyond [tMin, tMax];
    // an open mesh gives one zero-thickness interval per crossing, its normals facing the ray.
    // Normals point out of the solid and need not be unit length. leafIn, leafOut and owner are
    // left 0 for the caller to set. Thread-safe.
    virtual void intervals(Vec3 origin, Vec3 dir, double tMin, double tMax,
                           IntervalList& out) const = 0;

    // Appends at most one interval: the first one that intervals() would give with
    // tOut >= tMin and tIn <= tMax, found without walking the whole line where possible.
    virtual void nearest(Vec3 origin, Vec3 dir, double tMin, double tMax,
                         IntervalList& out) const = 0;

    // As nearest(), into `out`; false when there is none. For a closed mesh, an interval that
    // starts at or after tMin may come back with its exit left open (exitKnown false, tOut and
    // nOut unset): it exists, and exitAfter() finds it.
    virtual bool nearestEntry(Vec3 origin, Vec3 dir, double tMin, double tMax, Interval& out,
                              bool& exitKnown) const = 0;

    // nearestEntry() for `count` origins along one direction: found[i], out[i] and exitKnown[i]
    // are what nearestEntry(origins[i], dir, tMins[i], tMax, ...) gives into a default Interval,
    // the direction's own constants computed once for all. out may be raw storage; out[i] is
    // written only where found[i].
    virtual void nearestEntries(const Vec3* origins, const double* tMins, std::size_t count,
                                Vec3 dir, double tMax, bool* found, Interval* out,
                                bool* exitKnown) const = 0;

    // What the queries need of one direction alone, worked out once by prepareDirection(), and
    // the query's ray made from it, which nearestEntryAlong() aims in place from one origin
    // after another: one thread at a time works with it. Plain bytes, so that a caller can keep
    // one beside its own per-direction state.
    struct PreparedDirection {
        static constexpr std::size_t kBytes = 1280;
        alignas(32) unsigned char bytes[kBytes];
        bool usable = false; // a finite, non-zero direction

        // What entryFound() finds: no entry; an entry with its exit (tOut and nOut set); an
        // entry with its exit left open (exitKnown false).
        enum Found : int { kNone = 0, kEntryAndExit = 1, kEntryOnly = 2 };
        // nearestEntryAlong() on the mesh that prepared this, called straight into the copy of
        // the hot code it runs, for tMin <= tMax where the origin is finite (which it leaves
        // unchecked; from an origin that is not finite it finds nothing, whatever tMin).
        Found entryFound(const Vec3& origin, double tMin, double tMax, Interval& out) {
            return entryFn(*this, origin, tMin, tMax, out);
        }
        bool entry(const Vec3& origin, double tMin, double tMax, Interval& out, bool& exitKnown) {
            const Found found = entryFound(origin, tMin, tMax, out);
            exitKnown = found != kEntryOnly;
            return found != kNone;
        }
        // Set by prepareDirection(); the bytes hold the mesh's queries it runs.
        using EntryFn = Found (*)(PreparedDirection& prepared, const Vec3& origin, double tMin,
                                  double tMax, Interval& out);
        EntryFn entryFn = nullptr;
    };
    virtual void prepareDirection(Vec3 dir, PreparedDirection& out) const = 0;
    // nearestEntry(origin, dir, tMin, tMax, out, exitKnown) for the dir `prepared` was made from
    // (by this mesh).
    virtual bool nearestEntryAlong(PreparedDirection& prepared, Vec3 origin, double tMin,
                                   double tMax, Interval& out, bool& exitKnown) const = 0;

    // Sets tOut and nOut of an interval that nearestEntry() left open, for the same origin and
    // dir: what nearest() would have given.
    virtual void exitAfter(Vec3 origin, Vec3 dir, Interval& iv) const = 0;

    // Bytes held by the acceleration structure. No caller needs the figure; it stays so that the
    // tests can pin the memory a prepared mesh costs (copies of a part share one tree).
    virtual std::size_t memoryBytes() const = 0;

    // Whether the queries run the AVX2 copy of the hot code.
    virtual bool usesAvx2() const = 0;
};

} // namespace OSTREL::detail
