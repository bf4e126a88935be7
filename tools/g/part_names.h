// Object names for the parts of an imported model, following the format's name rules.
#pragma once

#include <set>
#include <string>

namespace ostrelg {

// A name the format accepts made from text a model file holds: control characters and bytes
// that are not valid UTF-8 become '_', blanks at either end are dropped, and it is cut (at a
// character boundary) to leave room for a suffix. Answers "" when nothing is left.
std::string partNameFrom(const std::string& text);

// Hands out names that are unique among the names taken (the database's objects and the names
// handed out before): a taken name gets the first free suffix "-2", "-3", ...
class PartNamer {
public:
    explicit PartNamer(std::set<std::string> taken) : taken_(std::move(taken)) {}

    // The name for a part whose wanted name is wanted (already made with partNameFrom), or
    // fallback when wanted is empty. clashed is set when a suffix had to be added.
    std::string name(const std::string& wanted, const std::string& fallback, bool& clashed);

private:
    std::set<std::string> taken_;
};

} // namespace ostrelg
