// ostrel-g: creates, imports into and inspects OSTREL geometry databases.
#include "args.h"
#include "commands.h"
#include "errors.h"

#include <ostrel/bad_alloc.h>
#include <ostrel/version.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// One row of the dispatch table: run receives the arguments after the command name and returns the
// exit status.
struct Command {
    const char* name;
    const char* summary;
    int (*run)(const ostrelg::Args&);
};

// main looks names up here and printHelp lists the rows in this order, so one row makes a command
// both callable and documented.
const Command commands[] = {
    {"new", "create a database from SQL scripts", ostrelg::runNew},
    {"check", "tell whether a database loads, and why not", ostrelg::runCheck},
    {"info", "title, units, object counts and top-level objects", ostrelg::runInfo},
    {"tree", "the group hierarchy with ops, matrices and colours", ostrelg::runTree},
    {"import", "add a model's parts, or one mesh, from a model file", ostrelg::runImport},
};

void printHelp() {
    std::cout << "usage: ostrel-g COMMAND [ARGS...]\n"
                 "       ostrel-g --help | --version\n\n"
                 "Creates, imports into and inspects OSTREL geometry databases (.g files).\n\n"
                 "commands:\n";
    // Pads names to eight columns: "new" gets five spaces, "import" two. The subtraction is
    // unsigned, so a name longer than eight characters would wrap to a huge count.
    for (const Command& c : commands)
        std::cout << "  " << c.name << std::string(8 - std::strlen(c.name), ' ') << c.summary
                  << "\n";
    std::cout << "\n'ostrel-g COMMAND --help' describes a command.\n"
                 "Exit status: 0 success, 1 a bad or unwritable file, 2 a usage error.\n";
}

// A result that did not reach standard output (a full disk, a closed pipe) is a failure,
// whatever the command did.
int finishOutput(const std::string& who, int status) {
    // Cleared so that a value left over from the command is not reported as the cause of a failed
    // flush.
    errno = 0;
    std::cout.flush();
    // The stream is flushed before the C buffer beneath it; ferror also catches a write that
    // failed earlier.
    bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!failed)
        return status;
    int error = errno;
    std::cerr << who << ": cannot write standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return 1;
}

int runCommand(const Command& c, const std::string& name, int argc, char** argv) {
    // Exceptions end here as exit statuses, so main still reaches finishOutput after a failed
    // command. The bad_alloc handler must stand before the one for std::exception, its base, to be
    // reached. argv + 2 relies on main having checked that a command name is present.
    try {
        return c.run(ostrelg::Args(argv + 2, argv + argc));
    } catch (const ostrelg::UsageError& e) {
        std::cerr << "ostrel-g " << name << ": " << ostrelg::printable(e.what()) << "\n";
        return 2;
    } catch (const ostrelg::ToolError& e) {
        std::cerr << "ostrel-g " << name << ": " << ostrelg::printable(e.what()) << "\n";
        return 1;
    } catch (const std::bad_alloc& e) {
        std::cerr << "ostrel-g " << name << ": " << ostrelg::printable(e.what()) << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "ostrel-g " << name << ": " << ostrelg::printable(e.what()) << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output is reported as a failed write, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::cerr << "ostrel-g: missing command (try 'ostrel-g --help')\n";
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printHelp();
        return finishOutput("ostrel-g", 0);
    }
    if (name == "--version") {
        std::cout << "ostrel-g " << OSTREL_VERSION_STRING << "\n";
        return finishOutput("ostrel-g", 0);
    }
    for (const Command& c : commands) {
        // Names match exactly, case included. The command runs while finishOutput's arguments are
        // evaluated, hence before the flush.
        if (name == c.name)
            return finishOutput("ostrel-g " + name, runCommand(c, name, argc, argv));
    }
    std::cerr << "ostrel-g: unknown command " << ostrelg::quoted(name)
              << " (try 'ostrel-g --help')\n";
    return 2;
}
