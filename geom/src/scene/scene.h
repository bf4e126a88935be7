// The loaded, validated and immutable content of one .g file.
// The loader builds it; the selection and ray shooting read it.
#pragma once

#include "affine.h"
#include "vec3.h"

#include <ostrel/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace OSTREL::detail {

enum class Kind { Sphere, Ellipsoid, Box, Cylinder, Cone, Torus, Halfspace, Mesh, Group };
enum class CsgOp { Union, Intersect, Subtract };

const char* kindName(Kind kind);
const char* opName(CsgOp op);

struct Sphere {
    Vec3 center;
    double radius = 0.0;
};
struct Ellipsoid {
    Vec3 center;
    Vec3 radii;
};
struct Box {
    Vec3 min, max;
};
struct Cylinder {
    Vec3 base, axis; // axis runs from the base centre to the top centre
    double radius = 0.0;
};
struct Cone {
    Vec3 base, axis;
    double radius1 = 0.0; // at the base
    double radius2 = 0.0; // at the top
};
struct Torus {
    Vec3 center, axis; // axis need not be unit length
    double major = 0.0, minor = 0.0;
};
struct Halfspace {
    Vec3 normal; // need not be unit length; inside is dot(normal, p) <= offset
    double offset = 0.0;
};

struct MeshRef {
    std::uint32_t index = 0; // into Scene::meshes
};
struct Group {}; // its members are the object's members

// An object's shape: one alternative per Kind, in the order of Kind.
using ObjectShape =
    std::variant<Sphere, Ellipsoid, Box, Cylinder, Cone, Torus, Halfspace, MeshRef, Group>;
static_assert(std::variant_size_v<ObjectShape> == std::size_t(Kind::Group) + 1);
static_assert(
    std::is_same_v<std::variant_alternative_t<std::size_t(Kind::Mesh), ObjectShape>, MeshRef>);

// The shape of a kind with its fields zero (a group: no fields).
ObjectShape emptyShape(Kind kind);

struct Mesh {
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices; // three per triangle, counter-clockwise from outside
    bool closed = false; // every edge used by exactly two triangles in opposite directions

    std::size_t triangleCount() const { return indices.size() / 3; }
};

struct Member {
    CsgOp op = CsgOp::Union;
    std::uint32_t child = 0; // index into Scene::objects
    bool hasMatrix = false;
    Affine parentFromChild; // identity when !hasMatrix
};

struct Object {
    std::string name;
    ObjectShape shape = Group{};
    std::string params; // canonical JSON text of the params, for tools
    bool hasColor = false;
    std::uint8_t rgb[3] = {0, 0, 0};

    std::vector<Member> members; // Kind::Group, in seq order; the first op is Union

    // Number of leaf instances when shared members are expanded (computed by the loader, capped
    // by the format's limit, so a selection never expands beyond it).
    std::uint64_t leafCount = 0;
    // Depth of the group tree below this object (0 for a primitive).
    std::uint32_t depth = 0;

    Kind kind() const { return static_cast<Kind>(shape.index()); }
};

struct Scene {
    bool hasTitle = false;
    std::string title;
    bool hasUnits = false;
    std::string units;

    std::vector<Object> objects; // file (id) order
    std::vector<Mesh> meshes;
    std::unordered_map<std::string, std::uint32_t> byName;
    std::vector<std::uint32_t> topLevel; // objects that are no member of any group, id order

    const Object* find(const char* name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : &objects[it->second];
    }
};

// Format limits, checked at load.
namespace limits = OSTREL::format::limits;

} // namespace OSTREL::detail
