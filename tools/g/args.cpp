/*
 * Sorts a command's arguments into positional ones, options with values and flags, and quotes user
 * text for messages. parseArgs checks options against the names its caller passes but not the
 * number of positional arguments. That is left to expectPositional, so a command can answer a help
 * request first.
 */
#include "args.h"

#include "errors.h"

#include <ostrel/text.h>

#include <algorithm>

namespace ostrelg {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

ParsedArgs parseArgs(const std::vector<std::string>& args,
                     const std::vector<std::string>& valueOptions,
                     const std::vector<std::string>& flagOptions) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is positional, and so is everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        // Splits at the first '=', so "--title=a=b" gives the value "a=b". Options with a single
        // dash are not split.
        std::size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // A flag written with a value, such as "--merge=1", fails this test and ends as an unknown
        // option unless it is also a value option.
        if (contains(flagOptions, name) && !inlineValue) {
            parsed.flags.insert(name);
        } else if (contains(valueOptions, name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    throw UsageError("option " + name + " needs a value");
                // The next argument is taken as it stands, even with a leading dash: "--title
                // --merge" sets the title to "--merge".
                value = args[++i];
            }
            // emplace keeps the first value and reports false for a repeat. Repeated flags are
            // harmless, since they go into a set.
            if (!parsed.values.emplace(name, value).second)
                throw UsageError("option " + name + " given twice");
        } else {
            throw UsageError("unknown option " + quoted(arg));
        }
    }
    return parsed;
}

void expectPositional(const ParsedArgs& parsed, std::size_t min, std::size_t max,
                      const char* usage) {
    std::size_t n = parsed.positional.size();
    if (n < min)
        throw UsageError(std::string("missing arguments; usage: ") + usage);
    // positional[max] is the first one too many: with max 1, "a b" names "b".
    if (n > max)
        throw UsageError("unexpected argument " + quoted(parsed.positional[max]) +
                         "; usage: " + usage);
}

std::string quoted(const std::string& text) {
    return "'" + printable(text) + "'";
}

std::string printable(const std::string& text) {
    return OSTREL::escaped(text, std::string::npos);
}

} // namespace ostrelg
