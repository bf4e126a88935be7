/*
 * Turns raw model text and import library errors into short printable messages. libraryFailure
 * tests the error for known phrases in a fixed order, and the first match decides the wording;
 * anything unmatched is condensed into a gist, with escaped handling the plain stretches and
 * excerpt the quoted ones. formatOf picks a display name from the leading bytes first and from the
 * file extension second. Apart from one compiled regex, no state is kept between calls.
 */
#include "import_errors.h"
#include "model_format.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <regex>

namespace ostrelg {

namespace {

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// max counts input bytes, so the result can be longer: an unprintable byte grows to four
// characters. With max 2, the three bytes a, newline, b give a\x0A followed by the dots.
std::string escaped(const std::string& text, std::size_t max) {
    std::string out;
    std::size_t n = std::min(text.size(), max);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Room for the backslash, the x, two digits and the terminating zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return text.size() > max ? out + "..." : out;
}

std::string excerpt(const std::string& text, std::size_t max) {
    std::string shown = escaped(text, max);
    bool cut = text.size() > max;
    // escaped has added its own "..." exactly when text is longer than max, so those three
    // characters come off here and reappear outside the closing quote: abcdef with max 3 becomes
    // "abc"...
    if (cut)
        shown.resize(shown.size() - 3);
    return "\"" + shown + (cut ? "\"..." : "\"");
}

std::string libraryFailure(const std::string& formatName, const std::string& why) {
    const std::string file = "the " + formatName + " file";
    // Scenes that hold nothing to import, in the words of the checks that found it.
    if (contains(why, "mNumMeshes is 0") || contains(why, "No meshes remaining") ||
        contains(why, "contains no faces") || contains(why, "contains no vertices") ||
        contains(why, "no meshes"))
        return file + " holds no faces (points and lines are not imported)";
    if (contains(why, "bad_alloc"))
        return "out of memory reading " + file;
    if (contains(why, "index out of range"))
        return file + " has a face that uses a vertex index beyond its vertices";
    if (contains(why, "too small") || contains(why, "too short") || contains(why, "EOF") ||
        contains(why, "end of file") || contains(why, "unexpected end"))
        return file + " ends before its content does";
    if (contains(why, "No suitable reader"))
        return "the import library cannot read it as a " + formatName + " file";
    std::smatch m;
    static const std::regex json(R"(JSON parse error, offset (\d+))");
    if (std::regex_search(why, m, json))
        return file + " is not valid JSON at byte " + m[1].str();
    // Anything else: the gist, with quoted file text cut to a short excerpt, and nothing when
    // it names the library's structures.
    std::string gist;
    for (std::size_t at = 0; at < why.size();) {
        std::size_t open = why.find('"', at);
        // Without an opening quote, or with one that is not closed, close is npos and the rest is
        // taken as plain text, which ends the loop.
        std::size_t close = open == std::string::npos ? open : why.find('"', open + 1);
        if (close == std::string::npos) {
            gist += escaped(why.substr(at), 160);
            break;
        }
        gist += escaped(why.substr(at, open - at), 160) +
                excerpt(why.substr(open + 1, close - open - 1), 20);
        at = close + 1;
    }
    // One such name discards the whole gist, which leads to the message without a reason below.
    if (contains(gist, "::") || contains(gist, "aiScene") || contains(gist, "aiMesh") ||
        contains(gist, "mNum"))
        gist.clear();
    while (!gist.empty() && (std::isspace(static_cast<unsigned char>(gist.back())) ||
                             gist.back() == ':' || gist.back() == '.'))
        gist.pop_back();
    if (gist.empty())
        return "the import library cannot read " + file;
    if (gist.size() > 200)
        gist = gist.substr(0, 200) + "...";
    return "the import library cannot read " + file + ": " + gist;
}

std::string formatOf(const std::string& path, const std::string& head) {
    // A head shorter than the prefix compares unequal, so very short files need no length check of
    // their own.
    auto starts = [&](const char* prefix) {
        return head.compare(0, std::strlen(prefix), prefix) == 0;
    };
    std::string ext = lowerExtension(path);
    if (starts("ply"))
        return head.find("format ascii") != std::string::npos ? "ASCII PLY" : "binary PLY";
    if (starts("glTF"))
        return "binary glTF";
    if (starts("PK\x03\x04"))
        return "3MF";
    if (ext == "stl")
        return starts("solid") ? "ASCII STL" : "binary STL";
    if (ext == "obj")
        return "OBJ";
    if (ext == "off")
        return "OFF";
    if (ext == "gltf")
        return "glTF";
    if (ext == "glb")
        return "binary glTF";
    if (ext == "3mf")
        return "3MF";
    return "model";
}

} // namespace ostrelg
