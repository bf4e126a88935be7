#include "model_precheck.h"

#include "args.h"
#include "errors.h"
#include "gltf_precheck.h"
#include "package_precheck.h"
#include "ply_precheck.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/stat.h>

namespace ostrelg {

namespace {

// Headers are read up to this size; a PLY or OFF header longer than this is refused.
constexpr std::size_t headerLimit = 64 * 1024;

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw ToolError(quoted(path) + ": " + why);
}

std::string lowerExtension(const std::string& path) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string readHead(const std::string& path, std::size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string head(bytes, '\0');
    in.read(&head[0], static_cast<std::streamsize>(bytes));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// ASCII STL starts with "solid" and is text; binary STL may start with "solid" too.
bool looksLikeAsciiStl(const std::string& head) {
    if (!startsWith(head, "solid"))
        return false;
    for (unsigned char c : head)
        if (c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t'))
            return false;
    return true;
}

void checkBinaryStl(const std::string& path, const std::string& head, std::uint64_t size) {
    if (size < 84)
        fail(path, "too short for a binary STL file (" + std::to_string(size) +
                       " bytes; its header alone takes 84)");
    std::uint64_t count = 0;
    for (int i = 0; i < 4; ++i)
        count |= std::uint64_t(static_cast<unsigned char>(head[80 + i])) << (8 * i);
    if (count == 0)
        fail(path, "the STL file declares no triangles");
    std::uint64_t needed = 84 + 50 * count;
    if (needed > size)
        fail(path, "the STL file declares " + std::to_string(count) + " triangles, which take " +
                       std::to_string(needed) + " bytes, but it has only " + std::to_string(size));
}

// OFF: a keyword ending in "OFF", the vertex, face and edge counts, a line per vertex, then a
// line per face: its vertex count and indices. "#" starts a comment. The import library clamps
// an index out of range instead of refusing it, so the faces are checked here.
void checkOff(const std::string& path, std::uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::uint64_t lineNumber = 0;
    auto nextLine = [&](std::istringstream& words) {
        while (std::getline(in, line)) {
            ++lineNumber;
            std::size_t hash = line.find('#');
            if (hash != std::string::npos)
                line.resize(hash);
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            words.clear();
            words.str(line);
            return true;
        }
        return false;
    };

    std::vector<std::string> tokens;
    std::istringstream words;
    while (tokens.size() < 4 && nextLine(words)) {
        std::string word;
        while (tokens.size() < 4 && words >> word)
            tokens.push_back(word);
    }
    if (tokens.size() < 3 || tokens[0].size() < 3 ||
        tokens[0].compare(tokens[0].size() - 3, 3, "OFF") != 0)
        fail(path, "not an OFF file: it does not start with OFF and its counts");
    for (int i = 1; i <= 2; ++i)
        if (tokens[i].find_first_not_of("0123456789") != std::string::npos || tokens[i].size() > 12)
            fail(path, "the OFF header has a bad count '" + tokens[i] + "'");
    std::uint64_t vertices = std::stoull(tokens[1]), faces = std::stoull(tokens[2]);
    if (faces == 0)
        fail(path, "the OFF file declares no faces");
    // A vertex takes at least "0 0 0\n", a face at least "3 0 1 2\n".
    std::uint64_t needed = vertices * 6 + faces * 8;
    if (needed > size)
        fail(path, "the OFF file declares " + std::to_string(vertices) + " vertices and " +
                       std::to_string(faces) + " faces, more than its " + std::to_string(size) +
                       " bytes can hold");

    for (std::uint64_t v = 0; v < vertices; ++v)
        if (!nextLine(words))
            fail(path, "the OFF file ends after " + std::to_string(v) + " of its " +
                           std::to_string(vertices) + " vertices");
    for (std::uint64_t f = 0; f < faces; ++f) {
        if (!nextLine(words))
            fail(path, "the OFF file ends after " + std::to_string(f) + " of its " +
                           std::to_string(faces) + " faces");
        long long count = -1;
        words >> count;
        if (!words || count < 0 || static_cast<std::uint64_t>(count) > vertices)
            fail(path, "line " + std::to_string(lineNumber) + ": face " + std::to_string(f) +
                           " has a bad vertex count");
        for (long long i = 0; i < count; ++i) {
            long long index = -1;
            words >> index;
            if (!words || index < 0 || static_cast<std::uint64_t>(index) >= vertices)
                fail(path, "line " + std::to_string(lineNumber) + ": face " + std::to_string(f) +
                               " uses vertex " + (words ? std::to_string(index) : "?") + " of " +
                               std::to_string(vertices));
        }
    }
}

} // namespace

ModelCheck precheckModel(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        fail(path, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        fail(path, "is not a regular file");
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0)
        fail(path, "is empty");
    std::string head = readHead(path, headerLimit);
    if (static_cast<std::uint64_t>(head.size()) < std::min<std::uint64_t>(size, headerLimit))
        fail(path, "cannot be read");

    // A file named as STL that is not text must be a binary STL: say what is wrong with it.
    if (lowerExtension(path) == "stl" && !looksLikeAsciiStl(head.substr(0, 1024)))
        checkBinaryStl(path, head, size);

    ModelCheck check;
    check.format = detectModelFormat(path, head, size);
    check.bytes = size;
    switch (check.format) {
    case ModelFormat::Ply:
        checkPly(path, head, size);
        break;
    case ModelFormat::Off:
        checkOff(path, size);
        break;
    case ModelFormat::Gltf:
    case ModelFormat::Glb:
        check.bytes = checkGltf(path, size, check.format == ModelFormat::Glb);
        break;
    case ModelFormat::ThreeMf:
        check.bytes = checkThreeMfPackage(path, size);
        break;
    case ModelFormat::Stl: // a binary one is exactly as long as its triangles; text is read as it
                           // comes
    case ModelFormat::Obj:
        break;
    }
    return check;
}

} // namespace ostrelg
