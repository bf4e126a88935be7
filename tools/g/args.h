// Command-line parsing shared by the commands: positional arguments, options with a value
// ("--title T" or "--title=T") and flags.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ostrelg {

struct ParsedArgs {
    bool help = false;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool has(const std::string& option) const { return values.count(option) != 0; }
};

// Throws UsageError for an unknown or repeated option, or a missing value.
// "--" ends the options; "-h" and "--help" set help.
ParsedArgs parseArgs(const std::vector<std::string>& args,
                     const std::vector<std::string>& valueOptions,
                     const std::vector<std::string>& flagOptions = {});

// Throws UsageError unless the number of positional arguments lies in [min, max].
void expectPositional(const ParsedArgs& parsed, std::size_t min, std::size_t max,
                      const char* usage);

// A name in single quotes, for messages, escaped as printable() does.
std::string quoted(const std::string& text);

// text for a terminal: control characters (C0, DEL, C1) and bytes that are not UTF-8 written as
// \xNN, so that a name or a title cannot move the cursor, retitle the window or forge a line.
std::string printable(const std::string& text);

} // namespace ostrelg
