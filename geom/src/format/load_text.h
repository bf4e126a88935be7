// Checks and quoting of the texts a .g file holds, for the loader and its reasons.
#pragma once

#include <ostrel/text.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace OSTREL::detail {

// True when s is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view s);

// Why s cannot be an object name (1 to limits::maxNameBytes bytes of UTF-8 without NUL or
// control characters), or null when it can.
const char* nameFault(std::string_view s);

// escaped() and quote(), for the reasons the loader gives.
using ::OSTREL::escaped;
using ::OSTREL::quote;

// The shortest decimal text that reads back as v ("-2", "0.1", "1e+300").
std::string formatNumber(double v);

} // namespace OSTREL::detail
