// Checks a written file as a reader would load it.
#pragma once

#include <string>

namespace ostrelg {

// Loads path with the library; on failure throws ToolError with the loader's reason, which names
// the file shownName (the file the user asked for, not the temporary path).
void checkLoads(const std::string& path, const std::string& shownName);

} // namespace ostrelg

namespace OSTREL {
class ConstDatabase;
}

namespace ostrelg {

// Loads path into db; throws ToolError with the loader's reason when it does not load.
void loadOrThrow(OSTREL::ConstDatabase& db, const std::string& path);

} // namespace ostrelg
