// Outside text (names, paths, file contents) as the library writes it into its one-line
// messages, for programs that print messages of their own in the same form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace OSTREL {

// s for a one-line message: control characters and bytes that are not valid UTF-8 are written
// as \xNN, and a text longer than maxBytes is cut with "..." (std::string::npos: never cut), so
// outside text cannot garble the line.
std::string escaped(std::string_view s, std::size_t maxBytes = 80);

// escaped(s) in single quotes: how a message names a file or an object.
std::string quote(std::string_view s);

} // namespace OSTREL
