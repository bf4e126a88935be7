/*
 * Turns the format writer's WriteError into a ToolError: writeFailure returns one for its caller
 * to throw, while commitWriter runs the commit itself and throws, letting other exception types
 * through unchanged.
 */
#include "write_failure.h"

#include "args.h"

namespace ostrelg {

ToolError writeFailure(const OSTREL::format::WriteError& e, const std::string& shownName) {
    if (e.refusedRow())
        return ToolError("the result does not load: " + e.reason());
    return ToolError(quoted(shownName) + ": " + e.reason());
}

void commitWriter(OSTREL::format::Writer& writer, const std::string& shownName,
                  const char* committing) {
    try {
        writer.commit();
    } catch (const OSTREL::format::WriteError& e) {
        throw ToolError(quoted(shownName) + ": " + committing + ": " + e.cause());
    }
}

} // namespace ostrelg
