// Scenes built by hand for the ray-shooting tests, and a callback that records every hit.
#pragma once

#include "mesh_test_shapes.h"
#include "scene.h"
#include "selection.h"

#include <ostrel/database.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace OSTREL::detail::testing {

// Only the fourth column is written, so the result is a pure translation only if a default Affine
// starts as the identity. The other two builders lean on the same default for the entries they
// leave alone.
inline Affine translate(Vec3 t) {
    Affine a;
    a.m[0][3] = t.x;
    a.m[1][3] = t.y;
    a.m[2][3] = t.z;
    return a;
}

inline Affine scale(Vec3 s) {
    Affine a;
    a.m[0][0] = s.x;
    a.m[1][1] = s.y;
    a.m[2][2] = s.z;
    return a;
}

// Rotation by `degrees` about the axis through the origin (right-handed).
inline Affine rotate(Vec3 axis, double degrees) {
    // The formula below holds only for a unit axis, so callers may pass any nonzero length, such
    // as {1, 2, 3}.
    Vec3 u = normalized(axis);
    // Axis-angle (Rodrigues) form, for column vectors. For the z axis and 90 degrees, c = 0, s = 1
    // and k = 1, so m[0][1] = -1 and m[1][0] = 1, which turns x into y.
    double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), k = 1.0 - c;
    Affine r;
    r.m[0][0] = c + u.x * u.x * k;
    r.m[0][1] = u.x * u.y * k - u.z * s;
    r.m[0][2] = u.x * u.z * k + u.y * s;
    r.m[1][0] = u.y * u.x * k + u.z * s;
    r.m[1][1] = c + u.y * u.y * k;
    r.m[1][2] = u.y * u.z * k - u.x * s;
    r.m[2][0] = u.z * u.x * k - u.y * s;
    r.m[2][1] = u.z * u.y * k + u.x * s;
    r.m[2][2] = c + u.z * u.z * k;
    return r;
}

// Objects are referred to by their index in scene.objects, which each adding method returns.
// Children must therefore be added before the group that holds them, and one child may serve in
// several groups. Scene and meshes belong together and must be handed on as a pair.
class SceneBuilder {
public:
    Scene scene;
    PreparedMeshes meshes; // beside the scene, as the database handle holds them

    // The index is the size before the push. A repeated name leaves both objects in place, but
    // byName then leads to the later one.
    std::uint32_t add(Object o) {
        std::uint32_t index = std::uint32_t(scene.objects.size());
        // The name has to be read here, before the object is moved into the list.
        scene.byName[o.name] = index;
        o.leafCount = 1;
        scene.objects.push_back(std::move(o));
        return index;
    }
    static Object named(const std::string& name, Kind kind) {
        Object o;
        o.name = name;
        // Groups keep this empty shape, while the other builders replace it with real dimensions.
        o.shape = emptyShape(kind);
        return o;
    }
    std::uint32_t sphere(const std::string& name, Vec3 c, double r) {
        Object o = named(name, Kind::Sphere);
        o.shape = Sphere{c, r};
        return add(std::move(o));
    }
    std::uint32_t ellipsoid(const std::string& name, Vec3 c, Vec3 r) {
        Object o = named(name, Kind::Ellipsoid);
        o.shape = Ellipsoid{c, r};
        return add(std::move(o));
    }
    std::uint32_t box(const std::string& name, Vec3 lo, Vec3 hi) {
        Object o = named(name, Kind::Box);
        o.shape = Box{lo, hi};
        return add(std::move(o));
    }
    std::uint32_t cylinder(const std::string& name, Vec3 base, Vec3 axis, double r) {
        Object o = named(name, Kind::Cylinder);
        o.shape = Cylinder{base, axis, r};
        return add(std::move(o));
    }
    std::uint32_t cone(const std::string& name, Vec3 base, Vec3 axis, double r1, double r2) {
        Object o = named(name, Kind::Cone);
        o.shape = Cone{base, axis, r1, r2};
        return add(std::move(o));
    }
    std::uint32_t torus(const std::string& name, Vec3 c, Vec3 axis, double major, double minor) {
        Object o = named(name, Kind::Torus);
        o.shape = Torus{c, axis, major, minor};
        return add(std::move(o));
    }
    std::uint32_t halfspace(const std::string& name, Vec3 n, double offset) {
        Object o = named(name, Kind::Halfspace);
        o.shape = Halfspace{n, offset};
        return add(std::move(o));
    }
    std::uint32_t mesh(const std::string& name, PreparedMesh m) {
        // The accelerator is taken out first, since the next line gives the rest of the mesh away.
        // Both lists grow by one per call, so the same position in each describes the same mesh.
        meshes.accel.push_back(std::move(m.accel));
        scene.meshes.push_back(std::move(m));
        Object o = named(name, Kind::Mesh);
        o.shape = MeshRef{std::uint32_t(scene.meshes.size() - 1)};
        return add(std::move(o));
    }
    struct Part {
        CsgOp op;
        std::uint32_t child;
        Affine matrix = Affine::identity();
        bool hasMatrix = false;
    };
    static Part part(CsgOp op, std::uint32_t child) { return {op, child}; }
    static Part part(CsgOp op, std::uint32_t child, const Affine& m) {
        return {op, child, m, true};
    }
    // Member order is significant: each op combines its child with what the earlier members
    // produced. Union of a block followed by Subtract of a drill gives the drilled block, and on
    // equal entries the earlier operand owns the interval.
    std::uint32_t group(const std::string& name, const std::vector<Part>& parts) {
        Object o = named(name, Kind::Group);
        for (const Part& p : parts) {
            Member m;
            m.op = p.op;
            m.child = p.child;
            m.hasMatrix = p.hasMatrix;
            m.parentFromChild = p.matrix;
            o.members.push_back(m);
        }
        return add(std::move(o));
    }
    // The index must come from this builder, as it is not checked. Colouring a group reaches those
    // members that have no nearer colour of their own.
    void colour(std::uint32_t object, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        Object& o = scene.objects[object];
        o.hasColor = true;
        o.rgb[0] = r;
        o.rgb[1] = g;
        o.rgb[2] = b;
    }
};

// Holds copies of what the hit reported, including the name, so it can be examined after the
// callback has returned.
struct RecordedHit {
    double tIn, tOut;
    Vec3 nIn, nOut, pIn, pOut;
    bool hasColor;
    double rgb[3];
    std::string name;
};

inline Vec3 toVec(const Vector3D& v) {
    return {v.x, v.y, v.z};
}

// Records every hit; answers false after `limit` hits.
class Recorder : public ConstDatabase::HitCallback {
public:
    // The default is the largest size_t, in effect no limit.
    explicit Recorder(std::size_t limit = ~std::size_t(0)) : limit_(limit) {}
    bool operator()(const ConstDatabase::Hit& h) override {
        hits.push_back({h.DistanceIn(),
                        h.DistanceOut(),
                        toVec(h.EntryNormal()),
                        toVec(h.ExitNormal()),
                        toVec(h.PointIn()),
                        toVec(h.PointOut()),
                        h.ColorAvailable(),
                        {h.RedValue(), h.GreenValue(), h.BlueValue()},
                        h.ObjectName()});
        // The hit is stored before the test, so a limit of 2 answers true, then false, and keeps
        // two hits. A limit of 0 still keeps one.
        return hits.size() < limit_;
    }
    std::vector<RecordedHit> hits;

private:
    std::size_t limit_;
};

// Every field of two recorded hits, distances and vectors bit for bit.
inline bool sameHit(const RecordedHit& a, const RecordedHit& b) {
    return sameBits(a.tIn, b.tIn) && sameBits(a.tOut, b.tOut) && sameBits(a.nIn, b.nIn) &&
           sameBits(a.nOut, b.nOut) && sameBits(a.pIn, b.pIn) && sameBits(a.pOut, b.pOut) &&
           a.hasColor == b.hasColor && a.name == b.name;
}

// A scene and the object to select in it.
struct SceneCase {
    const char* name;
    Scene scene;
    PreparedMeshes meshes;
    // An index into this case's own scene, so it stays valid when the case is moved or copied.
    std::uint32_t root;
};

// Selections that are one mesh: in the world's frame (coloured) and under a matrix.
inline std::vector<SceneCase> oneMeshCases() {
    std::vector<SceneCase> out;
    {
        SceneBuilder b;
        std::uint32_t m = b.mesh("sphere", cubeSphereMesh(12, 0.2));
        b.colour(m, 10, 20, 30);
        // Colouring has to come before this line, which empties the builder.
        out.push_back({"mesh in the world's frame", std::move(b.scene), std::move(b.meshes), m});
    }
    {
        SceneBuilder b;
        std::uint32_t m = b.mesh("cube", cubeMesh());
        // The scale applies first, then the rotation. Its unequal factors matter: normals under
        // such a matrix do not transform the way directions do.
        Affine placed = rotate({1, 2, 3}, 17) * scale({1.5, 0.7, 1.1});
        // A matrix belongs to a group's member, not to the mesh, so a group of one is needed to
        // place it, and that group is the root.
        std::uint32_t g = b.group("placed", {SceneBuilder::part(CsgOp::Union, m, placed)});
        out.push_back({"mesh under a matrix", std::move(b.scene), std::move(b.meshes), g});
    }
    return out;
}

// The direction is passed on without being normalized. No limit is set on the recorder, so the
// list is as long as the selection makes it, and empty on a miss.
inline std::vector<RecordedHit> shoot(const Selection& sel, Vec3 o, Vec3 d, int flags = 0) {
    Recorder r;
    sel.shoot(Ray3D{Vector3D(o.x, o.y, o.z), Vector3D(d.x, d.y, d.z)}, r, flags);
    return r.hits;
}

} // namespace OSTREL::detail::testing
