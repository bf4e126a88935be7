// The benchmark workloads as .g databases, through the format's writer.
#include "g_writer.h"

#include "csg_scenes.h"

#include <ostrel/format.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace ostrel_bench {

namespace fmt = OSTREL::format;

namespace {

// A new file at path (one left by an earlier run is replaced), written in one transaction.
fmt::Writer newDatabase(const std::string& path) {
    // With ec, remove does not throw, and an absent file is no error; create runs in either case.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return fmt::Writer::create(path);
}

// Last step of every write function; an exception thrown earlier skips both calls.
void finish(fmt::Writer& w) {
    w.commit();
    w.close();
}

fmt::Point point(const double v[3]) {
    return {v[0], v[1], v[2]};
}

// Compares the text, not the pointer, and throws on an unknown name rather than falling back to a
// union.
fmt::Op opNamed(const char* op) {
    if (std::strcmp(op, "subtract") == 0)
        return fmt::Op::Subtract;
    if (std::strcmp(op, "intersect") == 0)
        return fmt::Op::Intersect;
    if (std::strcmp(op, "union") == 0)
        return fmt::Op::Union;
    throw std::runtime_error(std::string("unknown op '") + op + "'");
}

} // namespace

void writeMeshDatabase(const std::string& path, const Mesh& mesh) {
    fmt::Writer w = newDatabase(path);
    w.addMesh(meshObjectName, mesh.xyz.data(), mesh.vertexCount(), mesh.indices.data(),
              mesh.triangleCount());
    finish(w);
}

void writeCsgGridDatabase(const std::string& path, int gridSize) {
    fmt::Writer w = newDatabase(path);
    w.addGroup(csgObjectName);
    int seq = 0;
    // The running number keeps names distinct across cells: the first is cell0, made of sphere0
    // and box0.
    for (const DrilledSphere& cell : makeCsgGrid(gridSize)) {
        const std::string id = std::to_string(seq++);
        const std::string cellName = "cell" + id, sphere = "sphere" + id, box = "box" + id;
        w.addPrimitive(sphere, fmt::Sphere{point(cell.center), cell.radius});
        w.addPrimitive(box, fmt::Box{point(cell.boxMin), point(cell.boxMax)});
        w.addGroup(cellName);
        // Member order matters: the sphere has to be in the group before the box can be cut from
        // it.
        w.addMember(cellName, fmt::Op::Union, sphere);
        w.addMember(cellName, fmt::Op::Subtract, box);
        w.addMember(csgObjectName, fmt::Op::Union, cellName);
    }
    finish(w);
}

void writeCsgSceneDatabase(const std::string& path, const CsgScene& scene) {
    fmt::Writer w = newDatabase(path);
    w.addGroup(csgSceneObjectName);
    // First pass: one primitive per part, named by its index. The second pass rebuilds these
    // names, so both must spell them alike.
    for (std::size_t i = 0; i < scene.parts.size(); ++i) {
        const CsgPart& p = scene.parts[i];
        const std::string name = "part" + std::to_string(i);
        switch (p.kind) {
        case CsgPart::Kind::Box:
            w.addPrimitive(name, fmt::Box{point(p.a), point(p.b)});
            break;
        case CsgPart::Kind::Sphere:
            w.addPrimitive(name, fmt::Sphere{point(p.a), p.radius});
            break;
        case CsgPart::Kind::Cylinder:
            // Here b is the axis vector, not the far end: a drilled hole's base z of -1 and axis z
            // of 3 end it at z = 2.
            w.addPrimitive(name, fmt::Cylinder{point(p.a), point(p.b), p.radius});
            break;
        }
    }
    // Members follow the order of parts, which is the fold order: a subtraction cuts only what the
    // parts before it built.
    for (std::size_t i = 0; i < scene.parts.size(); ++i)
        w.addMember(csgSceneObjectName, opNamed(scene.parts[i].op), "part" + std::to_string(i));
    finish(w);
}

void writeRepeatDatabase(const std::string& path, int count) {
    fmt::Writer w = newDatabase(path);
    w.addPrimitive("ball", fmt::Sphere{{0, 0, 0}, 1});
    w.addGroup(repeatObjectName);
    // The sphere is stored once and named count times; a count of 0 leaves the group empty.
    for (int i = 0; i < count; ++i)
        w.addMember(repeatObjectName, fmt::Op::Union, "ball");
    finish(w);
}

} // namespace ostrel_bench
