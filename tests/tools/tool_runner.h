// Runs the built ostrel-g in a scratch directory of its own per test, and small file helpers.
#pragma once

#include <string>
#include <vector>

namespace tooltest {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh, empty directory for the current test.
std::string scratchDir();

// Runs ostrel-g with args (no shell interpretation of the arguments).
ToolRun runG(const std::vector<std::string>& args);

// Runs a command line through the shell; answers its exit status.
int runShell(const std::string& command);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Names of the entries of dir, sorted.
std::vector<std::string> listDir(const std::string& dir);

std::string fixture(const std::string& name); // a built fixture .g
std::string example(const std::string& name); // a built example .g
std::string model(const std::string& name);   // a committed model file

// Zips parts of the committed 3MF package (names relative to models/cube_3mf, as shell words)
// into the archive out, and answers out.
std::string zipModelParts(const std::string& out, const std::string& parts);
// The same from another directory laid out like models/cube_3mf.
std::string zipParts(const std::string& out, const std::string& dir, const std::string& parts);

// Copies a built fixture into the scratch directory and answers the copy's path.
std::string copyOfFixture(const std::string& name, const std::string& dir);

} // namespace tooltest
