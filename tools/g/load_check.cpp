#include "load_check.h"

#include "errors.h"

#include "load_text.h"

#include <ostrel/database.h>

namespace ostrelg {

void checkLoads(const std::string& path, const std::string& shownName) {
    OSTREL::ConstDatabase db;
    if (db.LoadFile(path.c_str()))
        return;
    // The loader names the file as quote() writes it (escaped, long names cut short).
    std::string reason = db.LastError();
    const std::string from = OSTREL::detail::quote(path);
    const std::string to = OSTREL::detail::quote(shownName);
    for (std::size_t at = reason.find(from); at != std::string::npos;
         at = reason.find(from, at + to.size()))
        reason.replace(at, from.size(), to);
    throw ToolError("the result does not load: " + reason);
}

} // namespace ostrelg

namespace ostrelg {

void loadOrThrow(OSTREL::ConstDatabase& db, const std::string& path) {
    if (!db.LoadFile(path.c_str()))
        throw ToolError(db.LastError());
}

} // namespace ostrelg
