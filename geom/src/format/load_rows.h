// Reading the rows of the four tables into a Scene, checking every value as it is read.
#pragma once

#include "load_graph.h"
#include "load_sqlite.h"
#include "scene.h"

#include <string>
#include <vector>

namespace OSTREL::detail {

// meta: title and units. Throws LoadError.
void readMeta(const SqliteFile& file, Scene& scene);

// object: names, kinds, params and colours, in id order; fills scene.objects and scene.byName.
void readObjects(const SqliteFile& file, Scene& scene);

// member: every row resolved against scene.objects, with its matrix decoded.
void readMembers(const SqliteFile& file, const Scene& scene, std::vector<MemberRow>& rows,
                 std::vector<Affine>& matrices);

// mesh: the data of every mesh object (not yet prepared). doing is kept up to date with the mesh
// being read, for an out-of-memory message.
void readMeshes(const SqliteFile& file, Scene& scene, std::string& doing);

} // namespace OSTREL::detail
