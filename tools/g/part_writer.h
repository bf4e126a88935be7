// Writes imported parts into a database: mesh objects in their colours, gathered under one
// group whose members carry the parts' matrices, and the report of what was written.
#pragma once

#include "model_parts.h"

#include <ostrel/format.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace ostrelg {

struct NamedPart {
    const ModelPart* part = nullptr;
    std::string name;
    std::string wanted;   // the name it would have had
    bool renamed = false; // that name was taken: a suffix was added
    std::string color;    // #rrggbb
    bool closed = false;
};

// Names each part after its node (unique among taken and the group's name) and gives it its
// own colour or fallbackColor.
std::vector<NamedPart> nameParts(const std::vector<ModelPart>& parts, const std::string& group,
                                 const std::set<std::string>& taken,
                                 const std::string& fallbackColor);

// Adds the mesh object name after every existing object.
void insertMesh(OSTREL::format::Writer& db, const std::string& name, const std::string& color,
                const TriangleMesh& mesh);

// Adds the parts' mesh objects and the group holding them, in the parts' order.
void insertPartGroup(OSTREL::format::Writer& db, const std::string& group,
                     const std::vector<NamedPart>& parts);

// "imported 'car' into 'cars.g' as a group of 3 parts:" and a line per part.
void reportParts(std::ostream& out, const std::string& group, const std::string& target,
                 const std::vector<NamedPart>& parts, std::size_t droppedParts);

// The colour as #rrggbb.
std::string hexColor(const Rgb& rgb);

} // namespace ostrelg
