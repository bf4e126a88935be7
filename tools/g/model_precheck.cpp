#include "model_precheck.h"
#include "model_format.h"

#include "args.h"
#include "errors.h"
#include "gltf_precheck.h"
#include "import_errors.h"
#include "package_precheck.h"
#include "ply_precheck.h"
#include "text_model_check.h"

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

std::string readHead(const std::string& path, std::size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string head(bytes, '\0');
    in.read(&head[0], static_cast<std::streamsize>(bytes));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

// Reads an OFF file as the import library does: the keyword and the three counts as words,
// skipping blanks, line ends and "#" lines between them; then, from the next word on, one line
// per vertex and per face, where a line ends at CR, LF, FF or NUL, blank lines vanish, and a
// line is cut after 4095 bytes.
class OffReader {
public:
    explicit OffReader(const std::string& path) : in_(path, std::ios::binary) {}

    // The next word, as the header is read.
    std::string word() {
        for (;;) {
            while (in_.peek() == ' ' || in_.peek() == '\t' || isLineEnd(in_.peek()))
                take();
            if (in_.peek() != '#')
                break;
            while (in_.peek() != EOF && !isLineEnd(in_.peek()))
                take();
        }
        std::string out;
        while (in_.peek() != EOF && in_.peek() != ' ' && in_.peek() != '\t' && in_.peek() != '#' &&
               !isLineEnd(in_.peek()))
            out += static_cast<char>(take());
        return out;
    }

    // Moves to the next word, where the lists begin.
    void skipToWord() {
        for (;;) {
            while (in_.peek() == ' ' || in_.peek() == '\t' || isLineEnd(in_.peek()))
                take();
            if (in_.peek() != '#')
                return;
            while (in_.peek() != EOF && !isLineEnd(in_.peek()))
                take();
        }
    }

    // The next line of the lists; false at the end of the file or at a NUL.
    bool line(std::string& out, bool& cut) {
        out.clear();
        cut = false;
        if (in_.peek() == EOF || in_.peek() == '\0')
            return false;
        while (in_.peek() != EOF && !isLineEnd(in_.peek())) {
            if (out.size() == 4095) {
                cut = true;
                break;
            }
            out += static_cast<char>(take());
        }
        while (isLineEnd(in_.peek()) && in_.peek() != '\0')
            take();
        ++lines_;
        return true;
    }

    std::uint64_t lines() const { return lines_; }

private:
    static bool isLineEnd(int c) { return c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
    int take() { return in_.get(); }

    std::ifstream in_;
    std::uint64_t lines_ = 0;
};

bool allDigits(const std::string& word) {
    return !word.empty() && word.size() <= 12 &&
           word.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream stream(line);
    std::string w;
    while (stream >> w)
        out.push_back(w);
    return out;
}

// OFF: a keyword ending in "OFF", the vertex, face and edge counts, a line per vertex, then a
// line per face: its vertex count and indices. The importer clamps an index out of range
// instead of refusing it, drops faces of fewer than 1 or more than 9 vertices and then trusts
// its face count, so the faces are checked here, read the same way.
void checkOff(const std::string& path, std::uint64_t size) {
    OffReader reader(path);
    std::string keyword = reader.word();
    if (keyword.size() < 3 || keyword.compare(keyword.size() - 3, 3, "OFF") != 0)
        fail(path, "not an OFF file: it does not start with OFF and its counts");
    if (keyword.find('n') != std::string::npos)
        fail(path, "OFF files with a vertex dimension (nOFF) are not read");
    std::string counts[3];
    for (std::string& c : counts) {
        c = reader.word();
        if (!allDigits(c))
            fail(path, "the OFF header has a bad count " + quoted(c));
    }
    std::uint64_t vertices = std::stoull(counts[0]), faces = std::stoull(counts[1]);
    if (vertices == 0)
        fail(path, "the OFF file declares no vertices");
    if (faces == 0)
        fail(path, "the OFF file declares no faces");
    // A vertex takes at least "0 0 0\n", a face at least "3 0 1 2\n".
    std::uint64_t needed = vertices * 6 + faces * 8;
    if (needed > size)
        fail(path, "the OFF file declares " + std::to_string(vertices) + " vertices and " +
                       std::to_string(faces) + " faces, more than its " + std::to_string(size) +
                       " bytes can hold");
    reader.skipToWord();

    std::string line;
    std::vector<std::string> words;
    auto next = [&](const char* what, std::uint64_t index, std::uint64_t total) {
        bool cut = false;
        if (!reader.line(line, cut))
            fail(path, "the OFF file ends after " + std::to_string(index) + " of its " +
                           std::to_string(total) + " " + what);
        std::string at = "line " + std::to_string(reader.lines()) + " after the counts";
        if (cut)
            fail(path, at + " is longer than 4095 bytes");
        words = wordsOf(line);
        if (!words.empty() && words[0][0] == '#')
            fail(path, at + ": a comment line among the OFF file's " + what + " is not read");
        return at;
    };
    for (std::uint64_t v = 0; v < vertices; ++v) {
        std::string at = next("vertices", v, vertices);
        for (std::size_t k = 0; k < 3; ++k)
            if (k >= words.size() || !isNumber(words[k]))
                fail(path, "OFF " + at + " " + excerpt(line) + ": vertex " + std::to_string(v) +
                               " needs 3 numbers, " +
                               (k >= words.size() ? "got " + std::to_string(k)
                                                  : excerpt(words[k], 20) + " is not a number"));
    }
    for (std::uint64_t f = 0; f < faces; ++f) {
        std::string at = next("faces", f, faces) + ": face " + std::to_string(f);
        if (words.empty() || !allDigits(words[0]))
            fail(path, at + " has a bad vertex count " +
                           quoted(words.empty() ? std::string() : words[0]));
        std::uint64_t count = std::stoull(words[0]);
        if (count < 3 || count > 9)
            fail(path, at + " has " + std::to_string(count) +
                           " vertices; the OFF importer reads faces of 3 to 9");
        if (words.size() < count + 1)
            fail(path, at + " lists " + std::to_string(words.size() - 1) + " of its " +
                           std::to_string(count) + " vertices");
        for (std::uint64_t i = 1; i <= count; ++i) {
            if (!allDigits(words[i]))
                fail(path, at + " has a bad vertex index " + quoted(words[i]));
            std::uint64_t index = std::stoull(words[i]);
            if (index >= vertices)
                fail(path, at + " uses vertex " + std::to_string(index) + " of " +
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

    // A file named as STL is checked as the STL it is, ASCII or binary, whatever else its
    // bytes might pass for: say what is wrong with it.
    const bool namedStl = lowerExtension(path) == "stl";
    if (namedStl)
        checkStl(path, head, size);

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
    case ModelFormat::Stl:
        if (!namedStl)
            checkStl(path, head, size);
        break;
    case ModelFormat::Obj:
        checkObj(path);
        break;
    }
    return check;
}

} // namespace ostrelg
