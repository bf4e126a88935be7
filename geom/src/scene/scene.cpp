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
