// The tables and columns a .g file of schema version 1 must hold.
#pragma once

#include "load_sqlite.h"

namespace OSTREL::detail {

// Checks that meta, object, member and mesh are ordinary tables with the columns the loader reads
// (none of them generated). Other tables and columns are ignored. Declared types and constraints
// are not trusted: the loader checks every value itself. Throws LoadError.
void checkSchema(const SqliteFile& file);

} // namespace OSTREL::detail
