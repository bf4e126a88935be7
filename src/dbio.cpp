/*
 * Passes a path to the library's loader and turns its answer, or its out-of-memory exception, into
 * a status code and a message.
 */
#include "dbio.h"

#include <iostream>

namespace DatabaseUtils {

int openDatabase(OSTREL::ConstDatabase* database, const char* path) {
    try {
        if (database->LoadFile(path))
            return 0;
        std::cerr << "Could not load file: " << path << std::endl;
        return 2;
    } catch (const OSTREL::bad_alloc& e) {
        std::cerr << "Out of memory in: " << e.what() << std::endl;
        return 3;
    }
}

} // namespace DatabaseUtils
