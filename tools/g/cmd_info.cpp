// ostrel-g info: title, units, object counts by kind and the top-level objects with their boxes.
#include "args.h"
#include "commands.h"
#include "info_json.h"
#include "load_check.h"
#include "text_format.h"

#include <ostrel/database.h>

#include <iostream>
#include <map>

namespace ostrelg {

// Without --json the report is built in two passes: one over all object names for the counts, one
// over the top-level objects for their boxes.
int runInfo(const Args& args) {
    const char* usage = "ostrel-g info DB [--json]";
    ParsedArgs parsed = parseArgs(args, {}, {"--json"});
    if (parsed.help) {
        std::cout
            << "usage: " << usage << "\n\n"
            << "Prints the title, the units, the number of objects of each kind and the\n"
               "top-level objects with their bounding boxes.\n\n"
               "options:\n"
               "  --json    one JSON document for scripts instead: per object its name, kind,\n"
               "            colour, bounding box, triangle and vertex counts and closedness\n"
               "            (meshes) or members (groups)\n";
        return 0;
    }
    expectPositional(parsed, 1, 1, usage);
    const std::string& path = parsed.positional[0];
    OSTREL::ConstDatabase db;
    loadOrThrow(db, path);
    // The JSON branch returns before any text line is written, so standard output holds nothing
    // but the document.
    if (parsed.flags.count("--json") != 0) {
        writeInfoJson(std::cout, db, path);
        return 0;
    }

    // The map is ordered, so the kinds print sorted by name whatever order the objects come in.
    std::map<std::string, std::size_t> kinds;
    std::size_t triangles = 0;
    std::vector<std::string> names = db.ObjectNames();
    for (const std::string& name : names) {
        OSTREL::ConstDatabase::ObjectInfo info;
        // An object that cannot be described adds to neither the kinds nor the triangles, but
        // names.size() below still counts it.
        if (db.DescribeObject(name.c_str(), info)) {
            ++kinds[info.kind];
            triangles += info.triangleCount;
        }
    }

    std::cout << "file:    " << printable(path) << "\n";
    std::cout << "title:   " << (db.Title() ? printable(db.Title()) : "(none)") << "\n";
    std::cout << "units:   " << (db.Units() ? printable(db.Units()) : "(none)") << "\n";
    std::cout << "objects: " << names.size();
    // The separator opens the parenthesis for the first kind and is a comma afterwards: two groups
    // and three meshes give "objects: 5 (group 2, mesh 3)". Without kinds neither parenthesis is
    // printed.
    const char* separator = " (";
    for (const auto& [kind, count] : kinds) {
        std::cout << separator << printable(kind) << " " << count;
        separator = ", ";
    }
    std::cout << (kinds.empty() ? "" : ")") << "\n";
    if (triangles > 0)
        std::cout << "mesh triangles: " << triangles << "\n";

    // The names are collected first because their number is printed ahead of their lines.
    std::vector<std::string> top;
    for (auto it = db.FirstTopObject(); it.Good(); ++it)
        top.emplace_back(it.Name());
    std::cout << "top-level objects: " << top.size() << "\n";
    for (const std::string& name : top) {
        // Clearing the selection each time keeps the box to this one object instead of adding it
        // to those before.
        db.UnSelectAll();
        db.Select(name.c_str());
        std::cout << "  " << printable(name) << "  "
                  << formatBox(db.BoundingBoxMinima(), db.BoundingBoxMaxima()) << "\n";
    }
    return 0;
}

} // namespace ostrelg
