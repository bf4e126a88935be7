// ostrel-g check: whether a database loads, and the reason when it does not.
#include "args.h"
#include "commands.h"

#include <ostrel/database.h>

#include <iostream>

namespace ostrelg {

// Returns 0 for help or a database that loads and 1 for one that does not. Wrong arguments leave
// as a UsageError for the caller to handle.
int runCheck(const Args& args) {
    const char* usage = "ostrel-g check DB";
    ParsedArgs parsed = parseArgs(args, {});
    if (parsed.help) {
        std::cout << "usage: " << usage << "\n\n"
                  << "Loads DB as the viewer would. Prints why it does not load on standard\n"
                     "error and exits with status 1, or says that it is fine and exits with 0.\n";
        return 0;
    }
    // Comes after the help branch, so that "check --help" works without a DB.
    expectPositional(parsed, 1, 1, usage);
    const std::string& path = parsed.positional[0];
    OSTREL::ConstDatabase db;
    if (!db.LoadFile(path.c_str())) {
        std::cerr << db.LastError() << "\n";
        return 1;
    }
    // Top-level objects are counted by walking the iterator, while the total comes from the list
    // of names.
    std::size_t top = 0;
    for (auto it = db.FirstTopObject(); it.Good(); ++it)
        ++top;
    std::size_t objects = db.ObjectNames().size();
    std::cout << quoted(path) << " loads: " << objects
              << (objects == 1 ? " object, " : " objects, ") << top << " top-level\n";
    return 0;
}

} // namespace ostrelg
