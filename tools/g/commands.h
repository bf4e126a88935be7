// The commands of ostrel-g. Each takes the arguments after its name, prints its result on
// standard output and answers the exit status; failures are thrown as UsageError or ToolError.
#pragma once

#include <string>
#include <vector>

namespace ostrelg {

using Args = std::vector<std::string>;

int runNew(const Args& args);
int runCheck(const Args& args);
int runInfo(const Args& args);
int runTree(const Args& args);
int runImport(const Args& args);

} // namespace ostrelg
