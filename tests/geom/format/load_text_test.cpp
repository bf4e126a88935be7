// The text checks behind object names and the quoting of file contents in reasons.
#include "load_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace std::string_literals;
using OSTREL::detail::escaped;
using OSTREL::detail::formatNumber;
using OSTREL::detail::isValidUtf8;
using OSTREL::detail::nameFault;
using OSTREL::detail::quote;

// Runs one table of byte strings through the validator: well-formed sequences of one to four
// bytes, then sequences that are cut short, overlong or outside the permitted code points.
TEST(LoadText, Utf8Validation) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9t\xC3\xA9", true}, // été
        {"\xE2\x82\xAC", true},      // U+20AC
        {"\xF0\x9F\x98\x80", true},  // U+1F600
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last code point
        {"\xC3", false},             // cut short
        {"\xE2\x82", false},         // cut short
        {"\x80", false},             // lone continuation byte
        {"\xC0\xAF", false},         // overlong '/'
        {"\xE0\x80\xAF", false},     // overlong '/'
        {"\xF0\x82\x82\xAC", false}, // overlong U+20AC
        {"\xED\xA0\x80", false},     // surrogate U+D800
        {"\xF4\x90\x80\x80", false}, // U+110000
        {"\xFF", false},
        {"a\xC3(b", false}, // continuation byte missing mid-text
    };
    // A failing text is printed escaped, since its raw bytes may not be printable.
    for (const Case& c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << escaped(c.text);
}

// A good name gives a null pointer, a bad one the phrase that says why. The phrases are compared
// as text, not by address.
TEST(LoadText, NameRules) {
    EXPECT_EQ(nameFault("wheel"), nullptr);
    // Spaces, slashes and apostrophes are allowed. The letter d is written \x64 because a plain d
    // would be read as part of the hex escape before it.
    EXPECT_EQ(nameFault("r\xC3\xA4\x64 2/hub's"), nullptr);
    EXPECT_EQ(nameFault(std::string(1024, 'n')), nullptr);
    EXPECT_STREQ(nameFault(""), "is empty");
    // The limit counts bytes and is inclusive: 1024 pass, 1025 do not.
    EXPECT_STREQ(nameFault(std::string(1025, 'n')), "is longer than 1024 bytes");
    EXPECT_STREQ(nameFault("a\xFF"), "is not valid UTF-8");
    // The s suffix keeps the zero byte, where a plain literal would end after "a". The last text
    // is well-formed UTF-8 for U+0085, so it gets past the encoding check and fails as a control
    // character.
    for (std::string control : {"a\0b"s, "tab\there"s, "del\x7F"s, "c1\xC2\x85"s})
        EXPECT_STREQ(nameFault(control), "contains a control character") << escaped(control);
}

TEST(LoadText, QuotingKeepsReasonsOnOneLine) {
    EXPECT_EQ(quote("hub"), "'hub'");
    EXPECT_EQ(quote("\xC3\xA9"), "'\xC3\xA9'");
    // The newline, the zero byte and the invalid byte each become a backslash, an x and two hex
    // digits.
    EXPECT_EQ(quote("a\nb\0c\xFF"s), "'a\\x0Ab\\x00c\\xFF'");
    std::string shown = quote(std::string(500, 'x'));
    // The cut comes after 80 bytes of content, and the dots go inside the quotes.
    EXPECT_EQ(shown, "'" + std::string(80, 'x') + "...'");
    EXPECT_EQ(escaped("abcdef", 3), "abc...");
}

TEST(LoadText, NumbersAreShortAndExact) {
    EXPECT_EQ(formatNumber(-2), "-2");
    EXPECT_EQ(formatNumber(-30), "-30");
    EXPECT_EQ(formatNumber(1200), "1200");
    EXPECT_EQ(formatNumber(1e20), "1e+20");
    // Printing 17 digits regardless would give 0.10000000000000001 here.
    EXPECT_EQ(formatNumber(0.1), "0.1");
    EXPECT_EQ(formatNumber(1e300), "1e+300");
    // Reading the text back must give an equal double, also for 1e-310, which is below the normal
    // range.
    for (double v : {1.0 / 3.0, 2.0 / 3.0, 1e-310, 123456789.123456789, -0.0})
        EXPECT_EQ(std::strtod(formatNumber(v).c_str(), nullptr), v) << formatNumber(v);
}

} // namespace
