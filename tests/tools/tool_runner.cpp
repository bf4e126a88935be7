/*
 * Runs the ostrel-g binary as a real process through the shell and gives tests the files and
 * folders they work on. A command line is built from quoted words, run by std::system, and its
 * output is redirected to files that are read back into a ToolRun. Paths for fixtures, examples,
 * models and scratch space come from macros set at build time.
 */
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tooltest {

namespace {

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

// Must be called while a test is running, since the folder is named after it. Each call empties
// the folder, so a second call in one test deletes what the first one's user wrote.
std::string scratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, which would otherwise make nested folders.
    std::replace(name.begin(), name.end(), '/', '_');
    fs::path dir = fs::path(OSTREL_SCRATCH_DIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// Gives the exit status, or -1 when the shell did not exit normally.
int runShell(const std::string& command) {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

ToolRun runG(const std::vector<std::string>& args) {
    fs::path dir = fs::path(OSTREL_SCRATCH_DIR);
    fs::create_directories(dir);
    // Tests run as parallel processes; each keeps its own output files.
    std::string stem = "run-" + std::to_string(::getpid());
    std::string outPath = (dir / (stem + ".stdout")).string();
    std::string errPath = (dir / (stem + ".stderr")).string();
    // A sanitizer report must not pass for the tool's own status 1 (a bad file).
    std::string command =
        "ASAN_OPTIONS=exitcode=86:${ASAN_OPTIONS:-} " + shellQuoted(OSTREL_G_PATH);
    for (const std::string& a : args)
        command += " " + shellQuoted(a);
    // Empty standard input keeps the tool from waiting on a terminal.
    command += " >" + shellQuoted(outPath) + " 2>" + shellQuoted(errPath) + " </dev/null";
    ToolRun run;
    run.status = runShell(command);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return run;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Looks at the link itself, so a dangling symbolic link counts as existing.
bool exists(const std::string& path) {
    return fs::exists(fs::symlink_status(path));
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare whole listings.
    std::sort(names.begin(), names.end());
    return names;
}

std::string fixture(const std::string& name) {
    return std::string(OSTREL_FIXTURE_DIR) + "/" + name;
}

std::string example(const std::string& name) {
    return std::string(OSTREL_EXAMPLE_DIR) + "/" + name;
}

std::string model(const std::string& name) {
    return std::string(OSTREL_MODEL_DIR) + "/" + name;
}

std::string zipModelParts(const std::string& out, const std::string& parts) {
    return zipParts(out, model("cube_3mf"), parts);
}

// parts is left unquoted so that the shell splits it into several names. The command changes to
// dir first, so a relative out would be created there.
std::string zipParts(const std::string& out, const std::string& dir, const std::string& parts) {
    std::string command = "cd " + shellQuoted(dir) + " && " + shellQuoted(OSTREL_CMAKE_COMMAND) +
                          " -E tar cf " + shellQuoted(out) + " --format=zip " + parts;
    EXPECT_EQ(runShell(command), 0) << command;
    return out;
}

std::string copyOfFixture(const std::string& name, const std::string& dir) {
    std::string copy = dir + "/" + name;
    fs::copy_file(fixture(name), copy, fs::copy_options::overwrite_existing);
    return copy;
}

} // namespace tooltest
