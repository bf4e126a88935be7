// Loading a database file into the viewer's handle.
#pragma once

#include <ostrel/database.h>

namespace DatabaseUtils {

// Loads path into database. Answers 0 when it loaded; 2 when it did not, after writing
// "Could not load file: <path>" to standard error; 3 when the library ran out of memory, after
// writing "Out of memory in: <what>". Other exceptions pass through.
int openDatabase(OSTREL::ConstDatabase* database, const char* path);

} // namespace DatabaseUtils
