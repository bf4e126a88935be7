// ostrel-g tree: the group hierarchy with ops, member matrices and colours.
#include "args.h"
#include "commands.h"
#include "errors.h"
#include "load_check.h"
#include "text_format.h"

#include <ostrel/database.h>

#include <iostream>
#include <set>

namespace ostrelg {

namespace {

using Info = OSTREL::ConstDatabase::ObjectInfo;

// Writes "name (kind...) [#colour]" for one object.
std::string describe(const Info& info) {
    // A closed mesh of 12 triangles ends in "(mesh, 12 triangles, closed)"; other kinds show the
    // kind alone in the parentheses.
    std::string out = printable(info.name) + " (" + printable(info.kind);
    if (info.kind == "mesh") {
        out += ", " + std::to_string(info.triangleCount) + " triangles";
        out += info.closed ? ", closed" : ", open";
    }
    out += ")";
    if (info.hasColor)
        out += " " + formatColor(info.color);
    return out;
}

// Prints trees depth first. The record of expanded groups lasts as long as the printer, so a group
// expanded under one root is only pointed back to under a later root.
class TreePrinter {
public:
    explicit TreePrinter(const OSTREL::ConstDatabase& db) : db_(db) {}

    void print(const std::string& name) {
        Info info;
        // The answer is not tested here: runTree passes either a name it has just looked up or one
        // from the top-level iteration.
        db_.DescribeObject(name.c_str(), info);
        std::cout << describe(info) << "\n";
        printMembers(info, 1);
    }

private:
    // A group used again is shown once; later uses point back to it, so that shared groups
    // cannot blow the output up.
    void printMembers(const Info& group, int depth) {
        // This comes before the record is touched, so a mesh or an empty group used twice does not
        // get the "shown above" line.
        if (group.members.empty())
            return;
        // The name is recorded before the recursion below. A group that contains itself therefore
        // meets its own name on the way down and stops there.
        if (!shown_.insert(group.name).second) {
            std::cout << std::string(2 * depth, ' ') << "(members shown above)\n";
            return;
        }
        for (const Info::Member& member : group.members) {
            Info child;
            db_.DescribeObject(member.child.c_str(), child);
            // The indent is two spaces per level: a member of the root has two, a member of that
            // member four.
            std::cout << std::string(2 * depth, ' ') << printable(member.op) << " "
                      << describe(child);
            if (member.hasMatrix)
                std::cout << " " << matrixShortForm(member.matrix);
            std::cout << "\n";
            printMembers(child, depth + 1);
        }
    }

    // Held by reference, so the database must outlive the printer.
    const OSTREL::ConstDatabase& db_;
    std::set<std::string> shown_;
};

} // namespace

int runTree(const Args& args) {
    const char* usage = "ostrel-g tree DB [OBJECT]";
    ParsedArgs parsed = parseArgs(args, {});
    if (parsed.help) {
        std::cout
            << "usage: " << usage << "\n\n"
            << "Prints the tree of OBJECT, or of every top-level object: one line per member,\n"
               "indented under its group, with the member's op, the child's kind and colour and\n"
               "the member matrix in short form (translate, rotate in degrees about an axis,\n"
               "scale, read right to left, or the first three rows as matrix(...)).\n"
               "A group shown before is not expanded again.\n";
        return 0;
    }
    expectPositional(parsed, 1, 2, usage);
    const std::string& path = parsed.positional[0];
    OSTREL::ConstDatabase db;
    loadOrThrow(db, path);

    // A single printer serves all roots, which is what lets shown_ work across trees.
    TreePrinter printer(db);
    if (parsed.positional.size() == 2) {
        const std::string& name = parsed.positional[1];
        Info info;
        // An unknown name is reported here, before print() would write a line for it.
        if (!db.DescribeObject(name.c_str(), info))
            throw ToolError(quoted(path) + " has no object " + quoted(name));
        printer.print(name);
        return 0;
    }
    for (auto it = db.FirstTopObject(); it.Good(); ++it)
        printer.print(it.Name());
    return 0;
}

} // namespace ostrelg
