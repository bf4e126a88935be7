/*
 * Decodes UTF-8 one sequence at a time, rests the text checks and the escaping on that one step,
 * and prints doubles in a short form that reads back exactly. The validity check, the name check
 * and the escaping walk a string alike: decode at i, act on the code point, advance by the
 * returned length. A length of 0 makes the checks refuse the text, while the escaping writes that
 * byte as \xNN and goes on, so it accepts arbitrary bytes. Nothing is kept between calls.
 */
#include "load_text.h"

#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace OSTREL::detail {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i, std::uint32_t& codePoint) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    std::size_t n;
    std::uint32_t cp;
    std::uint32_t minimum;
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Callers keep i below s.size(), so the subtraction cannot wrap.
    if (s.size() - i < n)
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 gives cp 0, below the two-byte minimum 0x80, so an overlong NUL is refused; ED A0 80
    // gives 0xD800, a surrogate.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    codePoint = cp;
    return n;
}

bool isControl(std::uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp;
        std::size_t n = utf8SequenceLength(s, i, cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

const char* nameFault(std::string_view s) {
    if (s.empty())
        return "is empty";
    if (s.size() > limits::maxNameBytes)
        return "is longer than 1024 bytes";
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp;
        std::size_t n = utf8SequenceLength(s, i, cp);
        if (n == 0)
            return "is not valid UTF-8";
        if (isControl(cp))
            return "contains a control character";
        i += n;
    }
    return nullptr;
}

std::string formatNumber(double v) {
    char text[40];
    int precision = 1;
    // 17 significant digits bring back any finite double, so only a NaN, equal to nothing, runs
    // the loop out.
    for (; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, v);
        if (std::strtod(text, nullptr) == v)
            break;
    }
    // The shortest form of -30 is "-3e+01"; whole numbers of up to 17 digits read better plain.
    if (std::isfinite(v) && std::strchr(text, 'e') != nullptr) {
        const double magnitude = std::fabs(v);
        if (magnitude >= 1.0 && magnitude < 1e17) {
            // For -30 the loop stops at precision 1; log10(30) is about 1.48, so digits is 2 and
            // the text becomes "-30".
            const int digits = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
            std::snprintf(text, sizeof text, "%.*g", std::max(precision, digits), v);
        }
    }
    return text;
}

} // namespace OSTREL::detail

namespace OSTREL {

std::string escaped(std::string_view s, std::size_t maxBytes) {
    std::string out;
    std::size_t i = 0;
    // maxBytes counts input bytes, not output; a sequence that starts before the limit is copied
    // whole.
    while (i < s.size() && i < maxBytes) {
        std::uint32_t cp;
        std::size_t n = detail::utf8SequenceLength(s, i, cp);
        if (n == 0 || detail::isControl(cp)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(s[i]));
            out += hex;
            i += 1;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    if (i < s.size())
        out += "...";
    return out;
}

std::string quote(std::string_view s) {
    return "'" + escaped(s) + "'";
}

} // namespace OSTREL
