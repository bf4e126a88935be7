/*
 * Loads a database file through the library and turns a false return into a ToolError with the
 * loader's reason, using a scratch database or the caller's.
 */
#include "load_check.h"

#include "errors.h"

#include <ostrel/database.h>

namespace ostrelg {

void checkLoads(const std::string& path, const std::string& shownName) {
    OSTREL::ConstDatabase db;
    if (!db.LoadFile(path.c_str(), shownName.c_str()))
        throw ToolError(std::string("the result does not load: ") + db.LastError());
}

} // namespace ostrelg

namespace ostrelg {

void loadOrThrow(OSTREL::ConstDatabase& db, const std::string& path) {
    if (!db.LoadFile(path.c_str()))
        throw ToolError(db.LastError());
}

} // namespace ostrelg
