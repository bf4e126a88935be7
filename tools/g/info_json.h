// The machine-readable view of a loaded database that `ostrel-g info --json` prints.
#pragma once

#include <ostrel/database.h>

#include <ostream>
#include <string>

namespace ostrelg {

// Writes one JSON document: the file, title and units, the count of objects by kind, the
// total of mesh triangles, the top-level names in file order, and per object in file order
// its name, kind, colour, whether it is top-level, its bounding box (min and max; a coordinate
// that is unbounded is null, an empty object has a null box), for meshes the triangle and
// vertex counts and closedness, for groups the members with op, child and matrix. The
// selection of db is cleared.
void writeInfoJson(std::ostream& out, OSTREL::ConstDatabase& db, const std::string& path);

} // namespace ostrelg
