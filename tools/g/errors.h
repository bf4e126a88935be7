// The two kinds of failure a command reports; main maps them to exit statuses.
#pragma once

#include <stdexcept>

namespace ostrelg {

// The command line is wrong (exit status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file is bad or cannot be written (exit status 1).
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace ostrelg
