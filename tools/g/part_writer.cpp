/*
 * Gives imported parts their names and colours, writes them to the database as meshes under one
 * group, and prints a summary. The naming step yields records that point into the caller's parts
 * instead of copying the meshes, so that vector must stay alive and unchanged until writing and
 * reporting are done. Both later steps take the same records, so the report shows the names that
 * were written.
 */
#include "part_writer.h"

#include "args.h"
#include "part_names.h"

#include <cstdio>

namespace ostrelg {

std::string hexColor(const Rgb& rgb) {
    // Room for '#', six digits and the closing NUL; 255, 128 and 0 give "#ff8000".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

std::vector<NamedPart> nameParts(const std::vector<ModelPart>& parts, const std::string& group,
                                 const std::set<std::string>& taken,
                                 const std::string& fallbackColor) {
    std::set<std::string> used = taken;
    // The group becomes an object in the same database, so no part may take its name.
    used.insert(group);
    PartNamer namer(std::move(used));
    std::vector<NamedPart> named;
    named.reserve(parts.size());
    for (const ModelPart& part : parts) {
        NamedPart n;
        n.part = &part;
        std::string wanted = partNameFrom(part.sourceName);
        // A node's further meshes (one per material) are numbered after it: "wheel-2".
        if (!wanted.empty() && part.meshOfNode > 0)
            wanted += "-" + std::to_string(part.meshOfNode + 1);
        // Unnamed parts of the group "car" become "car-part", "car-part-2" and so on.
        n.name = namer.name(wanted, group + "-part", n.renamed);
        // An unnamed part numbered from the group's name is not a clash.
        n.renamed = n.renamed && !wanted.empty();
        n.wanted = wanted;
        n.color = part.color ? hexColor(*part.color) : fallbackColor;
        n.closed = isClosed(part.mesh);
        named.push_back(std::move(n));
    }
    return named;
}

void insertMesh(OSTREL::format::Writer& db, const std::string& name, const std::string& color,
                const TriangleMesh& mesh) {
    // The mesh is handed over as a pointer to its first double, so padding between vertices would
    // shift every coordinate after the first vertex.
    static_assert(sizeof(mesh.vertices[0]) == 3 * sizeof(double), "vertices are packed x, y, z");
    // front() must not be called on an empty vector, hence the null pointer.
    db.addMesh(name, mesh.vertices.empty() ? nullptr : mesh.vertices.front().data(),
               mesh.vertices.size(), mesh.indices.data(), mesh.triangleCount(), color);
}

void insertPartGroup(OSTREL::format::Writer& db, const std::string& group,
                     const std::vector<NamedPart>& parts) {
    for (const NamedPart& p : parts)
        insertMesh(db, p.name, p.color, p.part->mesh);
    // The group after its parts, as a file written by hand lists them.
    db.addGroup(group);
    // The matrix goes with the membership, so the mesh keeps its own coordinates and is placed by
    // the group.
    for (const NamedPart& p : parts)
        db.addMember(group, OSTREL::format::Op::Union, p.name, p.part->matrix);
}

void reportParts(std::ostream& out, const std::string& group, const std::string& target,
                 const std::vector<NamedPart>& parts, std::size_t droppedParts) {
    out << "imported " << quoted(group) << " into " << quoted(target) << " as a group of "
        << parts.size() << " parts";
    if (droppedParts > 0)
        out << " (" << droppedParts << " meshes without a triangle of area left out)";
    out << ":\n";
    for (const NamedPart& p : parts) {
        const ModelPart& part = *p.part;
        // A full line reads: 'wheel-2' ('wheel' is taken): 12 triangles, 8 vertices, closed,
        // #ff8000.
        out << "  " << quoted(p.name);
        if (p.renamed)
            out << " (" << quoted(p.wanted) << " is taken)";
        out << ": " << part.mesh.triangleCount() << " triangles, " << part.mesh.vertices.size()
            << " vertices, " << (p.closed ? "closed" : "open") << ", " << p.color;
        if (part.baked)
            out << ", its node's matrix applied to the vertices";
        if (part.droppedTriangles > 0)
            out << "; " << part.droppedTriangles << " triangles without area dropped";
        out << "\n";
    }
}

} // namespace ostrelg
