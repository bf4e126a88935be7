/*
 * Turns the scene's enum values into their lower-case words and a kind into a zeroed shape, with a
 * fallback after each switch for a value outside the enum.
 */
#include "scene.h"

namespace OSTREL::detail {

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Sphere:
        return "sphere";
    case Kind::Ellipsoid:
        return "ellipsoid";
    case Kind::Box:
        return "box";
    case Kind::Cylinder:
        return "cylinder";
    case Kind::Cone:
        return "cone";
    case Kind::Torus:
        return "torus";
    case Kind::Halfspace:
        return "halfspace";
    case Kind::Mesh:
        return "mesh";
    case Kind::Group:
        return "group";
    }
    return "group";
}

// The alternative returned must sit at the kind's own place in ObjectShape, since Object::kind()
// casts the index back: Torus is 5 in both.
ObjectShape emptyShape(Kind kind) {
    switch (kind) {
    case Kind::Sphere:
        return Sphere{};
    case Kind::Ellipsoid:
        return Ellipsoid{};
    case Kind::Box:
        return Box{};
    case Kind::Cylinder:
        return Cylinder{};
    case Kind::Cone:
        return Cone{};
    case Kind::Torus:
        return Torus{};
    case Kind::Halfspace:
        return Halfspace{};
    case Kind::Mesh:
        // Index 0 already names the first mesh, so the caller must set the real one.
        return MeshRef{};
    case Kind::Group:
        break;
    }
    return Group{};
}

const char* opName(CsgOp op) {
    switch (op) {
    case CsgOp::Union:
        return "union";
    case CsgOp::Intersect:
        return "intersect";
    case CsgOp::Subtract:
        return "subtract";
    }
    return "union";
}

} // namespace OSTREL::detail
