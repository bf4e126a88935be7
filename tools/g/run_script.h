// Running a user's SQL script on the connection of a database being written.
#pragma once

#include <string>

struct sqlite3;

namespace ostrelg {

class ScriptRules;

// Runs the script statement by statement; a failure names the script and the line where the
// failing statement begins. With rules, a statement they refuse is not run and the message says
// why. Throws ToolError.
void runScript(sqlite3* db, const std::string& text, const std::string& scriptName,
               ScriptRules* rules = nullptr);

} // namespace ostrelg
