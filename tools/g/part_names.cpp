/*
 * Turns text from a model file into names the format accepts and keeps them unique. The text is
 * walked one UTF-8 sequence at a time, with bad bytes and control characters replaced, and the
 * result is passed by the caller to the namer, which tries numbered suffixes until one is free.
 * The cleaning stops 16 bytes below the format's limit so that such a suffix still fits.
 */
#include "part_names.h"

#include <ostrel/format.h>

namespace ostrelg {

namespace {

// The length of the valid UTF-8 sequence at s[at], or 0.
std::size_t utf8Length(const std::string& s, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(at);
    std::size_t n = c < 0x80             ? 1
                    : (c & 0xE0) == 0xC0 ? 2
                    : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (n == 0 || at + n > s.size())
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    // The mask keeps the payload bits of the first byte: four for n = 3. E2 82 AC gives 2, then
    // 0x82, then 0x20AC.
    std::uint32_t code = n == 1 ? c : c & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i)
        code = (code << 6) | (byte(at + i) & 0x3F);
    // Overlong forms, surrogates and values beyond U+10FFFF are not valid.
    static const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return n;
}

// Room for a suffix such as "-12345" within the format's limit.
constexpr std::size_t maxWanted = OSTREL::format::limits::maxNameBytes - 16;

} // namespace

std::string partNameFrom(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = utf8Length(text, at);
        unsigned char c = static_cast<unsigned char>(text[at]);
        bool control = n == 1 && (c < 0x20 || c == 0x7F);
        // C1 controls are two bytes in UTF-8: U+0080 to U+009F.
        bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        std::string piece = (n == 0 || control || c1) ? "_" : text.substr(at, n);
        if (out.size() + piece.size() > maxWanted)
            break;
        out += piece;
        // Only the one bad byte is skipped, so a valid character right after it is kept.
        at += n == 0 ? 1 : n;
    }
    std::size_t first = out.find_first_not_of(" \t");
    // A name of nothing but blanks and underscores, such as "_ _", counts as empty, and the
    // caller's fallback is used.
    if (out.find_first_not_of(" \t_") == std::string::npos)
        return "";
    std::size_t last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

std::string PartNamer::name(const std::string& wanted, const std::string& fallback, bool& clashed) {
    std::string base = wanted.empty() ? fallback : wanted;
    std::string name = base;
    clashed = false;
    for (unsigned n = 2; taken_.count(name) != 0; ++n) {
        name = base + "-" + std::to_string(n);
        clashed = true;
    }
    // Recorded so that later calls avoid it too.
    taken_.insert(name);
    return name;
}

} // namespace ostrelg
