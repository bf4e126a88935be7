// Primitive solids in their canonical local frames, and their intervals along a line.
//
// A leaf's placement (member matrices and the primitive's own centre, axis and size) is folded
// into one affine map, so each kind is intersected in one simple frame:
//   sphere, ellipsoid  the unit ball
//   box                the box [lo, hi] of the file, unchanged
//   cylinder, cone     z in [0, 1], radius r0 at z = 0 and r1 at z = 1 (cylinder: r0 = r1 = 1)
//   torus              axis z, major radius 1, minor radius r0 (< 1)
//   half-space         dot(n, p) <= offset, n and offset of the file
//   mesh               the mesh's own vertices
// An affine map keeps the ray parameter t, so intervals found in the local frame hold in world.
#pragma once

#include "affine.h"
#include "interval.h"
#include "prepared_meshes.h"
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace OSTREL::detail {

class MeshAccel;

// The fields each canonical kind keeps (the unit ball keeps none).
struct BoxShape {
    Vec3 lo, hi;
};
struct ConeShape {
    double r0, r1; // radius at z = 0 and at z = 1
};
struct TorusShape {
    double minor; // the tube's radius, the major radius being 1
};
struct HalfspaceShape {
    Vec3 normal;
    double offset;
};
struct MeshShape {
    const Mesh* surface;
    const MeshAccel* accel; // null when the mesh was not prepared for ray queries
};

// A primitive in its canonical frame. kind is one of Sphere (an ellipsoid too), Box, Cone (a
// cylinder too), Torus, Halfspace and Mesh, and names the one member of the union that holds.
// A leaf's shape is read for every ray that meets it, so the kinds share their storage.
struct Shape {
    Kind kind = Kind::Sphere;
    union {
        BoxShape box;
        ConeShape cone;
        TorusShape torus;
        HalfspaceShape halfspace;
        MeshShape mesh;
    };

    Shape() : box{} {}
};

// The canonical shape of a primitive object and the map from that frame to the object's frame.
// A mesh's shape refers to the scene's mesh and to its acceleration in `meshes`.
Shape canonicalShape(const Object& object, const Scene& scene, const PreparedMeshes& meshes,
                     Affine& objectFromShape);

// Matrices that together scale a leaf by 1e180 or 1e-180 give its frame a direction so short or
// so long that the solvers' squares of it underflow or overflow. Such a direction is scaled by
// 2^k, exactly, so that its largest component lies in [1, 2): directionExponent gives k (0 for a
// direction of moderate length, which the solvers see unchanged), and a distance s along the
// scaled direction is s * 2^k along the given one. shapeIntervals and fewShapeIntervals do this
// themselves; the mesh queries' callers do it with these helpers.
//
// It runs for every leaf a ray meets, so the common case is one comparison: the largest
// magnitude is taken on the bit patterns, whose order for non-negative doubles is that of their
// values, with infinities and NaNs above every finite value.
inline int directionExponent(Vec3 d) {
    auto magnitudeBits = [](double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits & ~(std::uint64_t(1) << 63);
    };
    const std::uint64_t big =
        std::max({magnitudeBits(d.x), magnitudeBits(d.y), magnitudeBits(d.z)});
    constexpr std::uint64_t kLow = 0x3bf0000000000000;  // 2^-64
    constexpr std::uint64_t kHigh = 0x43f0000000000000; // 2^64
    constexpr std::uint64_t kInfinity = 0x7ff0000000000000;
    if (big - kLow <= kHigh - kLow || big == 0 || big >= kInfinity)
        return 0;
    double value;
    std::memcpy(&value, &big, sizeof value);
    return -std::ilogb(value);
}
inline Vec3 scaledBy(Vec3 d, int k) {
    return k == 0 ? d : Vec3{std::ldexp(d.x, k), std::ldexp(d.y, k), std::ldexp(d.z, k)};
}
// t * 2^k: a distance along the direction scaled by 2^k in terms of the given one, and with -k
// the other way round.
inline double scaledDistance(double t, int k) {
    return k == 0 ? t : std::ldexp(t, k);
}
// The distances of intervals found along the direction scaled by 2^k, in terms of the given one.
inline void unscaleDistances(Interval* first, Interval* last, int k) {
    if (k == 0)
        return;
    for (Interval* iv = first; iv != last; ++iv) {
        iv->tIn = std::ldexp(iv->tIn, k);
        iv->tOut = std::ldexp(iv->tOut, k);
    }
}

// Appends the intervals of the shape along the whole line origin + t * dir (local frame), sorted
// and disjoint, normals pointing out of the solid (not normalized). Tangent (zero-length)
// intervals of solids are left out; an open mesh gives one zero-length interval per crossing.
// leafIn, leafOut and owner are set to `leaf`.
void shapeIntervals(const Shape& shape, Vec3 origin, Vec3 dir, std::uint32_t leaf,
                    IntervalList& out);

// At most this many intervals come from a kind for which hasFewIntervals holds.
constexpr std::size_t kMaxFewIntervals = 2;

// Whether a kind gives at most kMaxFewIntervals intervals: every primitive but the mesh.
bool hasFewIntervals(Kind kind);

// As shapeIntervals for a kind with few intervals, written to out[0 .. kMaxFewIntervals);
// returns their number.
std::size_t fewShapeIntervals(const Shape& shape, Vec3 origin, Vec3 dir, std::uint32_t leaf,
                              Interval* out);

} // namespace OSTREL::detail
