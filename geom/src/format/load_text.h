// Checks and quoting of the texts a .g file holds, for the loader and its reasons.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace OSTREL::detail {

// True when s is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view s);

// Why s cannot be an object name (1 to limits::maxNameBytes bytes of UTF-8 without NUL or
// control characters), or null when it can.
const char* nameFault(std::string_view s);

// s for a one-line reason: control characters and bytes that are not valid UTF-8
// are written as \xNN, and a text longer than maxBytes is cut with "...", so file contents cannot
// garble the reason.
std::string escaped(std::string_view s, std::size_t maxBytes = 80);

// escaped(s) in single quotes.
std::string quote(std::string_view s);

// The shortest decimal text that reads back as v ("-2", "0.1", "1e+300").
std::string formatNumber(double v);

} // namespace OSTREL::detail
