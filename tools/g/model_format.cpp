/*
 * Decides which model format a file holds by testing its leading bytes and, for binary STL, its
 * total size. detectModelFormat gathers the formats whose test succeeds, in order of precedence,
 * then lets the file extension choose among them and otherwise takes the first. The text formats
 * are tried only when the start of the file has no binary control bytes, with OBJ added last as
 * the fallback. The helpers are stateless and look at nothing beyond the bytes they are given.
 */
#include "model_format.h"

#include "args.h"
#include "errors.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace ostrelg {

namespace {

// at must not exceed the size of text, or compare throws out_of_range. A text that ends inside the
// prefix does not match.
bool startsWith(const std::string& text, std::size_t at, const char* prefix) {
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

std::size_t skipSpace(const std::string& head, std::size_t at) {
    while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at])))
        ++at;
    return at;
}

// The importer takes a file as binary STL when its size is exactly that of its triangles.
bool isBinaryStl(const std::string& head, std::uint64_t size) {
    if (size < 84 || head.size() < 84)
        return false;
    // The count is little-endian at byte 80. Bytes 12, 0, 0, 0 mean 12 triangles, so the file must
    // have 84 + 600 = 684 bytes. In 64 bits, 50 times the largest 32-bit count does not wrap.
    std::uint64_t count = 0;
    for (int i = 0; i < 4; ++i)
        count |= std::uint64_t(static_cast<unsigned char>(head[80 + i])) << (8 * i);
    return 84 + 50 * count == size;
}

// "solid" after blanks, as the importer looks for it.
bool isAsciiStl(const std::string& head) {
    return startsWith(head, skipSpace(head, 0), "solid");
}

// "ply" in any case, then the end of its line.
bool isPly(const std::string& head) {
    if (head.size() < 4)
        return false;
    for (int i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(head[i])) != "ply"[i])
            return false;
    return head[3] == '\n' || head[3] == '\r' || head[3] == ' ' || head[3] == '\t';
}

// The first word, after blank and "#" comment lines, is [ST][C][N][4][n]OFF.
bool isOff(const std::string& head) {
    std::size_t at = 0;
    for (;;) {
        at = skipSpace(head, at);
        if (at < head.size() && head[at] == '#') {
            std::size_t end = head.find_first_of("\r\n", at);
            // A comment that runs past the bytes at hand hides the first word, so the answer is
            // no.
            if (end == std::string::npos)
                return false;
            at = end;
            continue;
        }
        break;
    }
    std::size_t end = at;
    while (end < head.size() && std::isalnum(static_cast<unsigned char>(head[end])))
        ++end;
    std::string word = head.substr(at, end - at);
    if (word.size() < 3 || word.compare(word.size() - 3, 3, "OFF") != 0)
        return false;
    std::string prefix = word.substr(0, word.size() - 3);
    // k moves only forward through order, so the letters must come in this sequence without
    // repeats: "CNOFF" passes, while in "NCOFF" the C is sought after the N and not found.
    const char* order = "STCN4n";
    std::size_t k = 0;
    for (char c : prefix) {
        while (order[k] != '\0' && order[k] != c)
            ++k;
        if (order[k] == '\0')
            return false;
        ++k;
    }
    return true;
}

// Bytes from 0x80 up pass, so UTF-8 counts as text, and so does an empty string.
bool isText(const std::string& head) {
    for (unsigned char c : head)
        if (c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != '\v'))
            return false;
    return true;
}

struct Candidate {
    ModelFormat format;
    const char* extensions; // space-separated, for settling a tie
};

} // namespace

std::string lowerExtension(const std::string& path) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: "set.a/wheel" has no extension,
    // "set.a/wheel.STL" gives "stl".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

const char* formatName(ModelFormat format) {
    switch (format) {
    case ModelFormat::Stl:
        return "STL";
    case ModelFormat::Obj:
        return "OBJ";
    case ModelFormat::Ply:
        return "PLY";
    case ModelFormat::Off:
        return "OFF";
    case ModelFormat::Gltf:
        return "glTF";
    case ModelFormat::Glb:
        return "binary glTF";
    case ModelFormat::ThreeMf:
        return "3MF";
    }
    return "?";
}

ModelFormat detectModelFormat(const std::string& path, const std::string& head,
                              std::uint64_t size) {
    // Every format whose signature the bytes carry, most specific first.
    std::vector<Candidate> found;
    if (startsWith(head, 0, "glTF"))
        found.push_back({ModelFormat::Glb, "glb"});
    if (startsWith(head, 0, "PK\x03\x04"))
        found.push_back({ModelFormat::ThreeMf, "3mf"});
    if (isPly(head))
        found.push_back({ModelFormat::Ply, "ply"});
    if (isBinaryStl(head, size))
        found.push_back({ModelFormat::Stl, "stl"});
    if (isText(head.substr(0, 4096))) {
        // The brace may follow a UTF-8 byte order mark and blanks.
        std::size_t first = skipSpace(head, head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
        if (first < head.size() && head[first] == '{')
            found.push_back({ModelFormat::Gltf, "gltf"});
        if (isOff(head))
            found.push_back({ModelFormat::Off, "off"});
        if (isAsciiStl(head))
            found.push_back({ModelFormat::Stl, "stl"});
        // OBJ has no signature: any other text is read as OBJ.
        found.push_back({ModelFormat::Obj, "obj"});
    }
    if (found.empty())
        throw ToolError(quoted(path) +
                        ": not a model file of a supported kind (STL, OBJ, PLY, OFF, glTF, 3MF)");
    // The name chooses among the matches and cannot add one. Text that starts with "solid" matches
    // STL and OBJ: named a.obj it is OBJ, named a.txt it is STL, the first match.
    std::string ext = lowerExtension(path);
    if (!ext.empty())
        for (const Candidate& c : found)
            if ((" " + std::string(c.extensions) + " ").find(" " + ext + " ") != std::string::npos)
                return c.format;
    return found.front().format;
}

} // namespace ostrelg
